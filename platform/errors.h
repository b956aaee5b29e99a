// The error codes of the platform layer and the pending I/O result.
//
// Every function that can fail returns a Windows error code (0 = success):
//   2 file not found, 3 path not found, 5 access denied, 15 invalid drive,
//   18 no more files, 19 write-protected, 21 not ready, 32 sharing violation,
//   80 file exists, 112 disk full, 183 already exists.
// The typed-file layer adds the runtime's own codes 100 (read past end),
// 101 (disk write error), 103 (file not open).
#pragma once

#include <cstdint>

namespace platform {

// Windows error codes used by the program.
enum : uint32_t {
  kOk = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrInvalidDrive = 15,
  kErrNotSameDevice = 17,
  kErrNoMoreFiles = 18,
  kErrWriteProtect = 19,
  kErrNotReady = 21,
  kErrCrc = 23,
  kErrSharingViolation = 32,
  kErrFileExists = 80,
  kErrDiskFull = 112,
  kErrAlreadyExists = 183,
  // Runtime codes of the typed-file layer.
  kIoReadPastEnd = 100,
  kIoDiskWriteError = 101,
  kIoFileNotOpen = 103,
};

// The pending I/O result: set by a failing operation (of a typed file, or
// ChDir), read and cleared by IoResult. A successful operation leaves it as
// it is.
uint32_t IoResult();
uint32_t PeekIoResult();  // without clearing (for tests and the transcript)
void SetIoResult(uint32_t code);
// Drops the pending I/O result on purpose: the failure of an operation whose
// outcome is judged otherwise (a folder that may exist already, a size that
// falls back to zero) or left from before, so that it is not taken for the
// next operation's.
void DiscardIoResult();

}  // namespace platform
