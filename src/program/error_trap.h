// The error report and the one way the program ends.
#pragma once

#include "base/run_error.h"

namespace qk {

struct Program;

// Writes the report row of a run error and ends the program.
[[noreturn]] void ErrorTrap(Program& p, const RunError& e);
[[noreturn]] void EndProgram(Program& p);

}  // namespace qk
