// The POSIX backend: drive letters mapped to host folders, named mutexes as
// flock'ed lock files, simulated speaker ports (Windows codes from errno:
// posix_errors.h; the system's files: posix_file.h).
#include "platform/posix/posix_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/buffered_file.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/internal.h"
#include "platform/paths.h"
#include "platform/posix/posix_errors.h"
#include "platform/posix/posix_file.h"
#include "platform/posix/posix_names.h"
#include "platform/process.h"

namespace platform::posix {

namespace fs = std::filesystem;

// Files beyond 4 GiB, times after 2038 and folder positions need 64-bit
// types also in a 32-bit build (the build defines _FILE_OFFSET_BITS=64 and
// _TIME_BITS=64).
static_assert(sizeof(off_t) == 8, "64-bit file offsets needed");
static_assert(sizeof(time_t) == 8, "64-bit times needed");
static_assert(sizeof(fsblkcnt_t) == 8, "64-bit block counts needed");

namespace {

// ---- Paths -------------------------------------------------------------------

// Where a program path lies on the host.
struct Located {
  std::string host;            // host path (the found spelling, else the UTF-8 of the given one)
  std::string name;            // CP1252 name of the last part ("" for a drive root)
  bool root = false;           // the path is the root of the drive
  bool exists = false;         // every part was found
  bool parent_exists = false;  // every part but the last was found, as folders
};

// ---- Simulated ports ----------------------------------------------------------

SpeakerPorts& PortState() {
  return internal::S().ports;
}

// ---- Mutexes -------------------------------------------------------------------

// A file name for a mutex name: letters, digits, '-', '_' and '.' (not
// leading) stay; every other byte becomes %XX. The name can never leave the
// mutex folder nor meet the guard file ".guard". Very long names are cut and
// get a hash of the whole name.
std::string MutexFileName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '_' || (b == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  if (out.size() > 200) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
    out.resize(160);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 15];
  }
  return out;
}

// flock with EINTR retries.
int Flock(int fd, int op) {
  int r;
  do {
    r = ::flock(fd, op);
  } while (r != 0 && errno == EINTR);
  return r;
}

// ---- The backend ---------------------------------------------------------------

class PosixBackend : public Backend {
 public:
  explicit PosixBackend(const Options& options)
      : drives_(options.drives),
        mutex_dir_(options.mutex_dir),
        platform_id_(options.platform_id),
        write_through_(options.write_through) {
    if (mutex_dir_.empty()) {
      mutex_dir_ = "/tmp/quartol-mutex-" + std::to_string(::geteuid());
      default_mutex_dir_ = true;
    }
  }

  ~PosixBackend() override {
    for (const auto& [handle, fd] : mutexes_)
      if (fd >= 0) ::close(fd);
  }

  bool DriveExists(char letter) override { return Folder(letter) != nullptr; }

  uint32_t DriveReady(char letter) override {
    const fs::path* folder = Folder(letter);
    if (folder == nullptr) return kErrInvalidDrive;
    struct stat st {};
    // A mapped folder that has gone away is a drive without a medium.
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrNotReady;
    return 0;
  }

  std::optional<uint64_t> FreeSpace(char letter) override {
    internal::WriteBehindAll();
    const fs::path* folder = Folder(letter);
    if (folder == nullptr) return std::nullopt;
    struct statvfs sv {};
    if (::statvfs(folder->c_str(), &sv) != 0) return std::nullopt;
    return static_cast<uint64_t>(sv.f_bavail) * static_cast<uint64_t>(sv.f_frsize);
  }

  uint32_t OpenFile(const std::string& path, OpenMode mode,
                    std::unique_ptr<FileHandle>& out) override {
    out.reset();
    internal::WriteBehindAll();
    Located at;
    if (uint32_t e = Locate(path, at)) return e;
    if (at.root) return kErrAccessDenied;
    if (!at.parent_exists) return kErrPathNotFound;
    const bool create = mode == OpenMode::Create || mode == OpenMode::CreateNew;
    if (!at.exists && !create) return kErrFileNotFound;
    // A file made afresh never follows a final link: only the folder that
    // holds the name must lie inside the drive.
    if (mode != OpenMode::Read && !InsideDrive(path[0], at, !create)) return kErrAccessDenied;
    int fd = -1;
    if (create) {
      if (uint32_t e = CreateAfresh(at.host, mode == OpenMode::CreateNew, fd)) return e;
    } else {
      if (at.exists && mode != OpenMode::Read) {
        // A file without any write permission is read-only, as a file with
        // the read-only attribute is on Windows (also for a privileged user).
        struct stat st {};
        if (::stat(at.host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
          return kErrAccessDenied;
      }
      const int flags =
          O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (mode == OpenMode::Read ? O_RDONLY : O_RDWR);
      do {
        // O_NONBLOCK keeps a FIFO or device in a drive folder from blocking
        // the open; anything but a plain file is refused below.
        fd = ::open(at.host.c_str(), flags, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return FromErrno(errno, at.parent_exists);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return kErrAccessDenied;  // a folder (or a device) opened as a file
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    internal::FileId id;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    id.known = true;
    out = internal::MakeBufferedFile(MakePosixFile(fd, write_through_), id,
                                     create ? OpenMode::Create : mode);
    return 0;
  }

  bool HostName(const std::string& path, std::string& host) override {
    Located at;
    if (Locate(path, at) != 0 || at.root || !at.parent_exists) return false;
    // The log written there never follows a final link (host_files.h).
    if (!InsideDrive(path[0], at, false)) return false;
    host = at.host;
    return true;
  }

  uint32_t DeleteFile(const std::string& path) override {
    internal::WriteBehindAll();
    Located at;
    if (uint32_t e = LocateExisting(path, at)) return e;
    struct stat st {};
    if (::stat(at.host.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
      if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return kErrAccessDenied;
    }
    if (::unlink(at.host.c_str()) != 0) return FromErrno(errno, true);
    // The removal reaches the disk before the caller goes on, as a rename
    // does: a master file removed before the files of a new state take
    // their names is gone from the disk before the first of them.
    FolderChanged(at.host);
    return 0;
  }

  uint32_t RenameFile(const std::string& from, const std::string& to) override {
    internal::WriteBehindAll();
    Located src, dst;
    if (uint32_t e = Locate(from, src)) return e;
    if (uint32_t e = Locate(to, dst)) return e;
    if (src.root || dst.root) return kErrAccessDenied;
    if (!src.parent_exists || !dst.parent_exists) return kErrPathNotFound;
    if (!src.exists) return kErrFileNotFound;
    if (!InsideDrive(from[0], src, false) || !InsideDrive(to[0], dst, false))
      return kErrAccessDenied;
    struct stat st {};
    if (::stat(src.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrAccessDenied;
    if (dst.exists) {
      if (::stat(dst.host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0))
        return kErrAccessDenied;
    }
    if (::rename(src.host.c_str(), dst.host.c_str()) != 0) return FromErrno(errno, true);
    // The new name reaches the disk before the caller goes on: a file put in
    // place keeps its place through a power cut. In a batch, the folder is
    // flushed once, when the batch is.
    FolderChanged(dst.host);
    return 0;
  }

  void DeferFolderFlushes() override { defer_folder_flushes_ = true; }

  void FlushFolders() override {
    defer_folder_flushes_ = false;
    for (const std::string& folder : deferred_) SyncFolder(folder);
    deferred_.clear();
  }

  uint32_t CreateDirectory(const std::string& path) override {
    Located at;
    if (uint32_t e = Locate(path, at)) return e;
    if (at.root) return kErrAccessDenied;
    if (at.exists) return kErrAlreadyExists;
    if (!at.parent_exists) return kErrPathNotFound;
    if (!InsideDrive(path[0], at, false)) return kErrAccessDenied;
    if (::mkdir(at.host.c_str(), 0777) != 0)
      return errno == EEXIST ? kErrAlreadyExists : FromErrno(errno, true);
    // The new folder is in its parent on the disk before anything is put in
    // it.
    FolderChanged(at.host);
    return 0;
  }

  uint32_t RemoveDirectory(const std::string& path) override {
    Located at;
    if (uint32_t e = LocateExisting(path, at)) return e;
    struct stat st {};
    if (::lstat(at.host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return kErrDirectoryName;
    if (::rmdir(at.host.c_str()) != 0)
      return errno == EEXIST ? kErrDirNotEmpty : FromErrno(errno, true);
    return 0;
  }

  uint32_t SetFileTime(const std::string& path, const FileTime& time) override {
    internal::WriteBehindAll();
    Located at;
    if (uint32_t e = LocateExisting(path, at)) return e;
    tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1;  // as the local rules have it on that day
    const time_t when = ::mktime(&local);
    if (when == static_cast<time_t>(-1)) return 87;  // no such time: invalid parameter
    // The access time stays; a symbolic link is not followed out of the drive.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    if (::utimensat(AT_FDCWD, at.host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
      return FromErrno(errno, true);
    return 0;
  }

  uint32_t GetAttributes(const std::string& path, uint32_t& attr) override {
    internal::WriteBehindAll();
    attr = 0;
    Located at;
    if (uint32_t e = Locate(path, at)) return e;
    if (!at.exists) return at.parent_exists ? kErrFileNotFound : kErrPathNotFound;
    struct stat st {};
    if (::stat(at.host.c_str(), &st) != 0) return FromErrno(errno, true);
    attr = Attributes(at.name, at.host, st);
    return 0;
  }

  uint32_t ListDirectory(const std::string& dir, std::string_view pattern,
                         std::vector<SearchRec>& out) override {
    internal::WriteBehindAll();
    out.clear();
    Located at;
    if (uint32_t e = Locate(dir, at)) return e;
    if (!at.exists) return kErrPathNotFound;
    std::vector<Entry> entries;
    if (!ReadFolder(at.host, entries)) return FromErrno(errno, false);
    SortAndMerge(entries);
    for (const Entry& e : entries) {
      if (!MatchesPattern(pattern.empty() ? std::string_view("*") : pattern, e.program)) continue;
      const std::string host = at.host + "/" + e.host;
      struct stat st {};
      if (::stat(host.c_str(), &st) != 0) continue;  // a dangling link shows nothing
      SearchRec rec;
      rec.name = e.program;
      rec.attr = Attributes(e.program, host, st);
      rec.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
      rec.time = LocalTime(st.st_mtim.tv_sec);
      out.push_back(std::move(rec));
    }
    return 0;
  }

  uint32_t CreateMutex(const std::string& name, uintptr_t& handle) override {
    handle = 0;
    if (name.empty()) {  // an unnamed mutex is never shared
      handle = NewHandle(-1);
      return 0;
    }
    const int dir = OpenMutexFolder();
    if (dir < 0) return kErrAccessDenied;
    // Every holder of a handle keeps a shared lock on the name's file, so the
    // mutex exists as long as any process holds a handle to it. Whether it
    // existed is learned by trying an exclusive lock, under a guard lock so
    // that two processes never both believe they created it.
    const int guard = ::openat(dir, ".guard", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int fd =
        ::openat(dir, MutexFileName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::close(dir);
    uint32_t result = kErrAccessDenied;
    if (guard >= 0 && fd >= 0 && Flock(guard, LOCK_EX) == 0) {
      bool existed = false;
      int ok = Flock(fd, LOCK_EX | LOCK_NB);
      if (ok != 0 && errno == EWOULDBLOCK) {
        existed = true;
        ok = 0;
      }
      if (ok == 0) ok = Flock(fd, LOCK_SH | LOCK_NB);
      if (ok == 0) result = existed ? uint32_t{kErrAlreadyExists} : 0u;
    }
    if (guard >= 0) ::close(guard);  // releases the guard
    if (result != 0 && result != kErrAlreadyExists) {
      if (fd >= 0) ::close(fd);
      return result;
    }
    handle = NewHandle(fd);
    return result;
  }

  void CloseHandle(uintptr_t handle) override {
    const auto it = mutexes_.find(handle);
    if (it == mutexes_.end()) return;
    if (it->second >= 0) ::close(it->second);
    mutexes_.erase(it);
  }

  uint32_t GetTickCount() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }

  // There is no sound device; the generic layer tells the observers.
  void Beep(uint32_t, uint32_t) override {}

  uint32_t PlatformId() override { return platform_id_; }

  uint8_t PortIn(uint16_t port) override {
    if (port == 0x61) return PortState().port61;
    return 0xFF;  // nothing answers on the other ports
  }

  void PortOut(uint16_t port, uint8_t value) override {
    SpeakerPorts& p = PortState();
    switch (port) {
      case 0x61:
        p.port61 = value;
        break;
      case 0x43:
        p.control43 = value;
        break;
      case 0x42:
        p.writes42.push_back(value);
        break;
      default:
        break;
    }
  }

  [[noreturn]] void Kill(uint32_t code) override {
    ::kill(::getpid(), SIGKILL);
    ::_exit(static_cast<int>(code));
  }

  [[noreturn]] void Terminate(uint32_t code) override {
    std::fflush(nullptr);
    ::_exit(static_cast<int>(code));
  }

 private:
  // Opens the host file host as a file of the program's own, made afresh:
  // a symbolic link or a file with more than one name there is removed
  // first (the file it led to keeps its content), a plain file is emptied,
  // anything else (a folder, a device) refused. No call follows a link of
  // that name, and a file is emptied only after it was seen, open, to have
  // this one name. exclusive: the name must not exist at all (80).
  static uint32_t CreateAfresh(const std::string& host, bool exclusive, int& fd) {
    fd = -1;
    constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    // Each round either makes or opens the file, or removes what stood in
    // the way; another process changing the name at the same time can make
    // it go round again, but not for ever.
    for (int round = 0; round < 8; ++round) {
      struct stat st {};
      if (::lstat(host.c_str(), &st) != 0) {
        if (errno != ENOENT) return FromErrno(errno, true);
        do {
          fd = ::open(host.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return 0;
        if (errno == EEXIST) {
          if (exclusive) return kErrFileExists;
          continue;
        }
        return FromErrno(errno, true);
      }
      if (exclusive) return kErrFileExists;
      if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
        if ((S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) return kErrAccessDenied;
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) return FromErrno(errno, true);
        continue;
      }
      if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
      // A file without any write permission is read-only, as a file with the
      // read-only attribute is on Windows (also for a privileged user).
      if ((st.st_mode & 0222) == 0) return kErrAccessDenied;
      do {
        fd = ::open(host.c_str(), kFlags);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // changed since lstat
        return FromErrno(errno, true);
      }
      struct stat open_st {};
      if (::fstat(fd, &open_st) != 0 || !S_ISREG(open_st.st_mode)) {
        ::close(fd);
        fd = -1;
        return kErrAccessDenied;
      }
      if (open_st.st_nlink > 1) {  // a second name came since lstat
        ::close(fd);
        fd = -1;
        continue;
      }
      int r;
      do {
        r = ::ftruncate(fd, 0);
      } while (r != 0 && errno == EINTR);
      if (r != 0) {
        const int err = errno;
        ::close(fd);
        fd = -1;
        return FromErrno(err, true);
      }
      return 0;
    }
    return kErrAccessDenied;
  }

  // The folder of a change that returned reaches the disk now, or with the
  // batch when one is open.
  void FolderChanged(const std::string& host) {
    if (!write_through_) return;
    std::string folder = FolderOf(host);
    if (!defer_folder_flushes_) {
      SyncFolder(folder);
    } else if (std::find(deferred_.begin(), deferred_.end(), folder) == deferred_.end()) {
      deferred_.push_back(std::move(folder));
    }
  }

  // Whether a change at the located path stays inside the drive's folder:
  // the folder that holds it, with every symbolic link on the way resolved,
  // lies in the drive's folder, and so does the target of a final symbolic
  // link (a link that leads nowhere could only be followed out of it).
  // Reading follows links wherever they lead; writing never leaves the drive.
  bool InsideDrive(char letter, const Located& at, bool follow_final) const {
    const fs::path* folder = Folder(letter);
    if (folder == nullptr) return false;
    const auto real = [](const std::string& p) -> std::optional<std::string> {
      char* r = ::realpath(p.c_str(), nullptr);
      if (r == nullptr) return std::nullopt;
      std::string out(r);
      std::free(r);
      return out;
    };
    const std::optional<std::string> root = real(folder->string());
    if (!root) return false;
    const auto within = [&](const std::string& p) {
      return p == *root || (p.size() > root->size() && p.compare(0, root->size(), *root) == 0 &&
                            (p[root->size()] == '/' || *root == "/"));
    };
    const size_t cut = at.host.rfind('/');
    const std::optional<std::string> parent = real(cut == 0 ? "/" : at.host.substr(0, cut));
    if (!parent || !within(*parent)) return false;
    struct stat st {};
    if (follow_final && ::lstat(at.host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      const std::optional<std::string> target = real(at.host);
      if (!target || !within(*target)) return false;
    }
    return true;
  }

  const fs::path* Folder(char letter) const {
    const int i = base::DriveIndex(letter);
    if (i < 0) return nullptr;
    const auto& f = drives_.folders[static_cast<size_t>(i)];
    return f ? &*f : nullptr;
  }

  // Finds a program path "X:\A\B" on the host, part by part, without regard
  // to case. Parts that are not there keep their own spelling (in UTF-8), so
  // that a file or folder can be created under that name.
  // Locates an entry that must be there, inside its drive, and is not the
  // drive's root: what a removal or a change of an existing entry needs.
  uint32_t LocateExisting(const std::string& path, Located& at) const {
    if (uint32_t e = Locate(path, at)) return e;
    if (at.root) return kErrAccessDenied;
    if (!at.parent_exists) return kErrPathNotFound;
    if (!at.exists) return kErrFileNotFound;
    if (!InsideDrive(path[0], at, false)) return kErrAccessDenied;
    return 0;
  }

  uint32_t Locate(const std::string& path, Located& at) const {
    at = Located{};
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return kErrPathNotFound;
    const fs::path* folder = Folder(path[0]);
    if (folder == nullptr) return kErrPathNotFound;
    at.host = folder->string();
    std::vector<std::string_view> parts;
    const std::string_view rest = std::string_view(path).substr(3);
    size_t i = 0;
    while (i < rest.size()) {
      size_t j = rest.find('\\', i);
      if (j == std::string_view::npos) j = rest.size();
      if (j > i) parts.push_back(rest.substr(i, j - i));
      i = j + 1;
    }
    if (parts.empty()) {
      at.root = at.exists = at.parent_exists = true;
      return 0;
    }
    for (std::string_view part : parts)
      if (uint32_t e = CheckPart(part)) return e;
    bool found = true;  // every part so far was found
    std::vector<Entry> entries;
    for (size_t k = 0; k < parts.size(); ++k) {
      const std::string_view part = parts[k];
      const bool last = k + 1 == parts.size();
      std::optional<std::string> match;
      if (found) {
        if (ReadFolder(at.host, entries)) {
          if (last) at.parent_exists = true;
          match = Match(entries, part);
        } else if (errno == EACCES) {
          // A folder that may be entered but not listed: only the exact
          // spelling can be found.
          struct stat st {};
          const std::string exact = base::ToUtf8(part);
          if (::stat((at.host + "/" + exact).c_str(), &st) == 0) match = exact;
          if (last) at.parent_exists = true;
        }
      }
      if (!match) found = false;
      at.host += '/';
      at.host += match ? *match : base::ToUtf8(part);
    }
    at.exists = found;
    at.name = std::string(parts.back());
    if (found) {
      // The name as it is stored on the disk.
      if (auto n = VisibleName(at.host.substr(at.host.rfind('/') + 1))) at.name = *n;
    }
    return 0;
  }

  // The host name of the entry that a program name means: the one spelled
  // exactly so, else the first that differs only in case.
  static std::optional<std::string> Match(const std::vector<Entry>& entries,
                                          std::string_view part) {
    const Entry* best = nullptr;
    for (const Entry& e : entries) {
      if (e.program == part) return e.host;
      if (base::EqualsNoCase(e.program, part) && (best == nullptr || e.host < best->host))
        best = &e;
    }
    if (best == nullptr) return std::nullopt;
    return best->host;
  }

  // Windows attributes of a host entry: folder, hidden for names beginning
  // with a dot, read-only for files that cannot be written, archive for files.
  static uint32_t Attributes(const std::string& name, const std::string& host,
                             const struct stat& st) {
    uint32_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
      attr |= kAttrDirectory;
    } else {
      attr |= kAttrArchive;
      if ((st.st_mode & 0222) == 0 || ::access(host.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
    }
    if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
    return attr;
  }

  static FileTime LocalTime(time_t t) {
    tm local{};
    ::localtime_r(&t, &local);
    FileTime ft;
    ft.year = local.tm_year + 1900;
    ft.month = local.tm_mon + 1;
    ft.day = local.tm_mday;
    ft.hour = local.tm_hour;
    ft.minute = local.tm_min;
    ft.second = local.tm_sec;
    return ft;
  }

  // Opens the folder of the lock files, creating it when needed. The default
  // folder in /tmp must be ours and closed to others, or a stranger could
  // hold our names.
  int OpenMutexFolder() const {
    if (default_mutex_dir_) {
      if (::mkdir(mutex_dir_.c_str(), 0700) != 0 && errno != EEXIST) return -1;
      const int fd = ::open(mutex_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return -1;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
      }
      // Ours, but opened up (an older umask, a careless hand): close it again.
      if ((st.st_mode & 0077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
      }
      return fd;
    }
    std::error_code ec;
    fs::create_directories(mutex_dir_, ec);
    return ::open(mutex_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }

  uintptr_t NewHandle(int fd) {
    next_handle_ += 4;
    mutexes_[next_handle_] = fd;
    return next_handle_;
  }

  DriveMap drives_;
  fs::path mutex_dir_;
  bool default_mutex_dir_ = false;
  uint32_t platform_id_;
  bool write_through_;
  bool defer_folder_flushes_ = false;
  std::vector<std::string> deferred_;  // folders changed since DeferFolderFlushes
  std::map<uintptr_t, int> mutexes_;   // handle -> lock file descriptor (-1: unnamed)
  uintptr_t next_handle_ = 0x100;
};

}  // namespace

// ---- Installation ----------------------------------------------------------------

std::unique_ptr<Backend> MakeBackend(const Options& options) {
  PortState() = SpeakerPorts{};
  return std::make_unique<PosixBackend>(options);
}

std::string DefaultStartDirectory(const DriveMap& drives, const fs::path& host_cwd) {
  std::error_code ec;
  const fs::path cwd = fs::weakly_canonical(host_cwd, ec);
  size_t best_depth = 0;
  std::string best;
  if (!ec && !cwd.empty()) {
    for (int i = 0; i < 26; ++i) {
      const auto& folder = drives.folders[static_cast<size_t>(i)];
      if (!folder) continue;
      const fs::path root = fs::weakly_canonical(*folder, ec);
      if (ec) continue;
      // Is cwd the folder or inside it? Compare part by part.
      auto r = root.begin();
      auto c = cwd.begin();
      for (; r != root.end() && c != cwd.end() && *r == *c; ++r, ++c) {
      }
      if (r != root.end() && !(std::next(r) == root.end() && r->empty())) continue;
      const size_t depth = static_cast<size_t>(std::distance(root.begin(), root.end()));
      if (!best.empty() && depth <= best_depth) continue;
      std::string dir = std::string(1, static_cast<char>('A' + i)) + ":\\";
      bool first = true;
      for (; c != cwd.end(); ++c) {
        if (c->empty()) continue;
        const auto name = VisibleName(c->string());
        if (!name) break;  // the program cannot spell it: stop at its parent
        if (!first) dir += '\\';
        dir += *name;
        first = false;
      }
      best = dir;
      best_depth = depth;
    }
  }
  if (!best.empty()) return best;
  if (drives['C']) return "C:\\";
  for (int i = 0; i < 26; ++i)
    if (drives.folders[static_cast<size_t>(i)])
      return std::string(1, static_cast<char>('A' + i)) + ":\\";
  return "C:\\";
}

bool Install(const Options& options, std::string& error) {
  error.clear();
  SetBackend(MakeBackend(options));
  std::string start = options.start_dir;
  if (start.empty()) {
    std::error_code ec;
    start = DefaultStartDirectory(options.drives, fs::current_path(ec));
    // With no drive mapped at all the program starts on a drive that does
    // not exist; every access then fails as it should.
    bool any = false;
    for (const auto& f : options.drives.folders) any = any || f.has_value();
    if (!any) return true;
  }
  if (start.size() < 2 || start[1] != ':') {
    error = base::Quoted(base::ToUtf8(start)) + " does not begin with a drive letter";
    return false;
  }
  if (const uint32_t e = SetCurrentDirectory(start)) {
    error =
        base::Quoted(base::ToUtf8(start)) + " cannot be entered (code " + std::to_string(e) + ")";
    return false;
  }
  return true;
}

Options OptionsFrom(const Settings& settings) {
  Options options;
  options.drives = settings.drives;
  options.mutex_dir = settings.mutex_dir;
  options.start_dir = settings.start_dir;
  options.platform_id = settings.platform_id;
  return options;
}

// ---- Ports ---------------------------------------------------------------------------

const SpeakerPorts& Ports() {
  return PortState();
}

std::vector<std::string> FlushedFolders() {
  return FoldersSynced();
}

}  // namespace platform::posix

namespace platform {

bool InstallBackend(const Settings& settings, std::string& error) {
  ApplyFaults(FaultSettings{});
  if (!posix::Install(posix::OptionsFrom(settings), error)) {
    error = std::string(settings.start_dir.empty() ? "QUARTOL_START_DIR (not set): the default "
                                                   : "QUARTOL_START_DIR: ") +
            error;
    return false;
  }
  if (settings.faults) ApplyFaults(*settings.faults);
  return true;
}

}  // namespace platform
