/*
 * Drives the add-question dialog from the main menu with scripted keys and compares QUORIX.DAT
 * byte for byte with the lines AddedLine builds. The keys follow the dialog's order: question,
 * review, answer, points, save. Refusals and corrections add steps to this order, so one key too
 * many or too few shifts everything after it. Pauses recorded by the clock show which entries were
 * refused with a message. The last test makes file operations fail and checks the report and the
 * existing data.
 */
#include "store/add_dialog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "doubles/failing_os.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kQ = "Which planet is known as the red planet?";  // 40 characters

class AddDialog : public ::testing::Test {
 protected:
  // Runs after dir is constructed, so the configuration lands in the temporary directory. Tests
  // that open an inner TempDir call it again, because that directory starts without one.
  void SetUp() override { test::WriteConfig("3", "20", "1"); }
  // Runs the menu: choice 1, the keys, then 0 to leave the dialog and 5.
  void Run(const std::string& keys) {
    h.keys.Add("1" + keys + "0\r5");
    h.Run("QUORIX.CFG /EVENT=N");
  }
  // The marker tells a file that was never created from one that is empty.
  std::string Dat() { return FileExists("QUORIX.DAT") ? ReadFileBytes("QUORIX.DAT") : "<none>"; }
  // Declared before h, so h is destroyed first, while the directory still exists.
  TempDir dir;
  Headless h;
};

// question, review N, answer, keep, points, keep, save.
std::string Entry(const std::string& q, const std::string& answer = "mars",
                  const std::string& points = "10", const std::string& save = "y") {
  return q + "\rn" + answer + "\rn" + points + "\rn" + save;
}

TEST_F(AddDialog, SavesOneLineAndCreatesTheFile) {
  Run(Entry(kQ));
  EXPECT_EQ(Dat(), AddedLine(kQ + "\xF0", "MARS", 10));
  EXPECT_EQ(h.files.OpenCount(), 0u);
}

TEST_F(AddDialog, AppendsAfterExistingLines) {
  WriteFileBytes("QUORIX.DAT", "\"old\xF0\",\"X\", 5\r\n");
  // ENTER alone at the save prompt counts as yes.
  Run(Entry(kQ, "mars", "15", "\r"));
  EXPECT_EQ(Dat(), "\"old\xF0\",\"X\", 5\r\n" + AddedLine(kQ + "\xF0", "MARS", 15));
}

TEST_F(AddDialog, NoAtTheSaveKeepsTheFile) {
  // The x is ignored and the n declines; no file is created.
  Run(Entry(kQ, "mars", "5", "xn"));
  EXPECT_EQ(Dat(), "<none>");
}

TEST_F(AddDialog, QuestionLengthLimits) {
  // The accepted range is 15 to 215 characters. q15 itself has 14 and reaches 15 with the added x.
  // The 216 b's are one too many, and 71 + 1 + 71 + 1 + 71 makes exactly 215. The pause of 6
  // belongs to the short entry, the pause of 8 to the long one.
  const std::string q14(14, 'a'), q15 = "abcdefghij kl?";
  Run(q14 + "\r" + Entry(q15 + "x") + std::string(216, 'b') + "\r" +
      Entry(std::string(71, 'c') + " " + std::string(71, 'd') + " " + std::string(71, 'e')));
  std::string q215 =
      std::string(71, 'c') + "\xF0" + std::string(71, 'd') + "\xF0" + std::string(71, 'e');
  EXPECT_EQ(Dat(), AddedLine(q15 + "x\xF0", "MARS", 10) + AddedLine(q215 + "\xF0", "MARS", 10));
  EXPECT_EQ(h.clock.pauses, (std::vector<int>{6, 8}));
}

TEST_F(AddDialog, ShortQuestionMessageLandsOnRow14) {
  h.log.keep_screens = true;
  h.keys.Add("1" + std::string("short") + "\r");
  h.Run("QUORIX.CFG /EVENT=N");
  ASSERT_GE(h.log.screens.size(), 2u);  // the pause, then the fresh entry screen
  size_t pause = h.log.screens.size() - 2;
  EXPECT_EQ(h.KeptRow(pause, 10).substr(0, 30), "Enter Question (0=Quit): short");
  EXPECT_EQ(h.KeptRow(pause, 14), "ERROR: Question Must Contain a Minimum of 15 Characters!");
  EXPECT_EQ(h.clock.pauses, std::vector<int>{6});
}

TEST_F(AddDialog, ZeroFirstLeavesOrThrowsAway) {
  Run("0 is the first character here\r");  // leaves at once
  EXPECT_EQ(Dat(), "<none>");
  EXPECT_EQ(h.keys.Remaining(), 0u);  // the 0 ending the dialog was taken by the menu
}

TEST_F(AddDialog, AnswerZeroThrowsTheQuestionAway) {
  // A leading 0 is what discards the question, not the value: 007 does it too. The dialog then
  // asks for a new question, and only that one is stored.
  Run(kQ + "\rn007\r" + Entry(kQ, "earth"));
  EXPECT_EQ(Dat(), AddedLine(kQ + "\xF0", "EARTH", 10));
}

TEST_F(AddDialog, Wrapping) {
  std::string q72(72, 'x');
  q72[30] = ' ';
  std::string q73 = std::string(71, 'y') + " z";
  // A line that is broken needs its blank within the first 72 characters. Here the blanks are at
  // offsets 39 and 72, so the second is just out of reach and the break falls at 39. In q73 the
  // blank at offset 71 still counts, and q72 fits whole and keeps its blank.
  std::string q40 = std::string(39, 'w') + " " + std::string(32, 'v') + " uu";
  Run(Entry(q72) + Entry(q73) + Entry(q40));
  EXPECT_EQ(Dat(), AddedLine(q72 + "\xF0", "MARS", 10) +
                       AddedLine(std::string(71, 'y') + "\xF0z\xF0", "MARS", 10) +
                       AddedLine(std::string(39, 'w') + "\xF0" + std::string(32, 'v') + " uu\xF0",
                                 "MARS", 10));
}

TEST_F(AddDialog, DoubleQuotesBecomeApostrophes) {
  // Double quotes enclose the fields in the file, so one inside the text would end its field
  // early.
  Run(Entry("Who said \"Eureka\" in the bath?", "ar\"chimedes"));
  EXPECT_EQ(Dat(), AddedLine("Who said 'Eureka' in the bath?\xF0", "AR'CHIMEDES", 10));
}

TEST_F(AddDialog, CtrlZIsLeftOutSoTheNextSaveCannotCutALine) {
  Run(Entry("What is \x1a the answer to everything?", "forty\x1atwo") + Entry(kQ));
  EXPECT_EQ(Dat(), AddedLine("What is  the answer to everything?\xF0", "FORTYTWO", 10) +
                       AddedLine(kQ + "\xF0", "MARS", 10));
}

TEST_F(AddDialog, Corrections) {
  // After y comes the text to find, then its replacement, then a question about further changes,
  // where y goes straight to the next search; the last n accepts the review. An empty search text
  // puts the replacement in front. A search that fails asks for the search text again, so in "case
  // matters" both WHICH and redish are failed searches before Which succeeds.
  struct Case {
    const char* name;
    std::string keys;  // after the question text and its ENTER
    std::string stored;
  } cases[] = {
      {"no change",
       "y\r\rn"
       "n",
       kQ},
      {"text in front",
       "y\rQuiz: \rn"
       "n",
       "Quiz: " + kQ},
      {"first occurrence only",
       "yplanet\rworld\rn"
       "n",
       "Which world is known as the red planet?"},
      {"case matters",
       "yWHICH\rredish\r"
       "Which\rWhat\rn"
       "n",
       "What planet is known as the red planet?"},
      {"two changes",
       "yred\rblue\ry"
       "blue\rgreen\rn"
       "n",
       "Which planet is known as the green planet?"},
  };
  for (const Case& c : cases) {
    TempDir d;
    SetUp();
    Headless g;
    g.keys.Add("1" + kQ + "\r" + c.keys + "mars\rn10\rny0\r5");
    g.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), AddedLine(c.stored + "\xF0", "MARS", 10)) << c.name;
  }
}

TEST_F(AddDialog, TextNotFoundPausesAndAsksAgain) {
  Run(kQ +
      "\ryJupiter\rred\rgreen\rnn"
      "mars\rn10\rny");
  EXPECT_EQ(Dat(), AddedLine("Which planet is known as the green planet?\xF0", "MARS", 10));
  EXPECT_EQ(h.clock.pauses, std::vector<int>{6});
}

TEST_F(AddDialog, CorrectionThatLengthensIsWrappedAndReviewedAgain) {
  std::string q80 =
      "This question is eighty characters long and has blanks in all the usual places!.";
  ASSERT_EQ(q80.size(), 80u);
  // Change "usual" to a longer word: 90 characters, wrapped again, reviewed.
  Run(q80 +
      "\ryusual\rcustomary old\rn"
      "n"
      "mars\rn10\rny");
  std::string q90 =
      "This question is eighty characters long and has blanks in all the customary old places!.";
  size_t cut = q90.rfind(' ', 71);
  std::string stored = q90.substr(0, cut) + "\xF0" + q90.substr(cut + 1) + "\xF0";
  EXPECT_EQ(Dat(), AddedLine(stored, "MARS", 10));
  // A short question made long: wrapped too, never a display line over 72.
  TempDir d;
  SetUp();
  Headless g;
  std::string q20 = "What is two and two?";
  g.keys.Add("1" + q20 + "\ry\r" + std::string(60, 'Z') +
             " \rn"
             "n"
             "four\rn5\rny0\r5");
  g.Run("QUORIX.CFG /EVENT=N");
  std::string long_q = std::string(60, 'Z') + " " + q20;
  // The 60 Z's, a blank and the 20 characters make 81. The last blank at or before offset 71 is at
  // 68, after "is", so the second line starts with "two and two?".
  cut = long_q.rfind(' ', 71);
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            AddedLine(long_q.substr(0, cut) + "\xF0" + long_q.substr(cut + 1) + "\xF0", "FOUR", 5));
}

TEST_F(AddDialog, CorrectionOutOfLimitsIsRefusedAndReviewedAgain) {
  // Correct the text down to 10 characters: refused, reviewed, corrected back.
  Run(kQ + "\ry" + kQ +
      "\rtoo short!\rn"
      "y"
      "too short!\r" +
      kQ +
      "\rn"
      "n"
      "mars\rn10\rny");
  // The refused text stays current: the second correction has to find "too short!" in order to put
  // the question back.
  EXPECT_EQ(Dat(), AddedLine(kQ + "\xF0", "MARS", 10));
  EXPECT_EQ(h.clock.pauses, std::vector<int>{6});
}

TEST_F(AddDialog, UnbreakableQuestionIsRefused) {
  // Without a blank 80 characters cannot be broken. After such a refusal n means typing the
  // question anew, while y corrects it: replacing the first 40 W's by themselves plus a blank
  // gives the wrap its place.
  std::string word(80, 'W');
  // Refused, reviewed: N types it again; then refused again and corrected.
  Run(word + "\rn" + word + "\ry" + std::string(40, 'W') + "\r" + std::string(40, 'W') +
      " \rn"
      "n" +
      "mars\rn10\rny");
  EXPECT_EQ(Dat(),
            AddedLine(std::string(40, 'W') + "\xF0" + std::string(40, 'W') + "\xF0", "MARS", 10));
  EXPECT_EQ(h.clock.pauses, (std::vector<int>{6, 6}));
}

TEST_F(AddDialog, AnswerRules) {
  // 31 characters are one too many, and an empty answer is asked for again; the two together cause
  // a single pause. The y after venus rejects it for retyping, and 30 characters are accepted.
  Run(kQ +
      "\r"
      "n" +
      std::string(31, 'a') +
      "\r"
      "\r"
      "venus\ry" +
      std::string(30, 'b') +
      "\rn"
      "10\rny");
  EXPECT_EQ(Dat(), AddedLine(kQ + "\xF0", std::string(30, 'B'), 10));
  EXPECT_EQ(h.clock.pauses, std::vector<int>{4});
}

TEST_F(AddDialog, Points) {
  struct Case {
    std::string typed;
    int points;
  } cases[] = {
      {"\r", 10},  {"abc\r", 10}, {"10.4\r", 10}, {"9.5\r", 10}, {"12.5\r7\r40000\r15\r", 15},
      {"0\r", 10}, {"5\r", 5},
  };
  for (const Case& c : cases) {
    TempDir d;
    SetUp();
    Headless g;
    g.program.random_fraction = [] { return 0.5; };  // k = 2: 10 points
    std::string keys;
    size_t start = 0;
    while (start < c.typed.size()) {  // each typed value with its N
      // Every typed string must end in \r. Without one, end would be npos, start would wrap to 0
      // and the loop would not finish.
      size_t end = c.typed.find('\r', start);
      keys += c.typed.substr(start, end - start + 1) + "n";
      start = end + 1;
    }
    g.keys.Add("1" + kQ + "\rnmars\rn" + keys + "y0\r5");
    g.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), AddedLine(kQ + "\xF0", "MARS", c.points)) << c.typed;
  }
  // The fraction falls into three equal bands worth 5, 10 and 15 points: 0.3333 * 3 is still below
  // 1 and gives 5, while 0.34 * 3 = 1.02 gives 10.
  for (auto [r, pts] : {std::pair{0.0, 5}, {0.3333, 5}, {0.34, 10}, {0.9999, 15}}) {
    TempDir d;
    SetUp();
    Headless g;
    // A plain copy, because C++17 does not let a lambda capture a structured binding.
    double fr = r;
    g.program.random_fraction = [fr] { return fr; };
    g.keys.Add("1" + Entry(kQ, "mars", "0") + "0\r5");
    g.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), AddedLine(kQ + "\xF0", "MARS", pts)) << r;
  }
}

TEST_F(AddDialog, SummaryScreen) {
  std::string q = std::string(60, 'a') + " " + std::string(20, 'b');
  h.keys.Add("1" + q + "\rnmars\rn15\rn");  // input ends at the save prompt
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(h.Row(1), "                       \xC9" + std::string(30, '\xCD') + "\xBB");
  EXPECT_EQ(h.Row(6), "                   \xBA  Add Questions/Answers/Point Values \xBA");
  EXPECT_EQ(h.Row(10), "Entry: " + std::string(60, 'a'));
  // Continuation lines are indented seven columns to stand under the text after "Entry: ".
  EXPECT_EQ(h.Row(11), "       " + std::string(20, 'b'));
  EXPECT_EQ(h.Row(12), "");
  EXPECT_EQ(h.Row(13), "Answer  : MARS");
  EXPECT_EQ(h.Row(15), "Points  : 15");
  EXPECT_EQ(h.Row(19), "Shall I Save It? <Y/n>:");
  EXPECT_EQ(Dat(), "<none>");
}

TEST_F(AddDialog, SaveFailureIsReported) {
  // A failed fsync is reported just like a failed write, so a save does not pass as done before
  // the data is synced.
  struct Case {
    FailingOs::Kind kind;
    int err;
    const char* report;
  } cases[] = {
      {FailingOs::kOpen, EACCES, "ERROR # 75   LINE # 570"},
      {FailingOs::kWrite, ENOSPC, "ERROR # 61   LINE # 590"},
      {FailingOs::kFsync, EIO, "ERROR # 61   LINE # 590"},
  };
  for (const Case& c : cases) {
    TempDir d;
    SetUp();
    WriteFileBytes("QUORIX.DAT", "\"kept\xF0\",\"K\", 5\r\n");
    FailingOs os(RealOs());
    Headless g(os);
    os.FailAt(1, c.err, c.kind);
    if (c.kind == FailingOs::kOpen)
      os.FailAt(2, c.err, c.kind);  // the first open is the configuration
    g.keys.Add("1" + Entry(kQ) + "0\r5");
    g.Run("QUORIX.CFG /EVENT=N");
    g.con.Finish();
    EXPECT_NE(g.log.captured().find(c.report), std::string::npos) << g.log.captured();
    std::string dat = ReadFileBytes("QUORIX.DAT");
    // Only the 16 bytes of the old line are compared; what may follow them after a failed write is
    // left open.
    EXPECT_EQ(dat.substr(0, 16), "\"kept\xF0\",\"K\", 5\r\n");
  }
}

}  // namespace
}  // namespace qk
