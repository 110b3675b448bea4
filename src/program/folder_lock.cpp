#include "program/folder_lock.h"

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/console.h"
#include "files/files.h"
#include "program/folder_transaction.h"
#include "program/program.h"

namespace qk {

FolderHold::FolderHold(Program& p)
    : FolderHold(p, p.config.event_mode ? kEventLockWait : kMenuLockWait) {}

FolderHold::FolderHold(Program& p, double bound) : p_(p) {
  Clock& clock = p.con.clock();
  const double start = clock.Now();
  const bool first = !p.files.HoldsFolderLock();
  while (!p.files.TryLockFolder()) {
    CheckStopRequest();
    if (clock.Now() - start >= bound) throw RunError(kPermissionDenied);
    clock.Sleep(0.05);
  }
  // A change that another copy's kill left half done is completed before
  // anything is read or written under the lock.
  if (first) {
    try {
      CompleteUnderLock(p);
    } catch (...) {
      p.files.UnlockFolder();
      throw;
    }
  }
}

FolderHold::~FolderHold() { p_.files.UnlockFolder(); }

}  // namespace qk
