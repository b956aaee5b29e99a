// The POSIX sandbox: a temporary folder with one sub-folder per drive and
// one for the mutexes; the mutex holder is the helper program
// platform_mutex_holder, started with posix_spawn.
#include "tests/platform/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/posix/posix_backend.h"
#include "platform/state.h"
#include "tests/emulator.h"

// Declared here so that StartMutexHolder can copy this process's environment for the child.
extern char** environ;

namespace platform_test {

namespace fs = std::filesystem;

namespace {

// Owns one running helper child: its pid, the write end of its stdin pipe, the read end of its
// stdout pipe, and the codes it reported on start.
class PosixMutexHolder : public Sandbox::MutexHolder {
 public:
  PosixMutexHolder(pid_t pid, int to_child, int from_child, std::vector<uint32_t> codes)
      : pid_(pid), to_child_(to_child), from_child_(from_child), codes_(std::move(codes)) {}
  // Destruction kills and reaps a child that is still running, so a holder dropped on any path
  // leaves no process or open pipe behind.
  ~PosixMutexHolder() override { Stop(true); }

  const std::vector<uint32_t>& Codes() const override { return codes_; }

  // Closing stdin asks the child to end; with kill it gets SIGKILL first. waitpid is retried while
  // interrupted by a signal, so the child is reaped before its output pipe is closed. pid_ becomes
  // -1, so later calls return at once.
  void Stop(bool kill) override {
    if (pid_ <= 0) return;
    if (kill) ::kill(pid_, SIGKILL);
    ::close(to_child_);  // end of input: the child ends
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(from_child_);
    pid_ = -1;
  }

 private:
  pid_t pid_;
  int to_child_;
  int from_child_;
  std::vector<uint32_t> codes_;
};

// Reads one line from fd (blocking; the child answers at once or dies).
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    const ssize_t r = ::read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

// ResetState runs first so no state from an earlier test carries over. On any failure error_ is
// set and the backend is not installed.
Sandbox::Sandbox(std::string_view letters) {
  platform::ResetState();
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quartol-platform-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, which is why it is given the string's own
  // buffer.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    error_ = "cannot make a temporary folder";
    return;
  }
  root_ = tmpl;
  mutex_dir_ = root_ + "/mutex";
  platform::posix::Options options;
  options.mutex_dir = mutex_dir_;
  options.write_through = false;  // the folder is thrown away; power cuts are simulated
  // Each letter gets its own folder mapped as that drive, e.g. letters "CD" map C: to root/drive-C
  // and D: to root/drive-D.
  for (char letter : letters) {
    const std::string folder = root_ + "/drive-" + letter;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      error_ = "cannot make " + folder;
      return;
    }
    options.drives[letter] = folder;
  }
  // The first letter becomes the starting directory, e.g. "C:\" for "CD".
  if (!letters.empty()) options.start_dir = std::string(1, letters[0]) + ":\\";
  std::string message;
  if (!platform::posix::Install(options, message)) error_ = message;
}

// The backend is removed and the state reset before the folder goes. TZ is restored only if
// UseCentralEuropeanTime saved it; a saved nullopt means TZ was unset and is unset again.
Sandbox::~Sandbox() {
  platform::SetBackend(nullptr);
  platform::ResetState();
  if (saved_tz_) {
    if (*saved_tz_)
      ::setenv("TZ", (*saved_tz_)->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Nothing to delete when mkdtemp failed.
  if (root_.empty()) return;
  // Read-only files and folders must not keep the sandbox alive.
  std::error_code ec;
  // Owner permissions are added to each entry first, since a 0444 folder cannot be entered or
  // emptied. An error stops the walk, but remove_all is still attempted.
  for (auto it = fs::recursive_directory_iterator(root_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

// ('D', "a/b") gives root/drive-D/a/b; an empty relative path gives the drive folder itself.
std::string Sandbox::HostPath(char drive, std::string_view utf8_relative) const {
  std::string p = root_ + "/drive-" + drive;
  if (!utf8_relative.empty()) p += "/" + std::string(utf8_relative);
  return p;
}

// An existing file is truncated; the result is false if opening or writing failed.
bool Sandbox::CreateHostFile(char drive, std::string_view utf8_relative, std::string_view content) {
  std::ofstream out(HostPath(drive, utf8_relative), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

// create_directories reports false when the folder already existed, so this does too.
bool Sandbox::CreateHostFolder(char drive, std::string_view utf8_relative) {
  std::error_code ec;
  return fs::create_directories(HostPath(drive, utf8_relative), ec) && !ec;
}

// Only direct entries, sorted for stable comparison; a missing folder yields an empty list because
// the error is swallowed.
std::vector<std::string> Sandbox::HostNames(char drive, std::string_view utf8_relative) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(HostPath(drive, utf8_relative), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Access and modification times are both set to the given second, with zero microseconds.
bool Sandbox::SetWriteTime(char drive, std::string_view utf8_relative, int64_t unix_seconds) {
  timeval times[2] = {};
  times[0].tv_sec = static_cast<time_t>(unix_seconds);
  times[1].tv_sec = static_cast<time_t>(unix_seconds);
  return ::utimes(HostPath(drive, utf8_relative).c_str(), times) == 0;
}

// TZ is saved only on the first call, so repeated calls keep the value from before the sandbox
// changed it.
bool Sandbox::UseCentralEuropeanTime() {
  if (!saved_tz_) {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
  }
  // The rule itself, so that no time-zone database is needed.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  return true;
}

// 0444 clears every write bit, the owner's included.
bool Sandbox::MakeReadOnly(char drive, std::string_view utf8_relative) {
  return ::chmod(HostPath(drive, utf8_relative).c_str(), 0444) == 0;
}

// The link stores the target's absolute host path, not a path relative to the link.
bool Sandbox::MakeSymbolicLink(char drive, std::string_view utf8_link,
                               std::string_view utf8_target) {
  return ::symlink(HostPath(drive, utf8_target).c_str(), HostPath(drive, utf8_link).c_str()) == 0;
}

bool Sandbox::MakeHardLink(char drive, std::string_view utf8_link, std::string_view utf8_target) {
  return ::link(HostPath(drive, utf8_target).c_str(), HostPath(drive, utf8_link).c_str()) == 0;
}

bool Sandbox::IsSymbolicLink(char drive, std::string_view utf8_relative) const {
  struct stat st {};
  return ::lstat(HostPath(drive, utf8_relative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// lstat gives the link's own count, not its target's; 0 when the entry is missing.
uint32_t Sandbox::LinkCount(char drive, std::string_view utf8_relative) const {
  struct stat st {};
  if (::lstat(HostPath(drive, utf8_relative).c_str(), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_nlink);
}

// False when nothing was removed, e.g. the folder was already gone.
bool Sandbox::RemoveDriveFolder(char drive) {
  std::error_code ec;
  return fs::remove_all(HostPath(drive, {}), ec) > 0 && !ec;
}

std::unique_ptr<Sandbox::MutexHolder> Sandbox::StartMutexHolder(
    const std::vector<std::string>& names, std::string& error) {
  int in_pipe[2];   // parent -> child stdin
  int out_pipe[2];  // child stdout -> parent
  // Close-on-exec keeps these ends out of any child; only the dup2 copies on 0 and 1 survive into
  // the helper.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    error = "pipe";
    return nullptr;
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    error = "pipe";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);

  std::vector<std::string> holder_args;
  // Each name passes through base::ToUtf8 before going on the command line.
  for (const auto& n : names) holder_args.push_back(base::ToUtf8(n));
  std::vector<std::string> args = quartol_test::CommandLine(QUARTOL_MUTEX_HOLDER, holder_args);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child's environment: ours, without drive settings, with our mutex folder.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // Every QUARTOL_ variable is dropped so the parent's drive settings do not reach the child;
    // the mutex folder is then added so both processes share it.
    if (v.rfind("QUARTOL_", 0) != 0) env.emplace_back(v);
  }
  env.push_back("QUARTOL_MUTEX_DIR=" + mutex_dir_);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn returns an error number rather than setting errno, hence strerror(rc).
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    error = std::string("cannot start ") + QUARTOL_MUTEX_HOLDER + ": " + std::strerror(rc);
    return nullptr;
  }
  // The child answers "ready CODE..." once it holds its mutexes.
  std::string line;
  // Blocks until the child's first line or its exit; for two names, "ready 0 0" gives codes {0,
  // 0}.
  const bool got = ReadLine(out_pipe[0], line);
  std::vector<uint32_t> codes;
  std::istringstream words(line);
  std::string word;
  bool ok = got && (words >> word) && word == "ready";
  uint32_t code = 0;
  while (ok && words >> code) codes.push_back(code);
  // A count differing from the number of names is a failure.
  ok = ok && codes.size() == names.size();
  // Built before the check so that on failure its destructor kills and reaps the child and closes
  // both pipe ends.
  auto holder = std::make_unique<PosixMutexHolder>(pid, in_pipe[1], out_pipe[0], codes);
  if (!ok) {
    error = "the mutex holder reported \"" + line + "\"";
    return nullptr;  // the holder's destructor ends the child
  }
  return holder;
}

}  // namespace platform_test
