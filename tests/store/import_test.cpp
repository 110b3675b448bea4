/*
 * Puts import files through the whole program under a headless harness, then compares the bytes of
 * QUORIX.DAT, the pauses and the screens with what the lines should give. A line holds question,
 * answer and points, parted by backslashes. Two tests skip the program and call CheckImportLine
 * directly, to pin which check refuses a line or which record text it becomes. Files and queued
 * keys must be in place before h.Run, which works through them from the menu to the exit.
 */
#include "store/import.h"

#include <gtest/gtest.h>

#include "files/files.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kQ = "Which planet is known as the red planet?";

class Import : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteConfig("3", "20", "1"); }
  // Menu choice 3, the file name, the answers to the prompts, then 5.
  void Run(const std::string& file_bytes, const std::string& answers = "") {
    WriteFileBytes("IMPORT.TXT", file_bytes);
    h.keys.Add("3IMPORT.TXT\r" + answers + "5");
    h.Run("QUORIX.CFG /EVENT=N");
  }
  std::string Dat() { return FileExists("QUORIX.DAT") ? ReadFileBytes("QUORIX.DAT") : "<none>"; }
  TempDir dir;
  Headless h;
};

std::string Line(const std::string& stored, const std::string& rest) {
  return "\"" + stored + "\xF0\"," + rest + "\r\n";
}

TEST_F(Import, AllValidInFileOrder) {
  // A record that is there before the import shows that new ones go after it and that its own
  // quotes and blank stay as they were.
  WriteFileBytes("QUORIX.DAT", "\"old\xF0\",\"X\", 5\r\n");
  h.log.keep_screens = true;
  WriteFileBytes("IMPORT.TXT",
                 kQ + "\\mars\\10\r\nName the largest ocean on Earth\\ pacific \\ 5\r\n"
                      "Which metal is liquid at room temperature?\\\\10.4\r\n");
  h.keys.Add("3IMPORT.TXT\r");
  h.keys.Add("5", 100);  // typed after the closing pause
  h.Run("QUORIX.CFG /EVENT=N");
  // Answers turn to capitals but keep their outer blanks, an empty answer leaves two commas side
  // by side, and 10.4 passes the points check and is stored as typed.
  EXPECT_EQ(Dat(), "\"old\xF0\",\"X\", 5\r\n" + Line(kQ, "MARS,10") +
                       Line("Name the largest ocean on Earth", " PACIFIC , 5") +
                       Line("Which metal is liquid at room temperature?", ",10.4"));
  EXPECT_EQ(h.clock.pauses, std::vector<int>{3});
  // The screen of the closing pause: the menu before it, the menu after.
  ASSERT_EQ(h.log.screens.size(), 4u);
  size_t last = 1;
  EXPECT_EQ(h.KeptRow(last, 1), std::string(26, ' ') + "QUESTION FILE IMPORT OPTION");
  EXPECT_EQ(h.KeptRow(last, 4),
            "Importing Question # 3" + std::string(23, ' ') + "Adding Question # 3");
  EXPECT_EQ(h.KeptRow(last, 12), std::string(14, ' ') + "IMPORT Complete..............");
}

// Each refused line stops at the first check it fails, and shows itself as
// the screen has it.
TEST_F(Import, RefusedLinesStopAtTheirFirstFailingCheck) {
  // check is the number of the first failing ImportCheck. shown differs from line where double
  // quotes were turned into single ones. Several rows sit just past a limit: 14 and 216 characters
  // miss the question range of 15 to 215, and 31 exceeds the answer limit of 30.
  struct Case {
    std::string line;
    int check;
    std::string shown;
  } cases[] = {
      {"", 1, ""},
      {"a \"quoted\" line without separators", 1, "a 'quoted' line without separators"},
      {"only one \"separator\\here", 2, "only one 'separator\\here"},
      {std::string(14, 'q') + "\\A\\10", 3, std::string(14, 'q') + "\\A\\10"},
      {std::string(216, 'q') + "\\A\\10", 3, std::string(216, 'q') + "\\A\\10"},
      {kQ + " \"x\"\\" + std::string(31, 'a') + "\\10", 4,
       kQ + " \"x\"\\" + std::string(31, 'a') + "\\10"},
      {kQ + "\\A\\0", 5, kQ + "\\A\\0"},
      {kQ + "\\A\\12.5", 5, kQ + "\\A\\12.5"},
      {kQ + "\\A\\99999", 5, kQ + "\\A\\99999"},
      {std::string(80, 'w') + "\\A\\10", 6, std::string(80, 'w') + "\\A\\10"},
  };
  for (const Case& c : cases) {
    ImportLine r = CheckImportLine(c.line);
    EXPECT_EQ(static_cast<int>(r.check), c.check) << c.line;
    EXPECT_EQ(r.shown, c.shown) << c.line;
  }
  EXPECT_EQ(CheckImportLine(kQ + "\\A\\1,0").check,
            ImportCheck::kPointsValue);  // the comma ends the number
  EXPECT_EQ(CheckImportLine(std::string(215, 'q') + "\\A\\10").check,
            ImportCheck::kUnbreakable);  // no blank: no lines
}

// A line that passes every check, and the record line it becomes.
TEST_F(Import, ValidLinesAndTheirRecords) {
  // Some rows sit on the limits: a question of 15 characters, one of 71 + 1 + 71 + 1 + 71 = 215
  // whose two blanks become line breaks, an answer of 30. In the points, a blank between digits is
  // dropped, so 1 0 gives 10, while a comma or a word ends the number. A third backslash separates
  // nothing and stays in the points text.
  struct Valid {
    std::string line;
    std::string record;
  } valid[] = {
      {std::string(15, 'q') + "\\A\\10", Line(std::string(15, 'q'), "A,10")},
      {std::string(71, 'q') + " " + std::string(71, 'r') + " " + std::string(71, 's') + "\\a\\5",
       Line(std::string(71, 'q') + "\xF0" + std::string(71, 'r') + "\xF0" + std::string(71, 's'),
            "A,5")},
      {kQ + "\\" + std::string(30, 'b') + "\\15", Line(kQ, std::string(30, 'B') + ",15")},
      {kQ + "\\0 is a fine start\\5", Line(kQ, "0 IS A FINE START,5")},
      {kQ + "\\it says \"no\"\\10", Line(kQ, "IT SAYS 'NO',10")},
      {kQ + "\\paris, france\\10", Line(kQ, "\"PARIS, FRANCE\",10")},
      {kQ + "\\A\\10 points", Line(kQ, "A,10")},
      {kQ + "\\A\\1 0", Line(kQ, "A,10")},
      {kQ + "\\A\\10,5", Line(kQ, "A,10")},
      {kQ + "\\A\\ 10", Line(kQ, "A, 10")},
      {kQ + "\\A\\10\\extra", Line(kQ, "A,10\\extra")},
  };
  for (const Valid& v : valid) {
    ImportLine r = CheckImportLine(v.line);
    EXPECT_EQ(r.check, ImportCheck::kValid) << v.line;
    if (!v.record.empty()) {
      EXPECT_EQ(r.record_line + "\r\n", v.record) << v.line;
    }
  }
}

TEST_F(Import, InvalidLineShowsItAndPausesInItsOrder) {
  h.log.keep_screens = true;
  WriteFileBytes("IMPORT.TXT", "no separator\r\n" + kQ + "\\A\\7\r\n" + kQ + "\\ok\\5\r\n");
  h.keys.Add("3IMPORT.TXT\r");
  h.keys.Add("\r", 100);  // the operator answers each prompt later
  h.keys.Add("\r", 200);
  h.keys.Add("5", 300);
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(Dat(), Line(kQ, "OK,5"));
  // A line without a backslash: the prompt first, then the pause; a bad
  // points value: the pause first.
  EXPECT_EQ(h.clock.pauses, (std::vector<int>{3, 3, 3}));
  bool saw_prompt_with_message = false, saw_pause_with_points = false;
  for (size_t i = 0; i < h.log.screens.size(); ++i) {
    // Row 21 tells the two orders apart: here the prompt stands there together with the message,
    // while the points message must be seen with that row still empty.
    if (h.KeptRow(i, 7) == "no separator" && h.KeptRow(i, 12) == "INVALID FORMAT!" &&
        h.KeptRow(i, 21) == "Press ENTER to Continue or <E> to Return to Menu")
      saw_prompt_with_message = true;
    if (h.KeptRow(i, 7) == kQ + "\\A\\7" &&
        h.KeptRow(i, 12) == "POINTS VALUE INVALID!... Valid Values: 5, 10, 15" &&
        h.KeptRow(i, 21).empty())
      saw_pause_with_points = true;
  }
  EXPECT_TRUE(saw_prompt_with_message);
  EXPECT_TRUE(saw_pause_with_points);
}

TEST_F(Import, EStopsAndKeepsWhatWasAdded) {
  // If x counted as an answer to go on, the line after the bad one would be stored as TWO. The E
  // returns to the menu, where the 5 that Run adds is taken.
  Run(kQ + "\\one\\5\r\nbad line\r\n" + kQ + "\\two\\5\r\n", "xE");
  EXPECT_EQ(Dat(), Line(kQ, "ONE,5"));
  EXPECT_EQ(h.files.OpenCount(), 0u);
}

TEST_F(Import, FileNamePrompt) {
  WriteFileBytes(std::string(31, 'N') + ".TXT", kQ + "\\A\\5\r\n");
  // Three tries in one run: an empty name, one of 36 characters, and one of 35 typed in small
  // letters for a file named in capitals.
  h.keys.Add(
      "3\r"
      "3" +
      std::string(32, 'N') + ".TXT\r" + "3" + std::string(31, 'n') + ".txt\r5");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(Dat(), Line(kQ, "A,5"));  // 35 characters tried, 36 refused
  EXPECT_EQ(h.clock.pauses, (std::vector<int>{2, 3}));
}

TEST_F(Import, MissingFileLeavesNoDatabase) {
  h.keys.Add("3NOFILE.TXT\r5");
  h.Run("QUORIX.CFG /EVENT=N");
  h.con.Finish();
  EXPECT_NE(h.log.captured().find("ERROR # 53   LINE # 250"), std::string::npos);
  EXPECT_FALSE(FileExists("QUORIX.DAT"));
}

TEST_F(Import, LineEndsOfTheImportFile) {
  Run(kQ + "\\a\\5\n" + kQ + "\\b\\10\r" + kQ + "\\c\\15\r\n");
  EXPECT_EQ(Dat(), Line(kQ, "A,5") + Line(kQ, "B,10") + Line(kQ, "C,15"));
}

// Every line the import writes reads back as the same three fields.
TEST_F(Import, WrittenLinesReadBack) {
  const std::string lines[] = {
      kQ + "\\ spaced answer \\ 10",
      kQ + "\\a, b\\5",
      kQ + "\\say \"hi\"\\15",
      kQ + "\\x\\1 0",
      kQ + "\\\\10,5",
      kQ + "\\\"\\5",
  };
  std::string file;
  for (const auto& l : lines) file += l + "\r\n";
  Run(file);
  Files files;
  TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
  // Records are read field by field, not line by line, so an answer such as a, b stored without
  // quotes would shift the later reads. The end-of-file check after the loop catches a surplus
  // field.
  for (const auto& l : lines) {
    QuestionRecord r = ReadQuestionRecord(files, f);
    EXPECT_EQ(r.text, kQ + "\xF0") << l;
    EXPECT_TRUE(r.points == 5 || r.points == 10 || r.points == 15) << l;
  }
  EXPECT_TRUE(files.EndOfFile(f));
}

}  // namespace
}  // namespace qk
