// ReadLine: every key of the editor, the echo and the break.
#include <gtest/gtest.h>

#include "base/run_error.h"
#include "console/keys.h"
#include "support/preamble.h"

namespace qk {
namespace {

// A key script: typed bytes, and extended keys made with Ext.
struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // strings; extended keys as {0, scan}
  std::string expected;
  int beeps;
};

std::string Ext(uint8_t scan) { return std::string("\0", 1) + static_cast<char>(scan); }

// Each key script typed at row 3, then ENTER: the line read and the beeps.
void ExpectEdits(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    Headless h;
    for (const std::string& k : c.keys) h.keys.Add(k);
    h.keys.Add("\r");
    h.con.MoveCursor(3, 1);
    EXPECT_EQ(h.con.ReadLine(), c.expected) << c.name;
    EXPECT_EQ(h.con.screen().total_beeps(), c.beeps) << c.name;
  }
}

// Typed keys, overwriting and inserting.
TEST(ReadLine, TypingAndInsert) {
  ExpectEdits({
      {"typed", {"abc"}, "abc", 0},
      {"overwrite", {"abc", Ext(scan::kHome), "X"}, "Xbc", 0},
      {"insert", {"abc", Ext(scan::kHome), Ext(scan::kIns), "XY"}, "XYabc", 0},
      {"ctrl-r insert", {"abc", "\x0b\x12Z"}, "Zabc", 0},
      {"moving key ends insert",
       {"abc", Ext(scan::kHome), Ext(scan::kIns), Ext(scan::kRight), "Z"},
       "aZc",
       0},
      {"tab", {"ab\tc"}, "ab      c", 0},
      {"tab at 8", {"abcdefgh\tc"}, "abcdefgh        c", 0},
      {"control glyphs typed",
       {"\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"},
       "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
       0},
      {"high bytes", {"\xFE\x80\xFF"}, "\xFE\x80\xFF", 0},
  });
}

// Moving the cursor: by a character, a word, to the end.
TEST(ReadLine, Moving) {
  ExpectEdits({
      {"left ctrl-]", {"abc\x1d\x1dZ"}, "aZc", 0},
      {"right at end adds blank", {"ab", Ext(scan::kRight), "c"}, "ab c", 0},
      {"ctrl-\\ right",
       {"ab\x1c"
        "c"},
       "ab c",
       0},
      {"end ctrl-n", {"abc\x0bX\x0eY"}, "XbcY", 0},
      {"word left", {"one two", Ext(scan::kCtrlLeft), "T"}, "one Two", 0},
      {"word left over punctuation", {"one, two..", "\x02\x02Z"}, "Zne, two..", 0},
      {"word right", {"one two", Ext(scan::kHome), Ext(scan::kCtrlRight), "X"}, "one Xwo", 0},
      {"ctrl-f to end", {"one  ", "\x0b\x06Z"}, "one  Z", 0},
  });
}

// Deleting: a character, to the end, the whole line.
TEST(ReadLine, Deleting) {
  ExpectEdits({
      {"backspace", {"abc\b"}, "ab", 0},
      {"backspace at 0", {"abc", Ext(scan::kHome), "\b"}, "bc", 0},
      {"backspace empty", {"\b"}, "", 0},
      {"delete", {"abc", Ext(scan::kLeft), Ext(scan::kDel)}, "ab", 0},
      {"ctrl-end", {"abcdef", "\x1d\x1d\x1d", Ext(scan::kCtrlEnd)}, "abc", 0},
      {"ctrl-e", {"abcdef\x0b\x1c\x05"}, "a", 0},
      {"esc", {"abc\x1bxy"}, "xy", 0},
      {"ctrl-u", {"abc\x15"}, "", 0},
  });
}

// Keys the editor has no use for: passed over, or with a beep.
TEST(ReadLine, SilentAndBeepingKeys) {
  ExpectEdits({
      {"silent keys", {"a\n", Ext(59), Ext(68), Ext(133), Ext(134), "b"}, "ab", 0},
      {"beeping keys",
       {"a\a\x0c\x1e\x1f", Ext(scan::kUp), Ext(scan::kDown), Ext(scan::kCtrlHome),
        Ext(scan::kCtrlPgDn), Ext(scan::kPgUp), "b"},
       "ab",
       9},
  });
}

TEST(ReadLine, LengthLimit) {
  Headless h;
  h.keys.Add(std::string(256, 'a') + "\r");
  h.con.MoveCursor(1, 1);
  EXPECT_EQ(h.con.ReadLine(), std::string(255, 'a'));
  EXPECT_EQ(h.con.screen().total_beeps(), 1);

  Headless t;  // a tab that would pass the limit beeps once, changes nothing
  t.keys.Add(std::string(250, 'a') + "\t\r");
  t.con.MoveCursor(1, 1);
  EXPECT_EQ(t.con.ReadLine(), std::string(250, 'a'));
  EXPECT_EQ(t.con.screen().total_beeps(), 1);
}

TEST(ReadLine, EchoPromptAndCursor) {
  Headless h;
  h.keys.Add("hello\r");
  h.con.MoveCursor(21, 1);
  EXPECT_EQ(h.con.ReadLine("Name: "), "hello");
  EXPECT_EQ(h.Row(21), "Name: hello");
  EXPECT_EQ(h.con.screen().row(), 22);
  EXPECT_EQ(h.con.screen().col(), 1);

  Headless e;  // ENTER alone
  e.keys.Add("\r");
  e.con.MoveCursor(4, 10);
  EXPECT_EQ(e.con.ReadLine(), "");
  EXPECT_EQ(e.con.screen().row(), 5);
  EXPECT_EQ(e.con.screen().col(), 1);
}

TEST(ReadLine, DeletionBlanksAndTypingOverwritesCells) {
  Headless h;
  h.con.MoveCursor(10, 1);
  h.con.PrintText(std::string(20, '\xFE'));
  h.con.MoveCursor(10, 1);
  h.keys.Add("abcd\b\b\r");
  EXPECT_EQ(h.con.ReadLine(), "ab");
  EXPECT_EQ(h.Row(10), "ab  " + std::string(16, '\xFE'));
}

TEST(ReadLine, WrapsAndScrollsAtTheBottom) {
  Headless h;
  h.con.MoveCursor(1, 1);
  h.con.PrintText("top");
  h.con.MoveCursor(24, 71);
  h.keys.Add(std::string(20, 'x') + "\r");
  EXPECT_EQ(h.con.ReadLine(), std::string(20, 'x'));
  // The echo scrolled once, ENTER once more.
  EXPECT_EQ(h.Row(22).substr(70), std::string(10, 'x'));
  EXPECT_EQ(h.Row(23), std::string(10, 'x'));
  EXPECT_EQ(h.Row(24), "");
  EXPECT_EQ(h.Row(1), "");
  // Text that ends in column 80: ENTER goes to the next row only.
  Headless k;
  k.con.MoveCursor(5, 71);
  k.keys.Add(std::string(10, 'y') + "\r");
  k.con.ReadLine();
  EXPECT_EQ(k.con.screen().row(), 6);
}

TEST(ReadLine, CtrlCBreaks) {
  Headless h;
  h.keys.Add("abc\x03zz");
  h.con.MoveCursor(5, 1);
  bool closed = false;
  h.con.on_break = [&] { closed = true; };
  EXPECT_THROW(h.con.ReadLine(), ProgramEnd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(h.Row(5), "abc*Break*");
  EXPECT_EQ(h.Row(6), "Hit any key to return to system");
  EXPECT_EQ(h.keys.Remaining(), 0u);
}

}  // namespace
}  // namespace qk
