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

// Why path is not a plain file, or "" when it is one (symbolic links followed).
std::string NotAPlainFile(const fs::file_status& st) {
  switch (st.type()) {
    case fs::file_type::regular:
      return "";
    case fs::file_type::directory:
      return "is a folder, not a file";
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

}  // namespace

std::optional<std::string> ReadFile(const fs::path& path, std::string* error, uint64_t max_bytes,
                                    ReadLonger longer, uint64_t* full_size) {
  auto fail = [&](std::string message) -> std::optional<std::string> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  // Look before opening: opening a FIFO for reading would wait for a writer,
  // and a device such as /dev/zero never ends.
  // (A name that cannot be looked at is left to the open, which says why.)
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!ec && st.type() != fs::file_type::not_found) {
    if (std::string why = NotAPlainFile(st); !why.empty()) return fail(Shown(path) + ": " + why);
  }
#ifdef _WIN32
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) return fail(Shown(path) + ": cannot open: " + std::strerror(errno));
  const uint64_t size = fs::file_size(path, ec);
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
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return fail(Shown(path) + ": cannot open: " + std::strerror(errno));
  }
  const uint64_t size = static_cast<uint64_t>(opened.st_size);
#endif
  if (full_size) *full_size = size;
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
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf, room + 1));
    const size_t n = std::fread(buf, 1, want, f);
    if (n > room) {
      out.append(buf, static_cast<size_t>(room));
      longer_than_max = true;
      break;
    }
    out.append(buf, n);
    if (n < want) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return fail(Shown(path) + ": read error");
  if (longer_than_max) {
    if (longer == ReadLonger::kRefuse) return fail(TooLarge(path, max_bytes + 1, max_bytes));
    if (full_size && *full_size <= max_bytes) *full_size = max_bytes + 1;
  }
  return out;
}

namespace {

// Creates a new temporary file beside target and writes bytes into it.
// Returns the temporary path, or nullopt with *error set (nothing left behind).
std::optional<fs::path> WriteTemporary(const fs::path& target, std::string_view bytes,
                                       std::string* error) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  for (int attempt = 0; attempt < 20; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(rd()));
    fs::path tmp = folder / ("." + target.filename().string() + suffix);
    // "x": fail when the name exists, so an unrelated file is never overwritten.
    std::FILE* f = OpenFile(tmp, "wbx");
    if (f == nullptr) {
      if (errno == EEXIST) continue;
      if (error) *error = Shown(target) + ": cannot create a file there: " + std::strerror(errno);
      return std::nullopt;
    }
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    const bool write_failed = written != bytes.size() || std::fflush(f) != 0;
    const bool close_failed = std::fclose(f) != 0;
    if (write_failed || close_failed) {
      std::error_code ec;
      fs::remove(tmp, ec);
      if (error) *error = Shown(target) + ": write error (disk full?)";
      return std::nullopt;
    }
    return tmp;
  }
  if (error) *error = Shown(target) + ": cannot find a free temporary name";
  return std::nullopt;
}

}  // namespace

bool WriteFilesAtomic(const std::vector<FileToWrite>& files, std::string* error) {
  std::vector<fs::path> temps;
  auto drop_temps = [&temps](size_t from) {
    for (size_t i = from; i < temps.size(); ++i) {
      std::error_code ec;
      fs::remove(temps[i], ec);
    }
  };
  for (const FileToWrite& f : files) {
    std::optional<fs::path> tmp = WriteTemporary(f.path, f.bytes, error);
    if (!tmp) {
      drop_temps(0);
      return false;
    }
    temps.push_back(*tmp);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    fs::rename(temps[i], files[i].path, ec);
    if (ec) {
      if (error) *error = Shown(files[i].path) + ": cannot replace: " + ec.message();
      drop_temps(i);
      return false;
    }
  }
  return true;
}

bool WriteFileAtomic(const fs::path& path, std::string_view bytes, std::string* error) {
  return WriteFilesAtomic({FileToWrite{path, std::string(bytes)}}, error);
}

}  // namespace tools
