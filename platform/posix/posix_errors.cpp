/*
 * Translates the errno of a failed host call into the Windows error code the program expects, so
 * the POSIX backend reports failures in the program's own terms.
 */
#include "platform/posix/posix_errors.h"

#include <cerrno>

#include "platform/errors.h"

namespace platform::posix {

uint32_t FromErrno(int err, bool parent_exists) {
  switch (err) {
    // Zero errno means no failure and gives 0, the same success value the backend's file calls
    // return.
    case 0:
      return 0;
    case ENOENT:
      // Only ENOENT depends on the caller: with parent_exists false, a missing folder along the
      // way turns file not found into path not found.
      return parent_exists ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
      return kErrAccessDenied;
    case EROFS:
      return kErrWriteProtect;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return kErrNotReady;
    case EBUSY:
    case ETXTBSY:
      return kErrSharingViolation;
    case EEXIST:
      return kErrFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case ENOTEMPTY:
      return kErrDirNotEmpty;
    case ENAMETOOLONG:
      return kErrFilenameTooLong;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case ENOMEM:
      return kErrNotEnoughMemory;
    case EINVAL:
      return kErrInvalidParameter;
    case EIO:
      return kErrIoDevice;
    case ELOOP:
      return kErrCantResolveFilename;
    default:
      return kErrAccessDenied;
  }
}

}  // namespace platform::posix
