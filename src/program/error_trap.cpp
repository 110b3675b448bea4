#include "program/error_trap.h"

#include "base/run_error.h"
#include "console/console.h"
#include "program/program.h"
#include "program/run_log.h"

namespace qk {

void ErrorTrap(Program& p, const RunError& e) {
  // The first report is the one that stopped the run; later ones (closing
  // the files at the end) only add to it.
  if (!p.run.error) {
    p.run.error = true;
    p.run.error_number = e.number;
    p.run.error_place = e.place;
    p.run.error_stage = p.run.rotation;
  }
  if (p.log) p.log->ToErrors(DescribeError(p, e.number, e.place, p.run.rotation));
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
