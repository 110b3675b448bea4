// The prompts that several procedures share.
#pragma once

#include <string>

namespace qk {

struct Program;

// One key, upper-cased and echoed.
std::string KeyPrompt(Program& p);
// ENTER continues (rows 7 to 21 blanked); E closes the files and goes back to
// the menu.
void ContinueOrMenuPrompt(Program& p);
// Blanks the message rows 21 and 22.
void ClearMessageRows(Program& p);

}  // namespace qk
