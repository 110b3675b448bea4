// The screen rules through the console operations.
#include "console/screen.h"

#include <gtest/gtest.h>

#include "base/run_error.h"
#include "support/preamble.h"

namespace qk {
namespace {

TEST(Screen, PrintLineOfEightyLeavesNoBlankRow) {
  Headless h;
  h.con.MoveCursor(5, 1);
  h.con.PrintLine(std::string(80, 'x'));
  EXPECT_EQ(h.con.screen().row(), 6);
  EXPECT_EQ(h.con.screen().col(), 1);
}

TEST(Screen, EightyBlanksStopAtWrapPending) {
  Headless h;
  h.con.MoveCursor(22, 1);
  h.con.PrintText("keep");
  h.con.MoveCursor(21, 1);
  h.con.PrintText(std::string(80, ' '));
  EXPECT_EQ(h.con.screen().col(), 81);
  EXPECT_EQ(h.con.screen().row(), 21);
  h.con.MoveCursor(1, 1);
  EXPECT_EQ(h.Row(22), "keep");
}

TEST(Screen, ScrollingLeavesRow25) {
  Headless h;
  h.con.MoveCursor(25, 1);
  h.con.PrintText("status");
  h.con.MoveCursor(1, 1);
  h.con.PrintText("first");
  h.con.MoveCursor(2, 1);
  h.con.PrintText("second");
  h.con.MoveCursor(24, 1);
  h.con.PrintLine("bottom");
  EXPECT_EQ(h.Row(1), "second");
  EXPECT_EQ(h.Row(23), "bottom");
  EXPECT_EQ(h.Row(24), "");
  EXPECT_EQ(h.Row(25), "status");
  EXPECT_EQ(h.con.screen().row(), 24);
  h.con.ClearScreen();
  EXPECT_EQ(h.Row(25), "status");
}

TEST(Screen, ThreeLineEndsAndTheFitRule) {
  struct Case {
    int col, rows_down;
  } cases[] = {{1, 3}, {78, 3}, {79, 4}, {80, 4}};
  for (const Case& c : cases) {
    Headless h;
    h.con.MoveCursor(5, c.col);
    h.con.PrintText("\r\r\r");
    EXPECT_EQ(h.con.screen().row(), 5 + c.rows_down) << c.col;
    EXPECT_EQ(h.con.screen().col(), 1);
  }
  Headless h;  // from the wrap-pending column
  h.con.MoveCursor(5, 80);
  h.con.PrintText("x");
  h.con.PrintText("\r\r\r");
  EXPECT_EQ(h.con.screen().row(), 9);

  Headless f;
  f.con.MoveCursor(3, 30);
  f.con.PrintText(std::string(60, 'a'));
  EXPECT_EQ(f.Row(3), "");
  EXPECT_EQ(f.Row(4), std::string(60, 'a'));
}

TEST(Screen, ControlCodes) {
  Headless h;
  h.con.MoveCursor(3, 5);
  h.con.PrintText("\t");  // to column 9
  EXPECT_EQ(h.con.screen().col(), 9);
  h.con.PrintText("\a");
  EXPECT_EQ(h.con.screen().total_beeps(), 1);
  EXPECT_EQ(h.con.screen().col(), 9);
  h.con.PrintText("\x1c\x1c\x1d");  // right, right, left
  EXPECT_EQ(h.con.screen().col(), 10);
  h.con.PrintText("\x1e");  // up
  EXPECT_EQ(h.con.screen().row(), 2);
  h.con.PrintText("\x1f\x1f");
  EXPECT_EQ(h.con.screen().row(), 4);
  h.con.PrintText("\x0b");
  EXPECT_EQ(h.con.screen().row(), 1);
  h.con.PrintText("\x01\x1b");  // glyphs
  EXPECT_EQ(h.con.screen().Cell(1, 1), 1);
  EXPECT_EQ(h.con.screen().Cell(1, 2), 27);
  h.con.PrintText("\x0c");
  EXPECT_EQ(h.Row(1), "");
}

TEST(Screen, TabToAndNumbers) {
  Headless h;
  h.con.MoveCursor(1, 1);
  h.con.TabTo(20);
  EXPECT_EQ(h.con.screen().col(), 20);
  h.con.MoveCursor(2, 25);
  h.con.TabTo(20);
  EXPECT_EQ(h.con.screen().row(), 3);
  EXPECT_EQ(h.con.screen().col(), 20);
  h.con.MoveCursor(5, 1);
  h.con.TabTo(100);
  EXPECT_EQ(h.con.screen().col(), 20);
  h.con.MoveCursor(6, 7);
  h.con.TabTo(7);
  EXPECT_EQ(h.con.screen().col(), 7);
  h.con.MoveCursor(7, 1);
  h.con.TabTo(160);
  EXPECT_EQ(h.con.screen().col(), 1);
  h.con.MoveCursor(8, 1);
  h.con.PrintNumber(0, false);
  h.con.PrintNumber(7.5, true);
  EXPECT_EQ(h.con.screen().Row(8).substr(0, 8), " 0  7.5 ");
  EXPECT_EQ(h.con.screen().row(), 9);
}

TEST(Screen, MoveCursorRange) {
  Headless h;
  for (auto rc : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    try {
      h.con.MoveCursor(rc.first, rc.second);
      ADD_FAILURE();
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, 5);
    }
  }
}

TEST(Console, PauseEndsOnKeyAndKeepsIt) {
  Headless h;
  h.keys.Add("Y", 2.0);
  h.con.Pause(8);
  EXPECT_DOUBLE_EQ(h.clock.Now(), 2.0);
  EXPECT_EQ(h.con.ReadKey(), "Y");
  h.con.Pause(3);  // no key left: waits its time
  EXPECT_DOUBLE_EQ(h.clock.Now(), 5.0);
  h.keys.Add("ab");
  h.con.PollKey();
  h.con.Pause(6);  // a key already waiting ends it at once
  EXPECT_DOUBLE_EQ(h.clock.Now(), 5.0);
  EXPECT_EQ(h.con.ReadKey(), "b");
}

TEST(Console, KeysAndInputEnd) {
  Headless h;
  h.keys.AddExtended(72);
  h.keys.AddExtended(72);
  EXPECT_EQ(h.con.ReadKey(), std::string(1, '\0'));
  EXPECT_EQ(h.con.PollKey(), std::string("\0\x48", 2));
  EXPECT_EQ(h.con.PollKey(), "");
  EXPECT_THROW(h.con.ReadKey(), ProgramEnd);
}

TEST(LogDisplay, PlainLines) {
  Headless h;
  h.con.MoveCursor(21, 1);
  h.con.PrintText(std::string(80, ' '));
  h.con.MoveCursor(21, 1);
  h.con.PrintLine("Extracting 20 questions   ");
  h.con.Beep();
  h.con.MoveCursor(4, 21);
  h.con.PrintNumber(1, false);
  h.con.MoveCursor(4, 21);
  h.con.PrintNumber(2, false);
  h.con.MoveCursor(5, 1);
  h.con.PrintText("\xFE\xF0");
  h.con.Finish();
  EXPECT_EQ(h.log.captured(),
            "Extracting 20 questions\n                     2\n\xE2\x96\xA0\xE2\x89\xA1\n");
}

// What a terminal display draws: the changed cells. A cell the program has
// never written is left as the terminal shows it, until a write (even of the
// same blank) makes it the model's; a scroll moves the changes with the rows.
TEST(ScreenChanges, FirstWritesAndScrolls) {
  Screen s;
  s.ClearDirty();
  s.Place(3, 1);
  s.PutGlyph(' ');  // the model holds a blank already, but it was never written
  EXPECT_TRUE(s.Dirty(3, 1));
  EXPECT_FALSE(s.Dirty(3, 2));
  s.ClearDirty();
  s.Place(3, 1);
  s.PutGlyph(' ');  // now the same blank again: nothing to draw
  EXPECT_FALSE(s.AnyDirty());

  s.Place(10, 5);
  s.PutGlyph('x');
  s.ClearDirty();
  s.Place(12, 7);
  s.PutGlyph('y');
  s.Place(24, 1);
  s.RowBreak();  // rows 1 to 24 scroll up by one
  EXPECT_EQ(s.Cell(9, 5), 'x');
  EXPECT_FALSE(s.Dirty(9, 5));  // shown already; the terminal scrolls it along
  EXPECT_TRUE(s.Dirty(11, 7));  // the change moved up with its row
  EXPECT_FALSE(s.Dirty(12, 7));
  EXPECT_TRUE(s.Dirty(24, 80));  // the new blank row
  EXPECT_FALSE(s.Dirty(25, 1));
  s.Clear();
  EXPECT_TRUE(s.Dirty(9, 5));
  EXPECT_TRUE(s.Dirty(1, 1));   // never written: cleared on the terminal too
  EXPECT_FALSE(s.Dirty(2, 1));  // the blank written on row 3, scrolled up: stays
}

}  // namespace
}  // namespace qk
