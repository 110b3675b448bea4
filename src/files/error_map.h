// The one table from the operating system's error values to the program's
// error numbers. Some values mean different things for different operations.
#pragma once

#include "base/run_error.h"

namespace qk {

enum class Op { kOpen, kRead, kWrite, kDelete, kRename };

int MapErrno(int err, Op op);

// Raises the error number of a failed call (its negative errno value).
[[noreturn]] inline void Raise(long neg_errno, Op op) {
  throw RunError(MapErrno(static_cast<int>(-neg_errno), op));
}

}  // namespace qk
