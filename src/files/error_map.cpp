#include "files/error_map.h"

#include <cerrno>

namespace qk {

int MapErrno(int err, Op op) {
  switch (err) {
    case ENOENT:
      return 53;
    case ENOTDIR:
    case ELOOP:
      return op == Op::kDelete ? 53 : 76;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;
    case EIO:
      return op == Op::kWrite ? 61 : 75;
    case EMFILE:
    case ENFILE:
      return 67;
    case EXDEV:
      return 74;
    case EEXIST:
    case ENOTEMPTY:
      return 58;
    case EAGAIN:
    case ETXTBSY:
    case EBUSY:
      return op == Op::kDelete ? 75 : 70;
    case ENAMETOOLONG:
      return 64;
    case EBADF:
      return 52;
    default:  // EACCES, EPERM, EROFS, EISDIR and the rest
      return 75;
  }
}

}  // namespace qk
