// What the parts of the platform layer share and nobody else sees: the
// layer's process-wide variables, kept together here, and the fault checks
// that every operation makes before it reaches the backend.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::internal {

// Every variable ResetState puts back, with its start value.
struct Variables {
  std::string current_dir = "C:\\";  // always "X:\..." (absolute)
  uint32_t io_result = 0;            // the pending I/O result
  uint32_t error_mode = 0;

  std::array<DriveFaults, 26> faults;  // index 0 = drive A
  uint64_t nth_countdown = 0;          // operations until the armed fault; 0 = none
  uint32_t nth_code = 0;
  bool nth_fired = false;

  std::vector<std::function<void()>> halt_routines;
  bool intercept_exit = false;
  bool virtual_clock = false;
  uint32_t virtual_ticks = 0;
  uint32_t platform_override = 0;
  SpeakerPorts ports;
};

// The layer's state: the variables above, plus what is set up from outside
// and stays over a reset.
struct State : Variables {
  std::unique_ptr<Backend> backend;
  std::vector<Observer*> observers;
};

State& S();

// Sets the pending I/O result when code is not 0.
void Fail(uint32_t code);

// ---- Fault checks (faults.cpp) ------------------------------------------------

// Counts one file operation; returns the armed code when it is the one.
uint32_t CountOperation();
// The simulated faults of the drive of an absolute path (nullptr: none).
DriveFaults* FaultsFor(const std::string& absolute);
// Is absolute one of the paths of the list (paths on that drive)?
bool ListedPath(const std::vector<std::string>& list, const std::string& absolute);
// The fault of any change on the drive: not ready or write-protected.
uint32_t ChangeFault(const std::string& absolute);
// The error of any access to the drive: simulated not ready, no such drive
// (3) or what the backend says of its readiness.
uint32_t DriveError(const std::string& absolute);
// Opens a file through the backend, with the drive's faults in front.
uint32_t OpenWithFaults(const std::string& absolute, OpenMode mode,
                        std::unique_ptr<FileHandle>& out);

}  // namespace platform::internal
