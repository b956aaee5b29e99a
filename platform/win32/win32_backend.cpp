// The real Win32 calls behind the platform layer.
#include "platform/win32/win32_backend.h"

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/buffered_file.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/win32/win32_api.h"

namespace platform::win32 {

namespace {

constexpr UINT kCodePage = 1252;

// GetLastError of a call that failed; a failure without a code still fails.
uint32_t LastError() {
  const DWORD e = ::GetLastError();
  return e != 0 ? static_cast<uint32_t>(e) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
}

// Switches the critical-error and open-file boxes off for one call, so that a
// drive without a medium answers with a code instead of asking the user.
class NoErrorBoxes {
 public:
  NoErrorBoxes() : old_(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~NoErrorBoxes() { ::SetErrorMode(old_); }
  NoErrorBoxes(const NoErrorBoxes&) = delete;
  NoErrorBoxes& operator=(const NoErrorBoxes&) = delete;

 private:
  UINT old_;
};

char UpperDrive(char letter) {
  return static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
}

// "X:\" as a wide string.
std::wstring RootOf(char letter) {
  std::wstring root = L"?:\\";
  root[0] = static_cast<wchar_t>(UpperDrive(letter));
  return root;
}

// A path from the system as the program sees it: CP1252, or its short 8.3
// form when the long one does not fit the code page (the short form still
// names the same folder).
std::string ProgramPath(const std::wstring& path) {
  bool lossy = false;
  std::string s = FromWide(path, &lossy);
  if (!lossy) return s;
  std::vector<wchar_t> buf(path.size() + 1);
  DWORD n = ::GetShortPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetShortPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  }
  if (n == 0 || n >= buf.size()) return s;
  return FromWide(std::wstring_view(buf.data(), n));
}

FileTime LocalTimeOf(const FILETIME& utc) {
  FileTime t;
  FILETIME local;
  SYSTEMTIME st;
  if (::FileTimeToLocalFileTime(&utc, &local) && ::FileTimeToSystemTime(&local, &st)) {
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
  }
  return t;
}

// Only the attributes the program knows; the system's others (normal,
// compressed, not indexed, ...) would make equal entries look different.
constexpr uint32_t kKnownAttributes =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;

uint32_t ProgramAttributes(DWORD attr) {
  return static_cast<uint32_t>(attr) & kKnownAttributes;
}

// Windows takes these names as devices in any folder and with any extension
// ("C:\DIVEVAVOR\CON.dat" is the console, "LPT1.txt" the printer port). A
// name from outside (a package entry, a backup set) must never reach a
// device, so a path holding one is refused as an invalid name.
bool IsDeviceName(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  auto is = [&](std::string_view device) {
    if (stem.size() != device.size()) return false;
    for (size_t i = 0; i < stem.size(); ++i) {
      const char c = stem[i];
      const char up = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (up != device[i]) return false;
    }
    return true;
  };
  if (is("CON") || is("PRN") || is("AUX") || is("NUL") || is("CONIN$") || is("CONOUT$"))
    return true;
  if (stem.size() == 4 && (is(std::string("COM") + stem[3]) || is(std::string("LPT") + stem[3]))) {
    const auto last = static_cast<unsigned char>(stem[3]);
    // Digits and the superscripts one, two and three of code page 1252.
    return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
  }
  return false;
}

uint32_t CheckDeviceNames(std::string_view path) {
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    if (IsDeviceName(path.substr(i, j - i))) return ERROR_INVALID_NAME;
    i = j + 1;
  }
  return 0;
}

// SetFileInformationByHandle, looked up at run time: older systems lack
// it, and their files are then written without write-behind.
using SetFileInformationFn = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
SetFileInformationFn SetFileInformation() {
  static const SetFileInformationFn fn = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel == nullptr ? nullptr
                             : reinterpret_cast<SetFileInformationFn>(reinterpret_cast<void*>(
                                   ::GetProcAddress(kernel, "SetFileInformationByHandle")));
  }();
  return fn;
}

// The system's file beneath the buffers (platform/buffered_file.h):
// positioned reads and writes, so that the buffers need no seek.
class Win32File final : public internal::RawFile {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
  uint32_t NotOpenCode() const override { return kIoFileNotOpen; }

  uint32_t ReadAt(uint64_t pos, void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (n == 0) return 0;
    OVERLAPPED at = At(pos);
    DWORD got = 0;
    const BOOL ok = ::ReadFile(handle_, buf, n, &got, &at);
    count = got;
    if (ok) return 0;
    // At the end of the file a positioned read reports it; that is no error.
    const uint32_t e = LastError();
    return e == ERROR_HANDLE_EOF ? 0 : e;
  }

  uint32_t WriteAt(uint64_t pos, const void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    if (n == 0) return 0;
    OVERLAPPED at = At(pos);
    DWORD put = 0;
    const BOOL ok = ::WriteFile(handle_, buf, n, &put, &at);
    count = put;
    return ok ? 0 : LastError();
  }

  uint32_t Reserve(uint64_t pos, uint64_t end) override {
    (void)pos;
    const SetFileInformationFn set = SetFileInformation();
    if (set == nullptr) return internal::kNoReserve;
    // The allocation size is the whole file's: set below the file's length
    // it would cut the file, and up to there the room is the file's already.
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) return LastError();
    if (end <= static_cast<uint64_t>(size.QuadPart)) return 0;
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(end);
    if (set(handle_, FileAllocationInfo, &info, sizeof info)) return 0;
    const uint32_t e = LastError();
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) return kErrDiskFull;
    if (e == ERROR_INVALID_PARAMETER || e == ERROR_NOT_SUPPORTED || e == ERROR_INVALID_FUNCTION ||
        e == ERROR_CALL_NOT_IMPLEMENTED)
      return internal::kNoReserve;
    return e;
  }

  void Unreserve(uint64_t size) override {
    const SetFileInformationFn set = SetFileInformation();
    if (set == nullptr) return;
    FILE_ALLOCATION_INFO info;
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    (void)set(handle_, FileAllocationInfo, &info, sizeof info);
  }

  uint32_t Size(uint64_t& size) override {
    size = 0;
    LARGE_INTEGER s;
    if (!::GetFileSizeEx(handle_, &s)) return LastError();
    size = static_cast<uint64_t>(s.QuadPart);
    return 0;
  }

  uint32_t Truncate(uint64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return LastError();
    return ::SetEndOfFile(handle_) ? 0 : LastError();
  }

  uint32_t Sync() override { return ::FlushFileBuffers(handle_) ? 0 : LastError(); }

  uint32_t Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return kIoFileNotOpen;
    const BOOL ok = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return ok ? 0 : LastError();
  }

 private:
  static OVERLAPPED At(uint64_t pos) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    return at;
  }

  HANDLE handle_;
};

// Who a file is: volume serial number and file index.
internal::FileId IdOf(HANDLE h) {
  internal::FileId id;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return id;
  id.volume = info.dwVolumeSerialNumber;
  id.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  id.known = true;
  return id;
}

// Whether the open file is a link: a reparse point (a symbolic link, a
// junction) or a file with more than one name (hard links).
bool IsLink(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1;
}

// Opens a file of the program's own, made afresh (OpenMode::Create): a
// link of the name is removed first, so that the file it led to keeps its
// content (a link to a folder is refused); a plain file is emptied, only
// after it was seen, open, to be no link. exclusive: the name must not exist
// at all (80, OpenMode::CreateNew).
uint32_t CreateAfresh(const std::wstring& wide, bool exclusive, HANDLE& out) {
  out = INVALID_HANDLE_VALUE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Each round makes, opens or removes; another process changing the name
  // at the same time can make it go round again, but not for ever.
  for (int round = 0; round < 8; ++round) {
    // Any entry of the name, a link too (whose attributes are its own),
    // keeps an exclusive creation from taking it, whatever the file system
    // makes of a new file over a link.
    if (exclusive) {
      WIN32_FIND_DATAW found;
      const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
      if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return kErrFileExists;
      }
      if (::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return kErrFileExists;
    }
    // The entry itself, never what a link leads to.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                             exclusive ? CREATE_NEW : OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const uint32_t e = LastError();
      if (exclusive && e == ERROR_ALREADY_EXISTS) return kErrFileExists;
      return e;
    }
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (exclusive || !existed) {
      out = h;
      return 0;
    }
    if (IsLink(h)) {
      ::CloseHandle(h);
      const DWORD attr = ::GetFileAttributesW(wide.c_str());
      if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return kErrAccessDenied;
      if (!::DeleteFileW(wide.c_str())) {
        const uint32_t e = LastError();
        if (e != ERROR_FILE_NOT_FOUND) return e;
      }
      continue;
    }
    // A plain file: emptied, as CREATE_ALWAYS would, with its attributes.
    if (!::SetEndOfFile(h)) {
      const uint32_t e = LastError();
      ::CloseHandle(h);
      return e;
    }
    out = h;
    return 0;
  }
  return kErrAccessDenied;
}

class Win32Backend final : public Backend {
 public:
  Win32Backend() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    platform_id_ = ::GetVersionExW(&info) ? info.dwPlatformId : VER_PLATFORM_WIN32_NT;
  }

  bool DriveExists(char letter) override {
    const char up = UpperDrive(letter);
    if (up < 'A' || up > 'Z') return false;
    return (::GetLogicalDrives() >> (up - 'A') & 1u) != 0;
  }

  uint32_t DriveReady(char letter) override {
    if (!DriveExists(letter)) return kErrInvalidDrive;
    const std::wstring root = RootOf(letter);
    const UINT type = ::GetDriveTypeW(root.c_str());
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) return kErrInvalidDrive;
    NoErrorBoxes quiet;
    // Reading the volume label needs a medium; an empty drive fails here.
    if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
      return kErrNotReady;
    return 0;
  }

  std::optional<uint64_t> FreeSpace(char letter) override {
    internal::WriteBehindAll();
    const std::wstring root = RootOf(letter);
    NoErrorBoxes quiet;
    ULARGE_INTEGER available;
    // The bytes this user may still write (quotas included).
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<uint64_t>(available.QuadPart);
  }

  uint32_t OpenFile(const std::string& path, OpenMode mode,
                    std::unique_ptr<FileHandle>& out) override {
    out.reset();
    internal::WriteBehindAll();
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    const std::wstring wide = ToWide(path);
    if (mode != OpenMode::Read) {
      // Windows refuses to write a read-only file. Wine keeps the attribute
      // as a missing write permission on the host, which a process running
      // as root there would pass; asking first gives the same 5 everywhere.
      // (A link's own attributes: a link made afresh is removed, not read.)
      // A hidden or system file is not replaced by a plain new one either,
      // as the system's own creation of a file refuses it.
      const DWORD attr = ::GetFileAttributesW(wide.c_str());
      const bool plain =
          (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      DWORD refused = FILE_ATTRIBUTE_READONLY;
      if (mode == OpenMode::Create) refused |= FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
      if (attr != INVALID_FILE_ATTRIBUTES && plain && (attr & refused) != 0)
        return kErrAccessDenied;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (mode == OpenMode::Create || mode == OpenMode::CreateNew) {
      if (uint32_t e = CreateAfresh(wide, mode == OpenMode::CreateNew, h)) return e;
    } else {
      const DWORD access = mode == OpenMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
      h = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return LastError();
    }
    out = internal::MakeBufferedFile(std::make_unique<Win32File>(h), IdOf(h), mode);
    return 0;
  }

  bool HostName(const std::string& path, std::string& host) override {
    if (CheckDeviceNames(path) != 0) return false;
    const std::wstring wide = ToWide(path);
    const size_t cut = wide.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    NoErrorBoxes quiet;
    const DWORD folder = ::GetFileAttributesW(wide.substr(0, cut + 1).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    const int size = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    host.assign(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, host.data(), n, nullptr, nullptr);
    return true;
  }

  uint32_t DeleteFile(const std::string& path) override {
    internal::WriteBehindAll();
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    return ::DeleteFileW(ToWide(path).c_str()) ? 0 : LastError();
  }

  uint32_t RenameFile(const std::string& from, const std::string& to) override {
    internal::WriteBehindAll();
    if (uint32_t e = CheckDeviceNames(from)) return e;
    if (uint32_t e = CheckDeviceNames(to)) return e;
    NoErrorBoxes quiet;
    return ::MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
  }

  uint32_t CreateDirectory(const std::string& path) override {
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    return ::CreateDirectoryW(ToWide(path).c_str(), nullptr) ? 0 : LastError();
  }

  uint32_t RemoveDirectory(const std::string& path) override {
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    return ::RemoveDirectoryW(ToWide(path).c_str()) ? 0 : LastError();
  }

  uint32_t SetFileTime(const std::string& path, const FileTime& time) override {
    internal::WriteBehindAll();
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    // The inverse of LocalTimeOf: local time to the file system's UTC.
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(time.year);
    local.wMonth = static_cast<WORD>(time.month);
    local.wDay = static_cast<WORD>(time.day);
    local.wHour = static_cast<WORD>(time.hour);
    local.wMinute = static_cast<WORD>(time.minute);
    local.wSecond = static_cast<WORD>(time.second);
    FILETIME local_time;
    FILETIME utc;
    if (!::SystemTimeToFileTime(&local, &local_time) ||
        !::LocalFileTimeToFileTime(&local_time, &utc))
      return ERROR_INVALID_PARAMETER;
    const HANDLE h = ::CreateFileW(ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    const uint32_t e = ::SetFileTime(h, nullptr, nullptr, &utc) ? 0 : LastError();
    ::CloseHandle(h);
    return e;
  }

  uint32_t GetAttributes(const std::string& path, uint32_t& attr) override {
    internal::WriteBehindAll();
    attr = 0;
    if (uint32_t e = CheckDeviceNames(path)) return e;
    NoErrorBoxes quiet;
    const DWORD a = ::GetFileAttributesW(ToWide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return LastError();
    attr = ProgramAttributes(a);
    return 0;
  }

  uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                         std::vector<SearchRec>& out) override {
    internal::WriteBehindAll();
    out.clear();
    if (uint32_t e = CheckDeviceNames(dir)) return e;
    std::wstring search = ToWide(dir);
    if (search.empty() || search.back() != L'\\') search += L'\\';
    search += pattern.empty() ? std::wstring(L"*") : ToWide(pattern);
    NoErrorBoxes quiet;
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW(search.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
      const uint32_t e = LastError();
      // An existing folder without a matching entry is an empty list.
      return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : e;
    }
    uint32_t result = 0;
    do {
      const std::wstring_view name(found.cFileName);
      if (name == L"." || name == L"..") continue;
      // A name that code page 1252 cannot spell could be neither shown nor
      // opened again; the program does not see it.
      bool lossy = false;
      std::string program_name = FromWide(name, &lossy);
      if (lossy) continue;
      SearchRec rec;
      rec.name = std::move(program_name);
      rec.attr = ProgramAttributes(found.dwFileAttributes);
      rec.size = static_cast<uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
      rec.time = LocalTimeOf(found.ftLastWriteTime);
      out.push_back(std::move(rec));
    } while (::FindNextFileW(h, &found));
    if (::GetLastError() != ERROR_NO_MORE_FILES) result = LastError();
    ::FindClose(h);
    if (result != 0) out.clear();
    return result;
  }

  uint32_t CreateMutex(const std::string& name, uintptr_t& handle) override {
    ::SetLastError(0);
    const HANDLE h = ::CreateMutexW(nullptr, FALSE, ToWide(name).c_str());
    const DWORD e = ::GetLastError();
    if (h == nullptr) {
      handle = 0;
      return e != 0 ? static_cast<uint32_t>(e) : static_cast<uint32_t>(ERROR_GEN_FAILURE);
    }
    handle = reinterpret_cast<uintptr_t>(h);
    return e == ERROR_ALREADY_EXISTS ? uint32_t{kErrAlreadyExists} : 0u;
  }

  void CloseHandle(uintptr_t handle) override {
    if (handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  }

  uint32_t GetTickCount() override { return ::GetTickCount(); }

  void Beep(uint32_t freq, uint32_t ms) override { ::Beep(freq, ms); }

  uint32_t PlatformId() override { return platform_id_; }

  // The speaker ports are reached directly only outside the NT family; there
  // the instructions would fault, so they are refused whatever the caller
  // believes the platform to be.
  uint8_t PortIn(uint16_t port) override {
#if defined(__i386__)
    if (platform_id_ != VER_PLATFORM_WIN32_NT) {
      uint8_t value;
      __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(port));
      return value;
    }
#else
    (void)port;
#endif
    return 0xFF;
  }

  void PortOut(uint16_t port, uint8_t value) override {
#if defined(__i386__)
    if (platform_id_ != VER_PLATFORM_WIN32_NT) {
      __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(port));
    }
#else
    (void)port;
    (void)value;
#endif
  }

  [[noreturn]] void Terminate(uint32_t code) override {
    ::ExitProcess(code);
  }

  [[noreturn]] void Kill(uint32_t code) override {
    ::TerminateProcess(::GetCurrentProcess(), code);
    ::ExitProcess(code);
  }

 private:
  DWORD platform_id_ = VER_PLATFORM_WIN32_NT;
};

}  // namespace

std::wstring ToWide(std::string_view cp1252) {
  if (cp1252.empty()) return {};
  const int size = static_cast<int>(cp1252.size());
  const int n = ::MultiByteToWideChar(kCodePage, 0, cp1252.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(kCodePage, 0, cp1252.data(), size, wide.data(), n);
  return wide;
}

std::string FromWide(std::wstring_view wide, bool* lossy) {
  if (lossy != nullptr) *lossy = false;
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL used_default = FALSE;
  const int n = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                      0, "?", &used_default);
  if (n <= 0) {
    if (lossy != nullptr) *lossy = true;
    return {};
  }
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, narrow.data(), n, "?",
                        &used_default);
  if (lossy != nullptr) *lossy = used_default != FALSE;
  return narrow;
}

std::unique_ptr<Backend> MakeBackend() {
  return std::make_unique<Win32Backend>();
}

std::string ProgramFolder() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = 0;
  for (;;) {
    n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) break;
    buf.resize(buf.size() * 2);
  }
  std::wstring path(buf.data(), n);
  const size_t cut = path.rfind(L'\\');
  if (cut == std::wstring::npos) return {};
  path.resize(cut == 2 && path[1] == L':' ? 3 : cut);
  return ProgramPath(path);
}

void InstallWin32Backend() {
  SetBackend(MakeBackend());

  // The program's current directory starts where the process was started.
  std::vector<wchar_t> buf(MAX_PATH + 1);
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
  }
  if (n > 0 && n < buf.size()) {
    const std::string cwd = ProgramPath(std::wstring(buf.data(), n));
    // A network folder ("\\server\share") is no drive; the program then
    // starts on the default drive.
    if (cwd.size() >= 2 && cwd[1] == ':') platform::SetCurrentDirectory(cwd);
  }
}

}  // namespace platform::win32

namespace platform {

bool InstallBackend(const Settings& settings, std::string& /*error*/) {
  ApplyFaults(FaultSettings{});
  win32::InstallWin32Backend();
  if (settings.faults) ApplyFaults(*settings.faults);
  return true;
}

}  // namespace platform
