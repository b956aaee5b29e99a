// Starting the built program as a child process with its own environment,
// for tests that run it as a person's automation would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace setup_test {

// The build folder: from CTest's environment, else three levels above the
// test program (build/tests/<layer>/<program>).
std::filesystem::path BuildDir();
std::filesystem::path SetupProgram();

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end of the child's standard input
  int stderr_fd = -1;  // read end of the child's standard error
};

// Starts quartol-setup with the environment of this process minus every
// QUARTOL_ variable, plus env.
Child StartSetup(const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& args = {});

// Reads the child's standard error until it holds marker or ends.
std::string ReadUntil(Child& c, std::string_view marker);

struct Finished {
  int exit_code = -1;
  std::string err;
};
// Closes the child's input, reads the rest of its error output, waits for it.
Finished Wait(Child& c);

}  // namespace setup_test
