// The question database and the archive: every line of QUORIX.DAT against
// the rule for a record line and the limits of a record, the records that
// the archive holds, a question that stands twice, and the file's end.
#pragma once

#include <cstdint>

#include "check/hooks.h"
#include "check/line_scan.h"

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;

struct DatabaseResult {
  uint64_t records = 0;
  int error = 0;    // the rotation's read would fail with this number
  Refusal refusal;  // the line at which it would stop, when one is to blame
  bool read = false;
  bool all_bytes = false;  // the characters were handed the whole file
};

class CharacterScan;

// The rotation takes the first set_size records into the new set. The
// file's bytes go by `characters` as they are read.
DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks, CharacterScan& characters);

}  // namespace qk::check
