/*
 * Starts the built setup program as a child process with piped standard input and standard error,
 * and lets a test read that error output up to a marker and then collect the exit. StartSetup
 * builds the environment and argument vectors, connects the pipe ends through posix_spawn file
 * actions and returns a Child that holds the parent's ends. ReadUntil reads from the error end.
 * Wait closes the input, drains the error output and reaps the process, so it is the last call on
 * a Child.
 */
#include "tests/setup/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/emulator.h"

extern char** environ;

namespace setup_test {

namespace fs = std::filesystem;

fs::path BuildDir() {
  const char* b = std::getenv("QUARTOL_BUILD_DIR");
  if (b != nullptr && *b != '\0') return fs::path(b);
  // /proc/self/exe resolves to this test binary. Three parent_path steps turn /b/tests/setup/prog
  // into /b.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
}

fs::path SetupProgram() {
  return BuildDir() / "app" / "quartol-setup";
}

Child StartSetup(const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    // The program's own settings and what env sets come only from env.
    if (s.rfind("QUARTOL_", 0) != 0 && env.count(s.substr(0, s.find('='))) == 0)
      env_strings.push_back(s);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The char pointers point into env_strings and arg_strings, which stay unchanged until
  // posix_spawn has used them.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = quartol_test::CommandLine(SetupProgram().string(), args);
  std::vector<char*> argv;
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's ends out of the child. The dup2 file actions give the child fresh
  // descriptors 0 and 2, which do not carry close-on-exec.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  Child c;
  // posix_spawn runs the path in the first argument as given, with no PATH search.
  const int rc = posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends at once. Otherwise the error pipe would never reach end of
  // file, because the parent would still hold its write end.
  close(in_pipe[0]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + arg_strings[0]);
  }
  c.stdin_fd = in_pipe[1];
  c.stderr_fd = err_pipe[0];
  return c;
}

std::string ReadUntil(Child& c, std::string_view marker) {
  std::string got;
  char buf[4096];
  // An empty marker reads to end of stream. Reading stops on end of file or error (n <= 0), and
  // whatever arrived so far is returned, including bytes after the marker.
  while (marker.empty() || got.find(marker) == std::string::npos) {
    const ssize_t n = read(c.stderr_fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

Finished Wait(Child& c) {
  // Closing the input first lets a child that reads it finish. Draining the error output before
  // waitpid keeps a child blocked on a full pipe from never exiting.
  if (c.stdin_fd >= 0) {
    close(c.stdin_fd);
    c.stdin_fd = -1;
  }
  Finished f;
  f.err = ReadUntil(c, "");
  close(c.stderr_fd);
  c.stderr_fd = -1;
  int status = 0;
  waitpid(c.pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, for example 137 for signal 9.
  f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

}  // namespace setup_test
