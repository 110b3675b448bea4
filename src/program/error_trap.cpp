#include "program/error_trap.h"

#include "base/run_error.h"
#include "console/console.h"
#include "program/program.h"

namespace qk {

void ErrorTrap(Program& p, const RunError& e) {
  Console& con = p.con;
  con.PrintText(kThreeLineEnds);
  con.PrintText("ERROR #");
  con.PrintNumber(e.number, false);
  con.PrintText("  LINE #");
  con.PrintNumber(e.place, true);
  EndProgram(p);
}

void EndProgram(Program&) { throw ProgramEnd{}; }

}  // namespace qk
