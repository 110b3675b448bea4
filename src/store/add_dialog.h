// Menu choice 1: questions typed at the keyboard, one after another.
#pragma once

namespace qk {

struct Program;

void AddQuestionDialog(Program& p);
void DrawAddHeader(Program& p);

// A random points value: 5, 10 or 15 with equal chance, from the program's
// random sequence.
int RandomPoints(Program& p);

}  // namespace qk
