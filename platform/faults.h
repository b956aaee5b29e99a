// The fault simulation as the program takes it from its settings: what a
// real PC can do to the program, set per drive, an operation that fails, a
// crash or a power cut, read from the environment variable QUARTOL_FAULTS
// (docs/automation.md) and put in place at start-up. The simulation itself
// is the backend in front of the real one (platform/faults.cpp); tests arm
// it directly through platform/test_hooks.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The faults of one drive.
struct DriveFaults {
  bool not_ready = false;               // every access: 21
  bool write_protected = false;         // every change: 19
  std::optional<uint64_t> free_space;   // reported free bytes; writes use it up
  std::vector<std::string> in_use;      // paths opened elsewhere: 32
  std::optional<uint64_t> full_after;   // bytes that still fit; then short writes
  std::vector<std::string> read_error;  // paths whose reads fail: 23
};

// Every simulated fault at once, as a QUARTOL_FAULTS text describes them.
struct FaultSettings {
  std::array<DriveFaults, 26> drives;  // index 0 = drive A
  uint64_t nth_operation = 0;          // the nth counted operation fails; 0: none armed
  uint32_t nth_code = 0;
  uint64_t crash_operation = 0;  // the process ends at this counted operation; 0: none armed
  bool power_loss = false;
  uint64_t power_loss_seed = 0;
};
// A QUARTOL_FAULTS text read: the faults, or what is wrong with the text.
struct ParsedFaults {
  std::optional<FaultSettings> faults;  // set when the text is well-formed
  std::string error;                    // else one line saying what is wrong
};
ParsedFaults ParseFaults(std::string_view setting);
// Replaces every simulated fault (and the armed operation fault) by these.
void ApplyFaults(const FaultSettings& faults);

// The exit code of a process ended by a simulated crash or power cut.
inline constexpr uint32_t kCrashExitCode = 137;
// Did the armed crash (or power cut) strike? After it nothing reaches the
// disk any more: what still wants to write (the installation log) leaves it.
bool CrashFired();

}  // namespace platform
