// The main menu, the prompts the procedures share, the error trap and the
// end of the program.
#pragma once

#include <string>

#include "console/run_error.h"

namespace qk {

struct Program;

[[noreturn]] void MainMenu(Program& p);
std::string KeyPrompt(Program& p);
void ContinueOrMenuPrompt(Program& p);
void ClearMessageRows(Program& p);
[[noreturn]] void ErrorTrap(Program& p, const RunError& e);
[[noreturn]] void EndProgram(Program& p);

// Letters a to z to A to Z, nothing else changed.
std::string UpperCase(std::string text);

}  // namespace qk
