#include "platform/posix/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/posix_errors.h"

namespace platform::posix {

namespace {

// The system's file beneath the buffers (platform/buffered_file.h):
// positioned reads and writes, so that the buffers need no seek.
class PosixFile final : public internal::RawFile {
 public:
  PosixFile(int fd, bool write_through) : fd_(fd), write_through_(write_through) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool IsOpen() const override { return fd_ >= 0; }
  uint32_t NotOpenCode() const override { return kErrAccessDenied; }

  uint32_t ReadAt(uint64_t pos, void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    auto* p = static_cast<char*>(buf);
    while (count < n) {
      const ssize_t r = ::pread(fd_, p + count, n - count, static_cast<off_t>(pos + count));
      if (r < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno);
      }
      if (r == 0) break;
      count += static_cast<uint32_t>(r);
    }
    return 0;
  }

  uint32_t WriteAt(uint64_t pos, const void* buf, uint32_t n, uint32_t& count) override {
    count = 0;
    const auto* p = static_cast<const char*>(buf);
    while (count < n) {
      const ssize_t r = ::pwrite(fd_, p + count, n - count, static_cast<off_t>(pos + count));
      if (r < 0) {
        if (errno == EINTR) continue;
        return FromErrno(errno);
      }
      if (r == 0) return kErrDiskFull;  // nothing went through and no error: a full medium
      count += static_cast<uint32_t>(r);
    }
    return 0;
  }

  uint32_t Reserve(uint64_t pos, uint64_t end) override {
#ifdef __linux__
    if (end <= pos) return 0;
    int r;
    do {
      r = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(pos),
                      static_cast<off_t>(end - pos));
    } while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return internal::kNoReserve;
    return FromErrno(errno);
#else
    (void)pos;
    (void)end;
    return internal::kNoReserve;
#endif
  }

  void Unreserve(uint64_t size) override {
    // Cutting the file at its own length gives back the room set aside
    // beyond it.
    int r;
    do {
      r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
  }

  uint32_t Size(uint64_t& size) override {
    size = 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return FromErrno(errno);
    size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  uint32_t Truncate(uint64_t size) override {
    int r;
    do {
      r = ::ftruncate(fd_, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    // ftruncate on a descriptor opened for reading only fails with EINVAL.
    if (r != 0) return errno == EINVAL ? kErrAccessDenied : FromErrno(errno);
    return 0;
  }

  uint32_t Sync() override {
    if (!write_through_) return 0;
    int r;
    do {
      r = ::fsync(fd_);
    } while (r != 0 && errno == EINTR);
    // A file system without fsync (EINVAL) keeps nothing back to flush.
    if (r != 0 && errno != EINVAL) return FromErrno(errno);
    return 0;
  }

  void StartWriteOut(uint64_t pos, uint64_t end) override {
#ifdef __linux__
    // Only where the files are written through to the disk at all.
    if (!write_through_ || end <= pos) return;
    (void)::sync_file_range(fd_, static_cast<off_t>(pos), static_cast<off_t>(end - pos),
                            SYNC_FILE_RANGE_WRITE);
#else
    (void)pos;
    (void)end;
#endif
  }

  uint32_t Close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone even when close reports an error (Linux); a
    // deferred write error still reaches the caller.
    if (::close(fd) != 0 && errno != EINTR) return FromErrno(errno);
    return 0;
  }

 private:
  int fd_;
  bool write_through_;
};

}  // namespace

std::unique_ptr<internal::RawFile> MakePosixFile(int fd, bool write_through) {
  return std::make_unique<PosixFile>(fd, write_through);
}

std::string FolderOf(const std::string& host) {
  const size_t cut = host.rfind('/');
  return cut == std::string::npos ? "." : cut == 0 ? "/" : host.substr(0, cut);
}

namespace {
std::vector<std::string>& Synced() {
  static std::vector<std::string> folders;
  return folders;
}
}  // namespace

std::vector<std::string> FoldersSynced() {
  return Synced();
}

void SyncFolder(const std::string& folder) {
  // The latest ones only: a long run flushes folders many thousand times.
  std::vector<std::string>& synced = Synced();
  if (synced.size() >= 4096) synced.erase(synced.begin(), synced.begin() + 2048);
  synced.push_back(folder);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace platform::posix
