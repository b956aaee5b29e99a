// The Windows sandbox of the platform conformance tests.
//
// The test bodies spell their drives (C:, D:), and drive C is the system's
// own, so the sandbox puts a thin layer in front of the Win32 backend that
// maps each sandbox letter to an empty folder under the temporary folder,
// the way the POSIX backend maps letters to host folders. Every call still
// goes to the real Win32 backend on a real folder, so the codes, names,
// searches, sharing and mutexes are the system's. The drive calls of the
// Win32 backend itself (real letters, media, free space) are tested in
// win32_backend_test.cpp.
//
// The mutex holder is platform_mutex_holder.exe next to the test program,
// started with CreateProcessW and talked to through pipes.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/state.h"
#include "platform/win32/win32_api.h"
#include "platform/win32/win32_backend.h"
#include "tests/platform/sandbox.h"

namespace platform_test {

namespace fs = std::filesystem;
namespace win32 = platform::win32;

namespace {

// Converts in two passes: the first call, with no buffer, measures the length in UTF-16 units, and
// the second fills a string of that size. If the measurement fails (n is 0), the result is an
// empty string.
std::wstring WideOfUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

// The reverse of WideOfUtf8, with the same two passes: measure, then fill. If the measurement
// fails, the result is an empty string.
std::string Utf8OfWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Maps a letter to a slot from 0 to 25, folding lower case by ASCII arithmetic: 'd' becomes 'D',
// which gives 3. Anything outside A–Z gives 26, which Folder treats as unmapped.
size_t Index(char letter) {
  const char up = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  return up >= 'A' && up <= 'Z' ? static_cast<size_t>(up - 'A') : 26;
}

// The Win32 backend with drive letters mapped to folders.
class MappedBackend final : public platform::Backend {
 public:
  // folders is indexed by Index; an empty string marks a letter with no sandbox folder.
  MappedBackend(std::unique_ptr<platform::Backend> inner, std::array<std::string, 26> folders)
      : inner_(std::move(inner)), folders_(std::move(folders)) {}

  // A letter exists exactly when the constructor gave it a folder, whether or not that folder is
  // still on disk.
  bool DriveExists(char letter) override { return !Folder(letter).empty(); }

  // Unmapped letters give the invalid-drive code. Mapped letters whose folder is missing or is not
  // a directory give not-ready, so RemoveDriveFolder turns a drive into one without a medium.
  uint32_t DriveReady(char letter) override {
    const std::string& folder = Folder(letter);
    if (folder.empty()) return platform::kErrInvalidDrive;
    uint32_t attr = 0;
    // A folder that has gone away is a drive without a medium.
    if (inner_->GetAttributes(folder, attr) != 0 || (attr & platform::kAttrDirectory) == 0)
      return platform::kErrNotReady;
    return 0;
  }

  // folder[0] is the host drive letter of the folder's path: a folder "C:\...\drive-D" asks about
  // host drive C. So every sandbox letter reports the free space of the volume holding the
  // temporary folder.
  std::optional<uint64_t> FreeSpace(char letter) override {
    const std::string& folder = Folder(letter);
    if (folder.empty()) return std::nullopt;
    return inner_->FreeSpace(folder[0]);
  }

  // An unmappable path is refused as path-not-found without touching the host, and out is left as
  // it was.
  uint32_t OpenFile(const std::string& path, platform::OpenMode mode,
                    std::unique_ptr<platform::FileHandle>& out) override {
    std::string host;
    if (!Map(path, host)) return platform::kErrPathNotFound;
    return inner_->OpenFile(host, mode, out);
  }
  uint32_t DeleteFile(const std::string& path) override {
    std::string host;
    return Map(path, host) ? inner_->DeleteFile(host) : platform::kErrPathNotFound;
  }
  // Both names must map, or the call gives path-not-found before the host sees either.
  uint32_t RenameFile(const std::string& from, const std::string& to) override {
    std::string host_from, host_to;
    return Map(from, host_from) && Map(to, host_to) ? inner_->RenameFile(host_from, host_to)
                                                    : platform::kErrPathNotFound;
  }
  uint32_t CreateDirectory(const std::string& path) override {
    std::string host;
    return Map(path, host) ? inner_->CreateDirectory(host) : platform::kErrPathNotFound;
  }
  uint32_t RemoveDirectory(const std::string& path) override {
    std::string host;
    return Map(path, host) ? inner_->RemoveDirectory(host) : platform::kErrPathNotFound;
  }
  uint32_t SetFileTime(const std::string& path, const platform::FileTime& time) override {
    std::string host;
    return Map(path, host) ? inner_->SetFileTime(host, time) : platform::kErrPathNotFound;
  }
  uint32_t GetAttributes(const std::string& path, uint32_t& attr) override {
    std::string host;
    return Map(path, host) ? inner_->GetAttributes(host, attr) : platform::kErrPathNotFound;
  }
  // Only the folder is mapped; the pattern reaches the Win32 backend unchanged.
  uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                         std::vector<platform::SearchRec>& out) override {
    std::string host;
    return Map(dir, host) ? inner_->ListDirectory(host, pattern, out) : platform::kErrPathNotFound;
  }

  // Gives false when the path does not map or when the inner backend finds no host name.
  bool HostName(const std::string& path, std::string& host_name) override {
    std::string host;
    return Map(path, host) && inner_->HostName(host, host_name);
  }

  // Mutex names involve no drive and pass unchanged. The holder child calls the Win32 backend
  // directly with the same names, so both processes reach the same system objects.
  uint32_t CreateMutex(const std::string& name, uintptr_t& handle) override {
    return inner_->CreateMutex(name, handle);
  }
  void CloseHandle(uintptr_t handle) override { inner_->CloseHandle(handle); }
  uint32_t GetTickCount() override { return inner_->GetTickCount(); }
  void Beep(uint32_t freq, uint32_t ms) override { inner_->Beep(freq, ms); }
  uint32_t PlatformId() override { return inner_->PlatformId(); }
  uint8_t PortIn(uint16_t port) override { return inner_->PortIn(port); }
  void PortOut(uint16_t port, uint8_t value) override { inner_->PortOut(port, value); }
  // The abort keeps the noreturn promise in case the inner Terminate returns.
  [[noreturn]] void Terminate(uint32_t code) override {
    inner_->Terminate(code);
    std::abort();  // not reached
  }

 private:
  // The static empty string lets letters outside A–Z return a reference like mapped ones.
  const std::string& Folder(char letter) const {
    static const std::string none;
    const size_t i = Index(letter);
    return i < 26 ? folders_[i] : none;
  }

  // "C:\A\B" -> "<folder of C>\A\B"; the root maps to the folder itself.
  bool Map(const std::string& path, std::string& host) const {
    // Refuses paths shorter than three characters or without a colon in second place. With F as
    // D's folder, "D:\X\Y" becomes F + "\X\Y", and "D:\" becomes F with no trailing backslash.
    if (path.size() < 3 || path[1] != ':') return false;
    const std::string& folder = Folder(path[0]);
    if (folder.empty()) return false;
    host = path.size() == 3 ? folder : folder + path.substr(2);
    return true;
  }

  std::unique_ptr<platform::Backend> inner_;
  std::array<std::string, 26> folders_;
};

// Owns the child's process handle and the parent's ends of both pipes until Stop.
class Win32MutexHolder : public Sandbox::MutexHolder {
 public:
  Win32MutexHolder(HANDLE process, HANDLE to_child, HANDLE from_child)
      : process_(process), to_child_(to_child), from_child_(from_child) {}
  // Killing on destruction means a holder dropped after a failed start, or at the end of a test,
  // never leaves a child holding mutexes.
  ~Win32MutexHolder() override { Stop(true); }

  const std::vector<uint32_t>& Codes() const override { return codes_; }
  std::vector<uint32_t>& MutableCodes() { return codes_; }

  // Calling Stop a second time does nothing, because process_ is cleared. Without kill, closing
  // to_child gives the child end-of-input, its read loop ends, and it exits. Its mutex handles
  // then close with the process.
  void Stop(bool kill) override {
    if (process_ == nullptr) return;
    if (kill) ::TerminateProcess(process_, 1);
    ::CloseHandle(to_child_);  // end of input: the child ends
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(from_child_);
    ::CloseHandle(process_);
    process_ = nullptr;
  }

  // One line of the child's output, without its line end.
  bool ReadLine(std::string& line) {
    // Reads one byte at a time so nothing past the line end is taken from the pipe. Carriage
    // returns are dropped, so "ready 0\r\n" gives "ready 0". A read error, or the child's end of
    // the pipe closing, gives false.
    line.clear();
    for (;;) {
      char c;
      DWORD got = 0;
      if (!::ReadFile(from_child_, &c, 1, &got, nullptr) || got == 0) return false;
      if (c == '\n') return true;
      if (c != '\r') line += c;
    }
  }

 private:
  HANDLE process_;
  HANDLE to_child_;
  HANDLE from_child_;
  std::vector<uint32_t> codes_;
};

}  // namespace

// Any failure sets error_ and returns before SetBackend, so no mapped backend is installed. The
// process id plus a per-process counter keeps the folders of sandboxes in one process, and of
// parallel runs, apart.
Sandbox::Sandbox(std::string_view letters) {
  platform::ResetState();
  static int counter = 0;
  wchar_t temp[MAX_PATH + 1];
  // n is the length without the terminator; a value above MAX_PATH means the buffer was too small.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) {
    error_ = "no temporary folder";
    return;
  }
  std::wstring root(temp, n);
  // The trailing backslash is dropped so each later join adds exactly one.
  if (root.back() == L'\\') root.pop_back();
  root += L"\\quartol-platform-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter);
  std::error_code ec;
  // Clears any folder left by an earlier run with the same process id and counter; errors are
  // ignored, since CreateDirectoryW below reports the real failure.
  fs::remove_all(fs::path(root), ec);
  if (!::CreateDirectoryW(root.c_str(), nullptr)) {
    error_ = "cannot make the sandbox folder";
    return;
  }
  bool lossy = false;
  // root_ is kept in the narrow encoding the backend paths use; a lossy conversion means the name
  // does not fit code page 1252.
  root_ = win32::FromWide(root, &lossy);
  if (lossy) {
    error_ = "the temporary folder's name does not fit code page 1252";
    return;
  }
  std::array<std::string, 26> folders;
  // Letters "CD" give "<root>\drive-C" and "<root>\drive-D". A repeated letter fails, because its
  // folder already exists.
  for (char letter : letters) {
    const std::string folder = root_ + "\\drive-" + letter;
    if (!::CreateDirectoryW(win32::ToWide(folder).c_str(), nullptr)) {
      error_ = "cannot make " + folder;
      return;
    }
    folders[Index(letter)] = folder;
  }
  // The backend is installed only once every folder exists.
  platform::SetBackend(std::make_unique<MappedBackend>(win32::MakeBackend(), folders));
  if (!letters.empty()) {
    // Goes through the platform layer, so "C:\" passes through Map like any test path.
    const uint32_t e = platform::SetCurrentDirectory(std::string(1, letters[0]) + ":\\");
    if (e != 0) error_ = "cannot enter the first drive: " + std::to_string(e);
  }
}

// The backend is removed and state reset before anything is deleted. root_ is empty only when the
// sandbox folder was never made.
Sandbox::~Sandbox() {
  platform::SetBackend(nullptr);
  platform::ResetState();
  if (root_.empty()) return;
  // Read-only files must not keep the sandbox alive.
  const fs::path root(win32::ToWide(root_));
  std::error_code ec;
  // Clearing every entry's attributes lets remove_all delete read-only files; the walk stops at
  // its first error.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(root, ec);
}

// root_ is CP1252 and is converted to UTF-8 so it joins the UTF-8 relative path. Any '/' in the
// relative path stays until WideHost replaces it.
std::string Sandbox::HostPath(char drive, std::string_view utf8_relative) const {
  // UTF-8, as the host helpers below take it.
  std::string p = base::ToUtf8(root_) + "\\drive-" + drive;
  if (!utf8_relative.empty()) p += "\\" + std::string(utf8_relative);
  return p;
}

namespace {
// The host path of HostPath as the system's wide string ('/' become '\').
std::wstring WideHost(const std::string& host_utf8) {
  // Converts after the join, so the whole path, root included, goes through one UTF-8 conversion.
  std::wstring w = WideOfUtf8(host_utf8);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  return w;
}
}  // namespace

// CREATE_ALWAYS empties an existing file. The content goes in one write, and a short write counts
// as failure.
bool Sandbox::CreateHostFile(char drive, std::string_view utf8_relative, std::string_view content) {
  const HANDLE h = ::CreateFileW(WideHost(HostPath(drive, utf8_relative)).c_str(), GENERIC_WRITE, 0,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok =
      content.empty() ||
      (::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr) &&
       put == content.size());
  ::CloseHandle(h);
  return ok;
}

// create_directories gives false when nothing was created, so a folder that already exists gives
// false.
bool Sandbox::CreateHostFolder(char drive, std::string_view utf8_relative) {
  std::error_code ec;
  return fs::create_directories(fs::path(WideHost(HostPath(drive, utf8_relative))), ec) && !ec;
}

// A missing folder gives an empty list. "." and ".." are skipped, and the names are sorted by
// their UTF-8 bytes, so the order does not depend on the host's listing order.
std::vector<std::string> Sandbox::HostNames(char drive, std::string_view utf8_relative) const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const std::wstring search = WideHost(HostPath(drive, utf8_relative)) + L"\\*";
  const HANDLE h = ::FindFirstFileW(search.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") names.push_back(Utf8OfWide(name));
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Unix time 0 becomes 11644473600 × 10^7 = 116444736000000000 intervals, split into its low and
// high 32 bits.
FILETIME FileTimeOfUnix(int64_t unix_seconds) {
  // 100-ns intervals since 1601.
  const uint64_t t = static_cast<uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}
}  // namespace

// Asks only for attribute-writing access and shares reading and writing. The null arguments leave
// the creation and access times as they were.
bool Sandbox::SetWriteTime(char drive, std::string_view utf8_relative, int64_t unix_seconds) {
  // Backup semantics let the same call open folders.
  const HANDLE h = ::CreateFileW(WideHost(HostPath(drive, utf8_relative)).c_str(),
                                 FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME ft = FileTimeOfUnix(unix_seconds);
  const bool ok = ::SetFileTime(h, nullptr, nullptr, &ft) != FALSE;
  ::CloseHandle(h);
  return ok;
}

// Always false here, so saved_tz_ is never set on Windows.
bool Sandbox::UseCentralEuropeanTime() {
  return false;  // the time zone is the system's
}

// Replaces all other attributes with read-only.
bool Sandbox::MakeReadOnly(char drive, std::string_view utf8_relative) {
  return ::SetFileAttributesW(WideHost(HostPath(drive, utf8_relative)).c_str(),
                              FILE_ATTRIBUTE_READONLY) != FALSE;
}

// No directory flag is passed, so the link is made as a link to a file. The target is an absolute
// host path below the same drive folder.
bool Sandbox::MakeSymbolicLink(char drive, std::string_view utf8_link,
                               std::string_view utf8_target) {
  // Unprivileged where the system allows it (developer mode), else as
  // the privileged user; Wine may have neither.
  constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const std::wstring link = WideHost(HostPath(drive, utf8_link));
  const std::wstring target = WideHost(HostPath(drive, utf8_target));
  // Some versions of Wine answer TRUE and make nothing: the link counts
  // only when it is there.
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged) &&
      !::CreateSymbolicLinkW(link.c_str(), target.c_str(), 0))
    return false;
  // Success is whatever IsSymbolicLink finds afterwards, not the answer of CreateSymbolicLinkW.
  return IsSymbolicLink(drive, utf8_link);
}

// Both names lie under the same drive folder, so on the same volume.
bool Sandbox::MakeHardLink(char drive, std::string_view utf8_link, std::string_view utf8_target) {
  return ::CreateHardLinkW(WideHost(HostPath(drive, utf8_link)).c_str(),
                           WideHost(HostPath(drive, utf8_target)).c_str(), nullptr) != FALSE;
}

// Any reparse point counts, not only a symbolic link; a missing entry gives false.
bool Sandbox::IsSymbolicLink(char drive, std::string_view utf8_relative) const {
  const DWORD attr = ::GetFileAttributesW(WideHost(HostPath(drive, utf8_relative)).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and full sharing lets
// this succeed while others hold the file open. A missing entry or a failed query gives 0.
uint32_t Sandbox::LinkCount(char drive, std::string_view utf8_relative) const {
  const HANDLE h =
      ::CreateFileW(WideHost(HostPath(drive, utf8_relative)).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != FALSE;
  ::CloseHandle(h);
  return ok ? static_cast<uint32_t>(info.nNumberOfLinks) : 0;
}

// The letter stays mapped, so DriveExists stays true while DriveReady turns to not-ready. Removing
// a folder that is already gone gives false.
bool Sandbox::RemoveDriveFolder(char drive) {
  const fs::path folder(WideHost(HostPath(drive, {})));
  std::error_code ec;
  return fs::remove_all(folder, ec) > 0 && !ec;
}

std::unique_ptr<Sandbox::MutexHolder> Sandbox::StartMutexHolder(
    const std::vector<std::string>& names, std::string& error) {
  // Both pipes are made inheritable; the parent's ends are then excluded, so the child holds only
  // its stdin read end and its stdout write end.
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child, &inherit, 0)) {
    error = "pipe";
    return nullptr;
  }
  if (!::CreatePipe(&from_child, &child_out, &inherit, 0)) {
    ::CloseHandle(child_in);
    ::CloseHandle(to_child);
    error = "pipe";
    return nullptr;
  }
  // The child inherits only its own ends.
  ::SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);

  // The child is looked up next to the test program. Each name is converted from CP1252 to UTF-16
  // and quoted, so CommandLineToArgvW in the child splits them back one per name.
  std::string folder = win32::ProgramFolder();
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  const std::wstring program = win32::ToWide(folder + "platform_mutex_holder.exe");
  std::wstring command = L"\"" + program + L"\"";
  for (const auto& n : names) command += L" \"" + win32::ToWide(n) + L"\"";

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = child_in;
  si.hStdOutput = child_out;
  // The child shares this process's standard error, so its complaint about a name shows in the
  // test output.
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
  // The error is read before any CloseHandle can change it. The parent closes its copies of the
  // child's ends, so once the child exits, the ReadFile in ReadLine sees the pipe's end instead of
  // waiting forever.
  const DWORD start_error = ::GetLastError();
  ::CloseHandle(child_in);
  ::CloseHandle(child_out);
  if (!started) {
    ::CloseHandle(to_child);
    ::CloseHandle(from_child);
    error = "cannot start " + win32::FromWide(program) + ": " + std::to_string(start_error);
    return nullptr;
  }
  ::CloseHandle(pi.hThread);
  // From here on the holder owns the process and both parent ends, so every failure below ends the
  // child through the destructor.
  auto holder = std::make_unique<Win32MutexHolder>(pi.hProcess, to_child, from_child);
  // The child answers "ready CODE..." once it holds its mutexes.
  std::string line;
  // Blocks until the child writes its line or exits.
  const bool got = holder->ReadLine(line);
  std::vector<uint32_t>& codes = holder->MutableCodes();
  size_t pos = 0;
  // "ready 0 183" for two names gives the codes {0, 183}. Any character other than a space or a
  // digit after "ready" fails the parse, "readyX" included.
  bool ok = got && line.rfind("ready", 0) == 0;
  if (ok) pos = 5;
  while (ok && pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos == line.size()) break;
    size_t end = pos;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end == pos) {
      ok = false;
      break;
    }
    codes.push_back(static_cast<uint32_t>(std::stoul(line.substr(pos, end - pos))));
    pos = end;
  }
  // The child must report one code per name, or the start counts as failed.
  ok = ok && codes.size() == names.size();
  if (!ok) {
    error = "the mutex holder reported \"" + line + "\"";
    return nullptr;  // the holder's destructor ends the child
  }
  return holder;
}

}  // namespace platform_test
