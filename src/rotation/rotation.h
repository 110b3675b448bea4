// Menu choice 2 and the nightly event: the next question set from the top
// of the database.
#pragma once

namespace qk {

struct Program;

// The most questions one set holds; a set size outside 0 to this changes
// nothing.
constexpr int kSetCapacity = 100;

void RotateQuestionSet(Program& p);

}  // namespace qk
