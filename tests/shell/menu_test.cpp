/*
 * Runs the program with scripted keys and checks the main menu, the continue prompt, the error
 * report and the place number that errors carry. Headless holds the key queue, screen, log and
 * open files: keys go in first, then Run or a single prompt routine consumes them. The assertions
 * afterwards read screen rows, cursor, beeps, leftover keys and files. Tests that use files make a
 * TempDir first, since the file names are relative to the current directory.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include "base/run_error.h"
#include "files/files.h"
#include "program/error_trap.h"
#include "program/prompts.h"
#include "support/preamble.h"

namespace qk {
namespace {

void WriteConfig(int set_size = 2) { test::WriteConfig("2", std::to_string(set_size), "1"); }

TEST(MainMenu, Screen) {
  TempDir dir;
  WriteConfig();
  Headless h;
  h.keys.Add("5");
  EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
  const char* rows[] = {
      "                     ____________________________________",
      "                   []                                    []",
      "                   []    K E L V A N O    Q U O R I X    []",
      "                   []                                    []",
      "                   []        MAINTENANCE   MODULE        []",
      "                   []                                    []",
      "                   []           v1.6      12/25/92       []",
      "                   []____________________________________[]",
      "                           []                    []",
      "                      _____[]____________________[]_____",
      "                     [                                  ]",
      "                     [   1. ADD Questions to Database   ]",
      "                     [   2. Manually CHANGE Questions   ]",
      "                     [   3. IMPORT a Question File      ]",
      "                     [                                  ]",
      "                     [   5. Exit Program                ]",
      "                     [__________________________________]",
      "",
      "                             Enter Your Choice 5",
  };
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(h.Row(r), rows[r - 1]) << r;
  for (int r = 20; r <= 25; ++r) EXPECT_EQ(h.Row(r), "") << r;
  EXPECT_EQ(h.con.screen().row(), 19);
  // The choice was echoed in column 48, so the cursor stands one column after it.
  EXPECT_EQ(h.con.screen().col(), 49);
  EXPECT_EQ(h.con.screen().total_beeps(), 0);
}

TEST(MainMenu, Keys) {
  TempDir dir;
  WriteConfig();
  // Key 4 is missing from the menu yet is taken silently, while the other wrong keys beep once
  // each: in "49x" the 4 is silent, and 9 and x give the two beeps. The zero byte with \x48 is one
  // extended key, hence one beep for two bytes.
  struct Case {
    std::string keys;
    int beeps;
  } cases[] = {
      {"4", 0},   {"0", 1}, {"6", 1}, {"9", 1}, {"a", 1}, {"\r", 1}, {std::string("\0\x48", 2), 1},
      {"49x", 2},
  };
  for (const Case& c : cases) {
    Headless h;
    h.keys.Add(c.keys + "5");
    EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
    EXPECT_EQ(h.con.screen().total_beeps(), c.beeps) << c.keys;
    EXPECT_EQ(h.Row(19), "                             Enter Your Choice 5");
    EXPECT_EQ(h.keys.Remaining(), 0u);
  }
  // ENTER echoes as a carriage return; an extended key as a blank cell.
  Headless h;
  h.keys.Add("\r");
  h.keys.AddExtended(72);
  h.con.MoveCursor(19, 48);
  EXPECT_EQ(KeyPrompt(h.program), "\r");
  EXPECT_EQ(h.con.screen().row(), 20);
  EXPECT_EQ(h.con.screen().col(), 1);
  EXPECT_EQ(KeyPrompt(h.program), std::string(1, '\0'));
  EXPECT_EQ(h.con.screen().Cell(20, 1), 0);
  EXPECT_EQ(h.con.screen().col(), 2);
}

TEST(MainMenu, ChoiceTwoRotatesAtOnceAndTypedAheadKeysAreTaken) {
  TempDir dir;
  WriteConfig(1);
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.DAT", "\"q1\xF0\",\"A\", 5\r\n\"q2\xF0\",\"B\", 10\r\n");
  Headless h;
  h.keys.Add("225");  // two rotations and the end, typed ahead
  EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
  EXPECT_EQ(test::ReadFileBytes("QUORIX.QUE"), "\"q2\xF0\",\"B\", 10\r\n");
  EXPECT_EQ(test::ReadFileBytes("QUORIX.DAT"), "");
  // A retired line loses its quotes and the blank before the points.
  EXPECT_EQ(test::ReadFileBytes("QUORQUE.OLD"), "q1\xF0,A,5\r\n");
}

TEST(ContinueOrMenuPrompt, EnterBlanksRowsSevenToTwentyOne) {
  Headless h;
  for (int r = 1; r <= 24; ++r) {
    h.con.MoveCursor(r, 1);
    h.con.PrintText("row" + std::to_string(r));
  }
  // Neither x, q nor the extended key ends the wait; they are consumed without effect until ENTER.
  h.keys.Add("xq");
  h.keys.AddExtended(72);
  h.keys.Add("\r");
  ContinueOrMenuPrompt(h.program);
  EXPECT_EQ(h.Row(6), "row6");
  for (int r = 7; r <= 21; ++r) EXPECT_EQ(h.Row(r), "") << r;
  EXPECT_EQ(h.Row(22), "row22");
  EXPECT_EQ(h.keys.Remaining(), 0u);
}

TEST(ContinueOrMenuPrompt, EClosesFilesAndReturnsToMenu) {
  TempDir dir;
  for (const char* key : {"E", "e"}) {
    Headless h;
    // The file is still open when E is pressed, so the way back to the menu has to close it and
    // get the line to disk.
    TextFile f = h.files.OpenTextFile("KEEP.TXT", FileMode::kOutput);
    h.files.WriteLine(f, "kept");
    h.keys.Add(std::string("z") + key);
    EXPECT_THROW(ContinueOrMenuPrompt(h.program), MenuReturn);
    EXPECT_EQ(h.files.OpenCount(), 0u);
    EXPECT_EQ(test::ReadFileBytes("KEEP.TXT"), "kept\r\n");
    EXPECT_EQ(h.Row(21), "Press ENTER to Continue or <E> to Return to Menu");
  }
}

TEST(ErrorTrap, ReportOnRowTwentyFourScrolls) {
  Headless h;
  h.con.MoveCursor(1, 1);
  h.con.PrintText("first");
  h.con.MoveCursor(2, 1);
  h.con.PrintText("second");
  h.con.MoveCursor(24, 1);
  h.con.PrintText("bottom");
  EXPECT_THROW(ErrorTrap(h.program, RunError(61, 580)), ProgramEnd);
  h.con.Finish();
  // Three line ends scroll three times and the report is written on row 24;
  // its row break scrolls once more.
  EXPECT_EQ(h.log.captured().find("ERROR # 61   LINE # 580\n") != std::string::npos, true);
  EXPECT_EQ(h.Row(23), "ERROR # 61   LINE # 580");
  EXPECT_EQ(h.Row(24), "");
  // Four scrolls in all: "bottom" goes from row 24 to 20, and "first" and "second" leave the
  // screen at the top.
  EXPECT_EQ(h.Row(20), "bottom");
  EXPECT_EQ(h.Row(1), "");
  EXPECT_EQ(h.con.screen().row(), 24);
}

TEST(ReportPlace, SharedRoutinesGiveTheCallersNumberBack) {
  Headless h;
  ReportPlace outer(155);
  h.keys.Add("x");
  KeyPrompt(h.program);
  EXPECT_EQ(CurrentReportPlace(), 155);
  // The second call leaves by an exception, so the caller's number has to come back during
  // unwinding as well as on a normal return.
  try {
    KeyPrompt(h.program);  // no key left: a failure inside reports 5000
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(CurrentReportPlace(), 155);
  EXPECT_EQ(RunError(1).place, 155);
}

}  // namespace
}  // namespace qk
