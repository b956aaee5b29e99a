#include "platform/host_files.h"

#include <cstdint>

#include "platform/backend.h"
#include "platform/paths.h"

#ifdef _WIN32
// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace platform {

bool HostFileName(std::string_view path, std::string& host) {
  std::string absolute;
  if (!HasBackend() || !ResolvePath(path, absolute)) return false;
  return CurrentBackend().HostName(absolute, host);
}

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Opens the log for appending, never through a link: a symbolic link (a
// reparse point) or a file with more than one name there is removed and the
// log begun afresh (the file it led to keeps its content); when it cannot
// be removed the log is not written there.
HANDLE OpenForAppending(const std::wstring& wide) {
  for (int round = 0; round < 8; ++round) {
    const HANDLE h = ::CreateFileW(
        wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
      ::CloseHandle(h);
      return INVALID_HANDLE_VALUE;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
        info.nNumberOfLinks <= 1)
      return h;
    ::CloseHandle(h);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !::DeleteFileW(wide.c_str()))
      return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool AppendToHostFile(const std::string& host, std::string_view start, std::string_view bytes) {
  const UINT old_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const HANDLE h = OpenForAppending(Wide(host));
  ::SetErrorMode(old_mode);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  std::string all;
  if (::GetFileSizeEx(h, &size) && size.QuadPart == 0) all = start;
  all += bytes;
  DWORD done = 0;
  const bool ok = ::WriteFile(h, all.data(), static_cast<DWORD>(all.size()), &done, nullptr) &&
                  done == all.size();
  ::CloseHandle(h);
  return ok;
}

std::string HostTempFolder() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return "C:\\";
  std::wstring folder(buf, n);
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return Utf8(folder);
}

std::string HostFileIn(const std::string& folder, std::string_view file) {
  std::string name = folder;
  if (!name.empty() && name.back() != '\\') name += '\\';
  return name.append(file);
}

std::string HostSystemText() {
  // The version as the kernel has it (the program's manifest names the
  // systems it knows, but RtlGetVersion never bends the answer).
  using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    if (auto fn = reinterpret_cast<GetVersionFn>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion"))))
      fn(&info);
  }
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  const bool system64 = sizeof(void*) == 8 || wow64 != FALSE;
  std::string text = "Windows " + std::to_string(info.dwMajorVersion) + "." +
                     std::to_string(info.dwMinorVersion) + " (Build " +
                     std::to_string(info.dwBuildNumber) + "), " + (system64 ? "64" : "32") +
                     " Bit, Programm " + std::to_string(sizeof(void*) * 8) + " Bit";
  return text;
}

#else

namespace {

// Opens the log for appending, never through a link: a symbolic link or a
// file with more than one name there is removed and the log begun afresh
// (the file it led to keeps its content); when it cannot be removed (a
// link of another user in a shared temporary folder) the log is not written
// there. -1 on failure; st describes the file opened.
int OpenForAppending(const std::string& host, struct stat& st) {
  for (int round = 0; round < 8; ++round) {
    int fd;
    do {
      fd = ::open(host.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                  0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno != ELOOP || ::unlink(host.c_str()) != 0) return -1;
      continue;
    }
    // A file without any write permission is read-only, as for every file
    // of the program (also for a privileged user).
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) {
      ::close(fd);
      return -1;
    }
    if (st.st_nlink <= 1) return fd;
    ::close(fd);
    if (::unlink(host.c_str()) != 0) return -1;
  }
  return -1;
}

}  // namespace

bool AppendToHostFile(const std::string& host, std::string_view start, std::string_view bytes) {
  struct stat st {};
  const int fd = OpenForAppending(host, st);
  if (fd < 0) return false;
  std::string all;
  if (st.st_size == 0) all = start;
  all += bytes;
  size_t done = 0;
  while (done < all.size()) {
    const ssize_t n = ::write(fd, all.data() + done, all.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == all.size();
}

std::string HostTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string HostFileIn(const std::string& folder, std::string_view file) {
  std::string name = folder;
  if (name.empty() || name.back() != '/') name += '/';
  return name.append(file);
}

std::string HostSystemText() {
  struct utsname u {};
  if (::uname(&u) != 0) return "POSIX";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

#endif

}  // namespace platform
