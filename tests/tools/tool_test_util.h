// Helpers for the tools' tests: a temporary folder, whole-file reads and
// writes, and running a built tool with its output captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emulator.h"

namespace tools_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("quartol-tools-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
  }

 private:
  fs::path path_;
};

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Every regular file under root, as relative path -> content.
inline std::vector<std::pair<std::string, std::string>> Tree(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out.emplace_back(fs::relative(e.path(), root).string(), ReadAll(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// Names of everything in a folder (not recursive), sorted.
inline std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string BuildDir() {
  const char* d = std::getenv("QUARTOL_BUILD_DIR");
  return d ? d : "";
}

// The path of a built tool, or empty when the build folder is unknown.
inline std::string ToolPath(const std::string& stem) {
  const std::string dir = BuildDir();
  if (dir.empty()) return "";
  const fs::path p = fs::path(dir) / "tools" / ("quartol-" + stem);
  return fs::exists(p) ? p.string() : "";
}

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs a tool with arguments (no shell interpretation of the arguments),
// with the environment of the test and the settings NAME=value of env.
inline RunResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
  TempDir io;
  std::string cmd;
  for (const std::string& setting : env) {
    const size_t eq = setting.find('=');
    cmd += setting.substr(0, eq) + "=" + Quote(setting.substr(eq + 1)) + " ";
  }
  for (const std::string& word : quartol_test::CommandLine(tool, args)) cmd += Quote(word) + " ";
  cmd += ">" + Quote((io.path() / "out").string()) + " 2>" + Quote((io.path() / "err").string());
  const int status = std::system(cmd.c_str());
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(io.path() / "out");
  r.err = ReadAll(io.path() / "err");
  return r;
}

// Runs a tool like RunTool while a FIFO lies among its inputs, without any
// chance of hanging: until the tool has ended, the FIFO is opened for
// writing and closed again and again (never waiting), so a tool that did
// open it would see a writer come and go and read an empty file instead of
// waiting for ever.
inline RunResult RunToolBesideFifo(const std::string& tool, const std::vector<std::string>& args,
                                   const fs::path& fifo) {
  TempDir io;
  const std::string out = (io.path() / "out").string();
  const std::string err = (io.path() / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = quartol_test::CommandLine(tool, args);
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult r;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    sched_yield();
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

}  // namespace tools_test
