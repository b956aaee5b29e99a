// Read-ahead and write-behind for the backends' files.
//
// A file read front to back is read from the system in large runs and a
// file written front to back is handed to the system in large runs, so that
// a copy of 16 KiB blocks or of 64-byte records costs a system call per run,
// not per block. Callers cannot tell:
//
// - Reads. Only a read that begins where the previous one ended reads
//   ahead (4 KiB at first, doubling up to kRun); any other read goes to the
//   system as asked, but that the first of them reads a file of at most
//   64 KiB whole. (A walk over the headers of blocks, which skips each
//   block's bytes, costs less with a call per header than with every byte
//   copied in runs; a small file of records read and written in no order
//   costs one call for its reads.) A write that goes to the system at once
//   (see Writes) is copied into what was read ahead of its bytes. A run cut
//   short by a read error keeps the bytes before the fault and the error is
//   met again, by a read of its own, when the caller gets there: it is
//   reported at the record where it lies, with the system's code. A run
//   that fails at its first byte is retried as the caller asked, so a fault
//   beyond the caller's bytes is never reported early.
// - Writes. Only a file created by the handle is written behind, and only
//   a write that begins where the previous one ended; a file that was there
//   gets every write at once, where others may read it. Bytes are kept back
//   only once room for them is set aside on the
//   disk (Reserve: fallocate without a change of length, the file's
//   allocation size on Windows), so that the later write to the system
//   cannot find the disk full. A write that finds no room is handed to the
//   system at once, after everything kept back, as without the buffer: it
//   gets the system's code and count (a full disk: the bytes that fit, 112).
//   A file system that cannot set room aside gets every write at once. Each
//   full run handed to the system is started on its way to the disk
//   (StartWriteOut), so that the disk writes while the program goes on and
//   the flush before the file takes its name has little left to wait for;
//   only the flush promises anything. What
//   is kept back reaches the system before every other operation on the
//   file (read, size, truncate, flush, close), before the backend opens,
//   renames, deletes or lists anything, and when the handle goes. A write of
//   it that still fails (a failing device) is reported by the next
//   operation on the file, as the system reports a deferred write error at
//   close.
// - A file open more than once in this process is not buffered (what one
//   handle writes the other reads at once).
//
// Below the buffers sits a test seam (HostFaults) that plays a read error
// at a byte and a disk that ends at a byte, as the system would report them,
// and counts the system calls, for the tests of the buffered files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "platform/errors.h"

namespace platform::internal {

// A backend's open file: positioned transfers on the system's handle.
class RawFile {
 public:
  virtual ~RawFile() = default;
  virtual bool IsOpen() const = 0;
  // The code of any operation on a closed handle.
  virtual uint32_t NotOpenCode() const = 0;
  // Moves up to n bytes at pos; count: bytes moved, also when an error ends
  // the transfer (the system's code then).
  virtual uint32_t ReadAt(uint64_t pos, void* buf, uint32_t n, uint32_t& count) = 0;
  virtual uint32_t WriteAt(uint64_t pos, const void* buf, uint32_t n, uint32_t& count) = 0;
  // Sets aside room on the disk for the bytes up to end without changing
  // the file's length: 0, kNoReserve when this file system cannot, or the
  // system's code (a full disk).
  virtual uint32_t Reserve(uint64_t pos, uint64_t end) = 0;
  // Gives back room set aside beyond size, the file's length.
  virtual void Unreserve(uint64_t size) = 0;
  virtual uint32_t Size(uint64_t& size) = 0;
  virtual uint32_t Truncate(uint64_t size) = 0;
  virtual uint32_t Sync() = 0;
  // Starts writing the bytes in [pos, end) to the disk without waiting for
  // them (a hint: nothing is reported, nothing promised; Sync does that).
  virtual void StartWriteOut(uint64_t /*pos*/, uint64_t /*end*/) {}
  virtual uint32_t Close() = 0;
};

// Reserve's answer when the file system cannot set room aside.
inline constexpr uint32_t kNoReserve = 0xFFFFFFFFu;

// Who a file is, to find a second handle on it: device and file number.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool known = false;
};

// The system's file behind the layer's handle, with the buffers.
std::unique_ptr<FileHandle> MakeBufferedFile(std::unique_ptr<RawFile> raw, FileId id,
                                             OpenMode mode);

// Hands what every open file keeps back to the system (the backends call it
// before they open, rename, delete or list anything).
void WriteBehindAll();

// The largest run read ahead or kept back (below 1 MiB: no buffer of the
// layer is as large as the largest allocation a run of the program may make).
inline constexpr uint32_t kRun = 512u << 10;

// ---- Test seam ---------------------------------------------------------------------

// Faults and counts of the system calls beneath the buffers, for every file
// of the process. Tests only; nothing is armed in a program.
struct HostFaults {
  // A read of the byte at this offset fails with read_error_code (the bytes
  // before it are read and counted, as the system reports a bad sector).
  std::optional<uint64_t> read_error_at;
  uint32_t read_error_code = kErrCrc;
  // The disk ends here: no file takes a byte at or beyond it (a write takes
  // what fits and fails with 112, room cannot be set aside).
  std::optional<uint64_t> disk_end;
  // A file system that cannot set room aside.
  bool no_reserve = false;
  // System calls made.
  uint64_t reads = 0;
  uint64_t writes = 0;
  uint64_t reserves = 0;
  uint64_t cannot_reserve = 0;  // answers of a file system that cannot set room aside
  uint64_t unreserves = 0;      // room set aside beyond the file's end given back at close
  // Write-outs started, and the bytes up to which they reach in the file
  // last written behind.
  uint64_t write_outs = 0;
  uint64_t written_out_to = 0;
};
// Arms the seam (nullptr: off).
void SetHostFaults(HostFaults* faults);

}  // namespace platform::internal
