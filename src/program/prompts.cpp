/*
 * Draws the prompts that several screens share and turns the key pressed into an answer. Each
 * prompt function opens a ReportPlace first, so that a failure while it waits is reported under
 * the prompt's own number.
 */
#include "program/prompts.h"

#include "base/run_error.h"
#include "base/text.h"
#include "console/console.h"
#include "files/files.h"
#include "program/places.h"
#include "program/program.h"

namespace qk {

namespace {
void BlankRows(Console& con, int first, int last) {
  const std::string blanks(80, ' ');
  for (int row = first; row <= last; ++row) {
    con.MoveCursor(row, 1);
    con.PrintText(blanks);
  }
}
}  // namespace

std::string KeyPrompt(Program& p) {
  ReportPlace place(place::kKeyPrompt);
  std::string key = UpperCase(p.con.ReadKey());
  p.con.PrintText(key);
  return key;
}

void ContinueOrMenuPrompt(Program& p) {
  ReportPlace place(place::kContinuePrompt);
  Console& con = p.con;
  con.MoveCursor(kMessageRow, 1);
  con.PrintLine("Press ENTER to Continue or <E> to Return to Menu");
  place.Mark(place::kContinueKeys);
  for (;;) {
    con.WaitForKey();
    // A key that is neither ENTER nor E changes nothing: the loop waits again.
    std::string key = UpperCase(con.PollKey());
    if (key == "\r") {
      BlankRows(con, kFirstBodyRow, kMessageRow);
      return;
    }
    if (key == "E") {
      // Must come before the throw, which leaves this function at once.
      p.files.CloseAllFiles();
      throw MenuReturn{};
    }
  }
}

void ClearMessageRows(Program& p) {
  ReportPlace place(place::kContinueKeys);
  BlankRows(p.con, kMessageRow, kSecondMessageRow);
}

}  // namespace qk
