// bench_measure: runs a command once and prints what it cost: wall-clock
// seconds, CPU seconds (user + system) and the peak resident memory in KiB,
// as "WALL CPU MAXRSS" on one line. Used by scripts/bench.sh; not a test.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

const char kHelp[] =
    "usage: bench_measure [--out FILE] [--quiet] -- COMMAND [ARGS...]\n"
    "Runs COMMAND once and prints \"WALL CPU MAXRSS\": seconds elapsed, CPU\n"
    "seconds of the command (user + system) and its peak resident memory in KiB.\n"
    "  --out FILE  standard output of COMMAND goes to FILE (e.g. /dev/null)\n"
    "  --quiet     standard output and error of COMMAND go to /dev/null\n"
    "Exit codes: 0 measured, 1 the command failed or could not start, 2 wrong usage.\n";

// Turns a rusage time into seconds: 2 s and 500000 µs give 2.5.
double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Opens or truncates the file and duplicates it onto fd; the first descriptor is closed either
// way, since after dup2 fd alone keeps the file open.
bool Redirect(const char* path, int fd) {
  const int f = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (f < 0) return false;
  const bool ok = dup2(f, fd) >= 0;
  close(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  bool quiet = false;
  int i = 1;
  // Options end at "--"; "--out" as the last argument matches no branch and is reported as
  // unknown. Afterwards i is the command's index.
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else {
      std::fprintf(stderr, "bench_measure: unknown argument \"%s\" (see --help)\n", argv[i]);
      return 2;
    }
  }
  // Without "--" the loop runs to argc and ends here, as does a "--" with nothing after it.
  if (i >= argc) {
    std::fprintf(stderr, "bench_measure: no command (see --help)\n");
    return 2;
  }
  // Timing starts before fork, so the wall time includes starting the process.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::fprintf(stderr, "bench_measure: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    // With both options, quiet first sends stdout to /dev/null and then --out sends it to FILE.
    // _exit skips flushing the stdio buffers copied from the parent.
    if ((quiet &&
         !(Redirect("/dev/null", STDOUT_FILENO) && Redirect("/dev/null", STDERR_FILENO))) ||
        (out != nullptr && !Redirect(out, STDOUT_FILENO))) {
      std::fprintf(stderr, "bench_measure: cannot redirect the output\n");
      _exit(127);
    }
    // argv ends with a null pointer, so argv + i is a complete argument list starting with the
    // command.
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns the resource use of this child alone; on Linux ru_maxrss is in KiB.
  if (wait4(pid, &status, 0, &usage) < 0) {
    std::fprintf(stderr, "bench_measure: wait: %s\n", std::strerror(errno));
    return 1;
  }
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  // A signal or a nonzero exit, the child's 127 included, is reported with the raw wait status
  // rather than the exit code, and nothing is printed to stdout.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_measure: %s failed (status %d)\n", argv[i], status);
    return 1;
  }
  std::printf("%.6f %.6f %ld\n", wall.count(), Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
              usage.ru_maxrss);
  return 0;
}
