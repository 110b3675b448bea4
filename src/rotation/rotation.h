// Menu choice 2 and the nightly event: the next question set from the top
// of the database.
#pragma once

namespace qk {

struct Program;

void RotateQuestionSet(Program& p);

}  // namespace qk
