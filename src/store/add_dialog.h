// Menu choice 1: questions typed at the keyboard, one after another.
#pragma once

namespace qk {

struct Program;

void AddQuestionDialog(Program& p);
void DrawAddHeader(Program& p);

}  // namespace qk
