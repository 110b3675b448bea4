#include "check/record_chain.h"

#include "base/error_numbers.h"
#include "base/run_error.h"

namespace qk::check {

void Chain::Advance(uint64_t line) {
  if (done_) return;
  bool first = count_ < rule_.first_count;
  if (!first && !rule_.rest_to_end) {
    done_ = true;
    return;
  }
  const std::vector<Kind>& kinds = first ? rule_.first : rule_.rest;
  if (moved_) files_.SkipInputTo(f_, static_cast<off_t>(next_));
  moved_ = false;
  if (rule_.skips_blank_lines) files_.SkipBlankLines(f_);
  if (!first && files_.EndOfFile(f_)) {
    done_ = true;
    return;
  }
  start_ = Pos(files_, f_);
  start_line_ = line;
  size_t field = 0;
  try {
    for (; field < kinds.size(); ++field) {
      if (kinds[field] == Kind::kText) {
        files_.ReadField(f_, scratch_);
      } else {
        files_.ReadIntegerField(f_);
      }
    }
  } catch (const RunError& e) {
    done_ = true;
    next_ = UINT64_MAX;
    // After the first records, a last record that the data ends inside is
    // kept as its bytes stand; elsewhere the read fails.
    if (!(e.number == kInputPastEnd && !first && field > 0 && rule_.keeps_unfinished))
      error_ = e.number;
    return;
  }
  ++count_;
  next_ = Pos(files_, f_);
}

}  // namespace qk::check
