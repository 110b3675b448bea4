// The round files: the question set the players answer, their slots, and
// the answers of the last set, each as tonight's event reads it.
#pragma once

#include <cstdint>

#include "check/line_scan.h"

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;

struct RoundResult {
  uint64_t records = 0;
  uint64_t lines = 0;
  int error = 0;
  Refusal refusal;  // the line at which the rotation would stop, when one is to blame
  bool read = false;
};

// QUORIX.QUE; its count of questions is held against set_size unless that
// is negative.
RoundResult CheckQuestionSet(Files& files, Os& os, Report& rep, int set_size);

struct ScoreResult {
  int error = 0;
  uint64_t finished = 0;
  bool read = false;
};

// QUORIX.SCO: its lines against the slot count, and the slots that have
// finished the set (their answered count equals set_value), counted as the
// event counts them.
ScoreResult CheckScoreFile(Files& files, Os& os, Report& rep, int slots, double set_value);

// LASTANS.DAT, when there is one: its length in whole records.
void CheckAnswerFile(Files& files, Os& os, Report& rep);

}  // namespace qk::check
