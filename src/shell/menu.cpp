/*
 * Shows the menu and runs the chosen procedure, over and over, until the program ends. Each
 * procedure comes back either by returning or by throwing MenuReturn, and both lead to a freshly
 * drawn menu. Other exceptions pass through to the caller, which handles the program's end and run
 * errors.
 */
#include "shell/menu.h"

#include "base/numbers.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/files.h"
#include "program/error_trap.h"
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "rotation/rotation.h"
#include "store/add_dialog.h"
#include "store/import.h"

namespace qk {

namespace {

void DrawMenu(Program& p) {
  static const char* const kRows[] = {
      "  ____________________________________",
      "[]                                    []",
      "[]    K E L V A N O    Q U O R I X    []",
      "[]                                    []",
      "[]        MAINTENANCE   MODULE        []",
      "[]                                    []",
      nullptr,  // row 7: version and date
      "[]____________________________________[]",
      "        []                    []       ",
      "   _____[]____________________[]_____",
      "  [                                  ]",
      "  [   1. ADD Questions to Database   ]",
      "  [   2. Manually CHANGE Questions   ]",
      "  [   3. IMPORT a Question File      ]",
      "  [                                  ]",
      "  [   5. Exit Program                ]",
      "  [__________________________________]",
  };
  Console& con = p.con;
  con.ClearScreen();
  for (const char* row : kRows) {
    con.TabTo(20);
    // The null row is put together from the version and date constants. Its blanks are fixed, so a
    // text of another length would move the right-hand border.
    if (row) {
      con.PrintLine(row);
    } else {
      con.PrintText("[]           ");
      con.PrintText(kVersionText);
      con.PrintText("      ");
      con.PrintText(kDateText);
      con.PrintLine("       []");
    }
  }
  con.PrintLine();
  con.TabTo(30);
  con.PrintText("Enter Your Choice ");
}

}  // namespace

void MainMenu(Program& p) {
  for (;;) {
    try {
      // Made anew on each pass, so an error while drawing is reported under the startup place, not
      // under the last choice's.
      ReportPlace place(place::kStartup);
      DrawMenu(p);
      place.Mark(place::kMenuChoice);
      std::string key = KeyPrompt(p);
      int choice = RoundToInt16(TextToNumber(key));
      switch (choice) {
        case 1:
          AddQuestionDialog(p);
          break;
        case 2:
          RotateQuestionSet(p);
          break;
        case 3:
          ImportQuestionFile(p);
          break;
        // Not on the menu, yet accepted quietly: 4 just redraws the screen, while 7 beeps first.
        case 4:
          break;
        case 5:
          // Needs no break, as EndProgram does not return; otherwise control would fall into the
          // beep below.
          EndProgram(p);
        default:
          p.con.Beep();
          break;
      }
    } catch (const MenuReturn&) {
      // the procedure was abandoned; its files are closed
    }
  }
}

}  // namespace qk
