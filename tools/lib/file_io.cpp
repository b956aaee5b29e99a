/*
 * Reads and writes the files of the tools. Reading first checks that a name is a plain file, so
 * that a read neither waits on a pipe nor runs on without end, and it reads at most a given number
 * of bytes. Writing goes to a new temporary name in the target's folder and then through Create,
 * Write, Finish and PutInPlace, so a target is only ever replaced by a renamed complete file. The
 * OutputFile objects hold each temporary name until a rename or Discard clears it.
 * WriteFilesAtomic runs these steps for a list of files.
 */
#include "tools/lib/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tools {

namespace {

// Windows paths are wide strings, so the mode is widened to match _wfopen; elsewhere path.c_str()
// is already a narrow string.
std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(path.c_str(), wmode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace

std::string Shown(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

namespace {

// Why a file of this status is not a plain file, or "" when it is one.
std::string WhyNotPlain(const fs::file_status& st) {
  // fs::status follows symbolic links, so a link to a plain file counts as a plain file here.
  switch (st.type()) {
    case fs::file_type::regular:
      return "";
    case fs::file_type::directory:
      return "is a folder, not a plain file";
    case fs::file_type::fifo:
      return "is a pipe (FIFO), not a plain file";
    case fs::file_type::character:
    case fs::file_type::block:
      return "is a device, not a plain file";
    case fs::file_type::socket:
      return "is a socket, not a plain file";
    default:
      return "is not a plain file";
  }
}

std::string TooLarge(const fs::path& path, uint64_t size, uint64_t max) {
  return Shown(path) + ": has " + std::to_string(size) +
         " bytes or more; the format allows at most " + std::to_string(max);
}

// Opens a plain file for reading; nullptr (and a message in *error) when it
// cannot be opened or is no plain file. *size receives its size.
std::FILE* OpenPlainFile(const fs::path& path, std::string* error, uint64_t* size) {
  // Each failure leaves its message in *error when error is given and returns nullptr; callers
  // test only the returned pointer.
  auto fail = [&](std::string message) -> std::FILE* {
    if (error) *error = std::move(message);
    return nullptr;
  };
  // Look before opening: opening a FIFO for reading would wait for a writer,
  // and a device such as /dev/zero never ends.
  // (A name that cannot be looked at is left to the open, which says why.)
  if (std::string why = NotAPlainFile(path); !why.empty()) return fail(Shown(path) + ": " + why);
#ifdef _WIN32
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return fail(Shown(path) + ": cannot open: " + std::strerror(errno));
  std::error_code ec;
  *size = fs::file_size(path, ec);
#else
  // The name may have been replaced since the look: open without waiting and
  // look again at what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Shown(path) + ": cannot open: " + std::strerror(errno));
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return fail(Shown(path) + ": is not a plain file");
  }
  // From here on the FILE owns fd, so fclose closes it; it is closed by hand only on the failure
  // paths above and below.
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return fail(Shown(path) + ": cannot open: " + std::strerror(errno));
  }
  *size = static_cast<uint64_t>(opened.st_size);
#endif
  return f;
}

}  // namespace

std::string NotAPlainFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A name that cannot be examined or does not exist gives "", so the open that follows reports
  // the real reason.
  if (ec || st.type() == fs::file_type::not_found) return "";
  return WhyNotPlain(st);
}

std::optional<std::string> ReadFile(const fs::path& path, std::string* error, uint64_t max_bytes,
                                    ReadLonger longer, uint64_t* full_size) {
  auto fail = [&](std::string message) -> std::optional<std::string> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  uint64_t size = 0;
  // OpenPlainFile has already written its message to *error, so there is no fail() here.
  std::FILE* f = OpenPlainFile(path, error, &size);
  if (f == nullptr) return std::nullopt;
  if (full_size) *full_size = size;
  // Under kCut a file larger than max_bytes is still read, but only its first max_bytes bytes are
  // kept.
  if (size > max_bytes && longer == ReadLonger::kRefuse) {
    std::fclose(f);
    return fail(TooLarge(path, size, max_bytes));
  }
  // Never more than the format allows, even from a file that grows.
  std::string out;
  out.reserve(static_cast<size_t>(std::min(size, max_bytes)));
  char buf[65536];
  bool longer_than_max = false;
  for (;;) {
    const uint64_t room = max_bytes - out.size();
    // One byte past the room is asked for, to tell a file of exactly max_bytes from a longer one.
    // With max_bytes 10 and a 12-byte file: room 10, want 11, n 11 > 10, so 10 bytes are kept and
    // longer_than_max is set. A 10-byte file gives n 10 < want 11 and ends the loop normally.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, room + 1));
    const size_t n = std::fread(buf, 1, want, f);
    if (n > room) {
      out.append(buf, static_cast<size_t>(room));
      longer_than_max = true;
      break;
    }
    out.append(buf, n);
    // A short read is the end of the file or an error; ferror below tells which.
    if (n < want) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return fail(Shown(path) + ": read error");
  if (longer_than_max) {
    // The file grew past the limit after it was opened, so the message reports max_bytes + 1 as
    // the size.
    if (longer == ReadLonger::kRefuse) return fail(TooLarge(path, max_bytes + 1, max_bytes));
    // A file that grew after its size was taken still reports a size above the limit, so the
    // caller sees that it was cut.
    if (full_size && *full_size <= max_bytes) *full_size = max_bytes + 1;
  }
  return out;
}

bool InputFile::Open(const fs::path& path, std::string* error) {
  // Opening again first closes any file already held, so one InputFile can be reused.
  Close();
  path_ = path;
  size_ = 0;
  file_ = OpenPlainFile(path, error, &size_);
  return file_ != nullptr;
}

bool InputFile::Read(void* buffer, size_t n, size_t* got, std::string* error) {
  *got = 0;
  if (file_ == nullptr) {
    if (error) *error = Shown(path_) + ": not open";
    return false;
  }
  *got = std::fread(buffer, 1, n, file_);
  // A short count without an error is the end of the file and still succeeds, with *got telling
  // how much arrived.
  if (*got < n && std::ferror(file_) != 0) {
    if (error) *error = Shown(path_) + ": read error";
    return false;
  }
  return true;
}

void InputFile::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// The moved-from object gives up its FILE and its temporary name, so its destructor or a Discard
// cannot close the file or remove it. A vector<OutputFile> moves its elements when it grows.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(other.file_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
  other.file_ = nullptr;
  other.temporary_.clear();
}

bool OutputFile::Create(const fs::path& target, std::string* error) {
  target_ = target;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  for (int attempt = 0; attempt < 20; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
    // For target dir/a.dat the name is dir/.a.dat.tmp followed by eight hex digits, in the same
    // folder so the later rename stays on one file system.
    const fs::path tmp = folder / ("." + target.filename().string() + suffix);
    // "x": fail when the name exists, so an unrelated file is never overwritten.
    file_ = OpenFile(tmp, "wbx");
    if (file_ == nullptr) {
      // Only a name clash leads to another try with a new random suffix; any other error ends at
      // once.
      if (errno == EEXIST) continue;
      if (error) *error = Shown(target) + ": cannot create a file there: " + std::strerror(errno);
      return false;
    }
    temporary_ = tmp;
    return true;
  }
  if (error) *error = Shown(target) + ": cannot find a free temporary name";
  return false;
}

bool OutputFile::Write(std::string_view bytes, std::string* error) {
  if (file_ == nullptr ||
      (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())) {
    if (error) *error = Shown(target_) + ": write error (disk full?)";
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string* error) {
  // A null file_ means Create failed or Finish already ran, so ok is false and the fsync below is
  // skipped.
  bool ok = file_ != nullptr && std::fflush(file_) == 0;
#ifndef _WIN32
  // On the disk before the file can take the target's name.
  ok = ok && ::fsync(::fileno(file_)) == 0;
#endif
  if (file_ != nullptr && std::fclose(file_) != 0) ok = false;
  // The temporary file stays on disk after a failed Finish; the caller removes it with Discard.
  file_ = nullptr;
  if (!ok && error) *error = Shown(target_) + ": write error (disk full?)";
  return ok;
}

void OutputFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // After PutInPlace has renamed the file, temporary_ is empty, so a later Discard cannot remove
  // the target.
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
  temporary_.clear();
}

bool PutInPlace(std::vector<OutputFile>& files, std::string* error) {
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    fs::rename(files[i].temporary_, files[i].target_, ec);
    if (ec) {
      if (error) *error = Shown(files[i].target_) + ": cannot replace: " + ec.message();
      // Files before i already carry their new names; the one that failed and all after it lose
      // their temporaries, so no stray .tmp files remain.
      for (size_t k = i; k < files.size(); ++k) files[k].Discard();
      return false;
    }
    // Clearing the name marks the file as placed, so Discard on it does nothing.
    files[i].temporary_.clear();
  }
  return true;
}

bool WriteFilesAtomic(const std::vector<FileToWrite>& files, std::string* error) {
  std::vector<OutputFile> outputs;
  // Runs Discard on every output created so far, including the one that just failed, whose
  // temporary may be empty or half written.
  auto drop = [&outputs] {
    for (OutputFile& o : outputs) o.Discard();
  };
  for (const FileToWrite& f : files) {
    outputs.emplace_back();
    // The failing call has already put its message in *error. No target has been renamed yet, so
    // dropping everything leaves all targets untouched.
    if (!outputs.back().Create(f.path, error) || !outputs.back().Write(f.bytes, error) ||
        !outputs.back().Finish(error)) {
      drop();
      return false;
    }
  }
  return PutInPlace(outputs, error);
}

bool WriteFileAtomic(const fs::path& path, std::string_view bytes, std::string* error) {
  // Copies the bytes into a one-element list so both write paths share one set of steps.
  return WriteFilesAtomic({FileToWrite{path, std::string(bytes)}}, error);
}

}  // namespace tools
