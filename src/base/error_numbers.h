// The error numbers that a run error carries and the report shows.
#pragma once

namespace qk {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,  // a console or record call with a value out of its range
  kOverflow = 6,             // a number outside -32768 to 32767
  kBadFileNumber = 52,       // a file that is not open; an empty file name
  kFileNotFound = 53,
  kBadFileMode = 54,  // a write to an input file; a record call on a text file
  kFileAlreadyOpen = 55,
  kFileAlreadyExists = 58,  // the new name of a rename
  kDiskFull = 61,
  kInputPastEnd = 62,  // no byte left where a line or field begins
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,  // a drive that does not exist
  kPermissionDenied = 70,   // another program's sharing or lock
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,  // access refused otherwise (read-only, a directory)
  kPathNotFound = 76,
};

// The error's name in words, lower case ("input past end of file"), for the
// log and standard error; "unknown error" for a number not listed above.
const char* ErrorName(int number);

}  // namespace qk
