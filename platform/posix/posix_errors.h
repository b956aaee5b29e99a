// Windows codes of the POSIX backend: those it gives besides the ones of
// platform/errors.h, and errno as the code Windows gives for the same failure.
#pragma once

#include <cstdint>

namespace platform::posix {

// Windows codes this backend produces besides those of platform/errors.h.
inline constexpr uint32_t kErrTooManyOpenFiles = 4;
inline constexpr uint32_t kErrNotEnoughMemory = 8;
inline constexpr uint32_t kErrInvalidParameter = 87;
inline constexpr uint32_t kErrInvalidName = 123;
inline constexpr uint32_t kErrNegativeSeek = 131;
inline constexpr uint32_t kErrDirNotEmpty = 145;
inline constexpr uint32_t kErrFilenameTooLong = 206;
inline constexpr uint32_t kErrDirectoryName = 267;  // "the directory name is invalid"
inline constexpr uint32_t kErrIoDevice = 1117;
inline constexpr uint32_t kErrCantResolveFilename = 1921;

// errno of a failed host call as the code Windows gives for the same failure.
//
//   errno                         Windows code
//   ENOENT                        2 file not found (parent folder exists)
//                                 3 path not found (parent folder missing)
//   ENOTDIR                       3 path not found (a part of the path is a file)
//   EACCES EPERM EISDIR EBADF     5 access denied
//   EROFS                         19 write-protected
//   ENXIO ENODEV ENOMEDIUM        21 not ready
//   EBUSY ETXTBSY                 32 sharing violation
//   EEXIST                        80 file exists
//   ENOSPC EDQUOT EFBIG           112 disk full
//   ENOTEMPTY                     145 folder not empty
//   ENAMETOOLONG                  206 name too long
//   EMFILE ENFILE                 4 too many open files
//   ENOMEM                        8 not enough memory
//   EINVAL                        87 invalid parameter
//   EIO                           1117 I/O device error
//   ELOOP                         1921 name cannot be resolved
//   anything else                 5 access denied
uint32_t FromErrno(int err, bool parent_exists = true);

}  // namespace platform::posix
