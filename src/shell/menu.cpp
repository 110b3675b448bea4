#include "shell/menu.h"

#include "console/console.h"
#include "console/files.h"
#include "console/numbers.h"
#include "rotation/rotation.h"
#include "shell/places.h"
#include "shell/program.h"
#include "store/add_dialog.h"
#include "store/import.h"

namespace qk {

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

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
        case 4:
          break;
        case 5:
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

std::string KeyPrompt(Program& p) {
  ReportPlace place(place::kKeyPrompt);
  std::string key = UpperCase(p.con.ReadKey());
  p.con.PrintText(key);
  return key;
}

void ContinueOrMenuPrompt(Program& p) {
  ReportPlace place(place::kContinuePrompt);
  Console& con = p.con;
  con.MoveCursor(21, 1);
  con.PrintLine("Press ENTER to Continue or <E> to Return to Menu");
  place.Mark(place::kContinueKeys);
  for (;;) {
    con.WaitForKey();
    std::string key = UpperCase(con.PollKey());
    if (key == "\r") {
      const std::string blanks(80, ' ');
      for (int row = 7; row <= 21; ++row) {
        con.MoveCursor(row, 1);
        con.PrintText(blanks);
      }
      return;
    }
    if (key == "E") {
      p.files.CloseAllFiles();
      throw MenuReturn{};
    }
  }
}

void ClearMessageRows(Program& p) {
  ReportPlace place(place::kContinueKeys);
  const std::string blanks(80, ' ');
  for (int row = 21; row <= 22; ++row) {
    p.con.MoveCursor(row, 1);
    p.con.PrintText(blanks);
  }
}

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
