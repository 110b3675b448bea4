#include "files/error_map.h"

#include <cerrno>

#include "base/error_numbers.h"

namespace qk {

int MapErrno(int err, Op op) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return op == Op::kDelete ? kFileNotFound : kPathNotFound;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kDiskFull;
    case EIO:
      return op == Op::kWrite ? kDiskFull : kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EXDEV:
      return kRenameAcrossDisks;
    case EEXIST:
    case ENOTEMPTY:
      return kFileAlreadyExists;
    case ETXTBSY:  // also another program's sharing or lock on Windows
      return kPermissionDenied;
    case EAGAIN:
    case EBUSY:
      return op == Op::kDelete ? kPathFileAccessError : kPermissionDenied;
    case ENODEV:  // a drive without a medium or that is not there
      return kDeviceUnavailable;
    case ENAMETOOLONG:
      return kBadFileName;
    case EBADF:
      return kBadFileNumber;
    default:  // EACCES, EPERM, EROFS, EISDIR and the rest
      return kPathFileAccessError;
  }
}

}  // namespace qk
