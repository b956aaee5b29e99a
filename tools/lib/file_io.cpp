#include "tools/lib/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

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

std::optional<std::string> ReadFile(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    if (error) *error = Shown(path) + ": is a folder, not a file";
    return std::nullopt;
  }
  std::FILE* f = OpenFile(path, "rb");
  if (f == nullptr) {
    if (error) *error = Shown(path) + ": cannot open: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    out.append(buf, n);
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    if (error) *error = Shown(path) + ": read error";
    return std::nullopt;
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
