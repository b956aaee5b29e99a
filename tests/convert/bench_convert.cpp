// convert_bench: converts the data folder FOLDER/DIVEVAVOR/ZELM in place
// (drive C mapped to FOLDER) and prints the seconds the conversion took.
// Used by scripts/bench.sh; not a test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "convert/state.h"
#include "convert/umsetzrout.h"
#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/posix/posix_backend.h"
#include "runtime/global.h"

// Anything but exactly one argument is a misuse: "--help" prints the usage to stdout and exits 0,
// and a missing FOLDER prints it to stderr and exits 2.
int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout,
                 "usage: convert_bench FOLDER [--per-account]\n"
                 "Converts FOLDER/DIVEVAVOR/ZELM in place and prints the seconds taken.\n");
    return argc < 2 ? 2 : 0;
  }
  platform::posix::Options options;
  // With drive C mapped onto FOLDER, entering "C:\" puts the conversion's data folder at
  // FOLDER/DIVEVAVOR/ZELM.
  options.drives['C'] = argv[1];
  platform::SetBackend(platform::posix::MakeBackend(options));
  if (platform::SetCurrentDirectory("C:\\") != 0) {
    std::fprintf(stderr, "convert_bench: cannot enter %s\n", argv[1]);
    return 1;
  }
  convert::ResetState();
  // Only a second argument of exactly "--per-account" selects a walk per account; any other second
  // argument leaves one pass.
  convert::Conversion.OnePass = !(argc > 2 && std::strcmp(argv[2], "--per-account") == 0);
  // The clock covers RunConversion alone, not the backend setup or the printing.
  const auto start = std::chrono::steady_clock::now();
  convert::RunConversion(nullptr);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // A failed conversion prints no time and exits 1, the same code as a folder that cannot be
  // entered.
  if (runtime::G.OperationOk != 1) {
    std::fprintf(stderr, "convert_bench: the conversion failed\n");
    return 1;
  }
  // Six decimals of seconds; a run of a quarter second prints 0.250000.
  std::printf("%.6f\n", took.count());
  return 0;
}
