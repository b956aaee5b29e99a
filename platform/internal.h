// What the parts of the platform layer share and nobody else sees: the
// layer's process-wide variables, kept together here, and the fault
// simulation that wraps the installed backend.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/faults.h"
#include "platform/process.h"

namespace platform::internal {

// A file written since its last flush, as a power cut would find it: what
// has reached the disk for certain, and the writes since, in order.
struct UnflushedFile {
  struct Write {
    uint64_t offset = 0;
    std::string bytes;
    bool truncate = false;  // the file cut at offset (bytes empty)
  };
  std::string durable;
  std::vector<Write> writes;
};

// A change of a folder's entries in a rename batch whose folders were not
// flushed yet, for a power cut that undoes it: a rename (from, to, and the
// file it replaced, if any, as that file was), a removal (the file at from,
// as it was) or a new folder (at from).
struct DeferredChange {
  enum Kind { kRename, kRemoval, kFolder } kind = kRename;
  std::string from;
  std::string to;
  bool replaced = false;
  std::string replaced_content;
};

// Every variable ResetState puts back, with its start value.
struct Variables {
  std::string current_dir = "C:\\";  // always "X:\..." (absolute)
  uint32_t io_result = 0;            // the pending I/O result
  uint32_t error_mode = 0;

  std::array<DriveFaults, 26> faults;  // index 0 = drive A
  uint64_t nth_countdown = 0;          // operations until the armed fault; 0 = none
  uint32_t nth_code = 0;
  bool nth_fired = false;
  std::string nth_struck;  // the operation it struck: "close C:\...", "write C:\..."

  uint64_t operations = 0;       // counted file operations so far
  uint64_t crash_countdown = 0;  // operations until the process ends; 0 = none
  bool power_loss = false;       // the crash is a power cut
  uint64_t power_loss_seed = 0;
  bool crash_fired = false;      // the process has ended: nothing reaches the disk any more
  bool uncounted_close = false;  // a close on the way out of a scope, not counted
  // Files written since their last flush, by upper-cased absolute path;
  // kept only while a power cut is armed.
  std::map<std::string, std::shared_ptr<UnflushedFile>> unflushed;
  // A rename batch is open (RenameBatch), and its changes of folders so far
  // (renames, removals, new folders), in order; kept only while a power cut
  // is armed.
  bool folder_flushes_deferred = false;
  std::vector<DeferredChange> deferred_changes;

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

// The error of any access to the drive of an absolute path: no such drive
// (3) or what the backend says of its readiness (21 for a simulated drive
// without a medium).
uint32_t DriveError(const std::string& absolute);

// Closes a handle without counting the close as a file operation: for the
// closes a destructor or a reopening makes, which report no failure.
void CloseUncounted(FileHandle& handle);

// The fault simulation around a real backend (faults.cpp).
std::unique_ptr<Backend> WrapInFaults(std::unique_ptr<Backend> real);

}  // namespace platform::internal
