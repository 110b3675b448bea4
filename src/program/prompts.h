// The prompts that several procedures share.
#pragma once

#include <string>

namespace qk {

struct Program;

// The rows that the procedures' screens share. The add screen's entry and
// its texts begin on kEntryRow, below its heading.
inline constexpr int kEntryRow = 10;
// The first row below the import's heading and counters, where a refused
// line is shown; ContinueOrMenuPrompt blanks from here to its own row.
inline constexpr int kFirstBodyRow = 7;
// The message rows at the foot of the screen: a prompt or a notice on the
// first, a refusal of what was typed (or a second line) on the second.
inline constexpr int kMessageRow = 21;
inline constexpr int kSecondMessageRow = 22;

// The seconds a notice stands before the program goes on; a key ends the
// wait early and is kept for the next prompt.
inline constexpr int kNoticePause = 3;

// One key, upper-cased and echoed.
std::string KeyPrompt(Program& p);
// At the message row: ENTER continues (the rows from kFirstBodyRow to the
// message row blanked); E closes the files and goes back to the menu.
void ContinueOrMenuPrompt(Program& p);
// Blanks the two message rows.
void ClearMessageRows(Program& p);

}  // namespace qk
