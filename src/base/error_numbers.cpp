/*
 * Maps an error number to fixed English words through one switch. Each result is a string literal,
 * so the pointer stays valid for the whole run and the caller must not free it.
 */
#include "base/error_numbers.h"

namespace qk {

const char* ErrorName(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "illegal function call";
    case kOverflow:
      return "overflow";
    case kBadFileNumber:
      return "bad file name or number";
    case kFileNotFound:
      return "file not found";
    case kBadFileMode:
      return "bad file mode";
    case kFileAlreadyOpen:
      return "file already open";
    case kFileAlreadyExists:
      return "file already exists";
    case kDiskFull:
      return "disk full";
    case kInputPastEnd:
      return "input past end of file";
    case kBadRecordNumber:
      return "bad record number";
    case kBadFileName:
      return "bad file name";
    case kTooManyFiles:
      return "too many files";
    case kDeviceUnavailable:
      return "device unavailable";
    case kPermissionDenied:
      return "permission denied";
    case kRenameAcrossDisks:
      return "rename across disks";
    case kPathFileAccessError:
      return "path/file access error";
    case kPathNotFound:
      return "path not found";
    // The argument is a plain int, so a number outside the enum, such as 51, also gets a string
    // and not a null pointer.
    default:
      return "unknown error";
  }
}

}  // namespace qk
