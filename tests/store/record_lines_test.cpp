// The rule that a record is a line: every kind of line, and random
// databases with slips, judged line by line.
#include "store/record_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "base/text.h"
#include "support/harness.h"

namespace qk {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// One line of the verdicts, as text: "3 record 2 [Q|A|10]", "4 refused: ...",
// with the line, the offsets and, for records, the index and fields.
std::string Shown(const RecordLine& l) {
  std::string s = std::to_string(l.line);
  if (l.lines > 1) s += "-" + std::to_string(l.line + l.lines - 1);
  s += " @" + std::to_string(l.begin) + "-" + std::to_string(l.end);
  if (!l.line_end) s += " open";
  switch (l.verdict) {
    // Both the text and the number of the points are shown, since they can differ: points in
    // quotes give the text 10 but the number 0.
    case LineVerdict::kRecord:
      return s + " #" + std::to_string(l.index) + " [" + l.field[0] + "|" + l.field[1] + "|" +
             l.field[2] + "] " + std::to_string(l.points);
    case LineVerdict::kRefused:
      return s + " refused: " + l.what;
    case LineVerdict::kUnfinished:
      return s + " unfinished: " + l.what;
  }
  return s;
}

std::vector<std::string> Judge(const std::string& bytes, RecordLineOptions o = {},
                               off_t* data_end = nullptr) {
  WriteFileBytes("QUORIX.DAT", bytes);
  Files files;
  TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
  RecordLineReader reader(files, f, o);
  RecordLine l;
  std::vector<std::string> out;
  while (reader.Next(l)) out.push_back(Shown(l));
  if (data_end) *data_end = reader.data_end();
  files.CloseAllFiles();
  return out;
}

TEST(RecordLines, EachKindOfLine) {
  TempDir dir;
  // These 17 bytes show that the reader takes up again at the next line after a refused one:
  // behind a two-field line of 9 bytes they must come out whole at 9-26, and as record 1, since
  // refused lines take no index.
  const std::string r = "\"Next q\xF0\",\"N\",5\r\n";  // a record after the line looked at
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"add dialog", "\"Q\xF0\",\"A\", 10\r\n", {"1 @0-14 #1 [Q\xF0|A|10] 10"}},
      {"import", "\"Q\xF0\",A,10\r\n", {"1 @0-11 #1 [Q\xF0|A|10] 10"}},
      {"rewrite", "\"Q\xF0\",\"A\",10\r\n", {"1 @0-13 #1 [Q\xF0|A|10] 10"}},
      {"LF line ends",
       "\"Q\",A,5\n\"R\",B,10\n",
       {"1 @0-8 #1 [Q|A|5] 5", "2 @8-17 #2 [R|B|10] 10"}},
      {"lone CR line ends",
       "\"Q\",A,5\r\"R\",B,10\r",
       {"1 @0-8 #1 [Q|A|5] 5", "2 @8-17 #2 [R|B|10] 10"}},
      {"no line end after the last record", "\"Q\",A,5", {"1 @0-7 open #1 [Q|A|5] 5"}},
      {"empty lines and blanks before a record",
       "\r\n  \t\r\n  \"Q\",A,5\r\n",
       {"3 @7-18 #1 [Q|A|5] 5"}},
      {"a line end inside quotes",
       "\"Q\r\nR\",A,5\r\n" + r,
       {"1-2 @0-12 #1 [Q\r\nR|A|5] 5", "3 @12-29 #2 [Next q\xF0|N|5] 5"}},
      {"NUL bytes, dropped by the readers",
       std::string("\"Q\0\",A,5\r\n", 10),
       {"1 @0-10 #1 [Q|A|5] 5"}},
      {"quoted points", "\"Q\",A,\"10\"\r\n", {"1 @0-12 #1 [Q|A|10] 0"}},
      {"two fields",
       "\"Q\",\"A\"\r\n" + r,
       {"1 @0-9 refused: 2 fields, no points: the next record's question is read as the points",
        "2 @9-26 #1 [Next q\xF0|N|5] 5"}},
      {"one field",
       "\"Q\"\r\n" + r,
       {"1 @0-5 refused: 1 field, no answer or points: the next record's question and answer "
        "are read as the answer and points",
        "2 @5-22 #1 [Next q\xF0|N|5] 5"}},
      {"a bare line",
       "just text\r\n" + r,
       {"1 @0-11 refused: 1 field, no answer or points: the next record's question and answer "
        "are read as the answer and points",
        "2 @11-28 #1 [Next q\xF0|N|5] 5"}},
      {"four fields",
       "\"Q\",A,5,\"X\ty\"\r\n" + r,
       {"1 @0-15 refused: 4 fields: the next record would begin with \"X\\ty\"",
        "2 @15-32 #1 [Next q\xF0|N|5] 5"}},
      {"a quote inside the question",
       "\"Q \"x\" y\",A,5\r\n" + r,
       {"1 @0-15 refused: 4 fields: the next record would begin with \"5\"",
        "2 @15-32 #1 [Next q\xF0|N|5] 5"}},
      {"points with a blank inside",
       "\"Q\",A,10 x\r\n" + r,
       {"1 @0-12 refused: points \"10 x\" read as 10 by the number reader: the rest is left for "
        "the next record",
        "2 @12-29 #1 [Next q\xF0|N|5] 5"}},
      {"points beyond 16 bits",
       "\"Q\",A,40000\r\n",
       {"1 @0-13 refused: points \"40000\" outside -32768 to 32767: error 6 (overflow) when "
        "read"}},
      {"a quote that never closes on its line",
       "\"Q,A,5\r\n" + r,
       {"1 @0-8 refused: the question field runs on past the line end, to byte 22",
        "2 @8-25 #1 [Next q\xF0|N|5] 5"}},
      {"a quote that never closes",
       r + "\"Q,A,5\r\nmore\r\n",
       {"1 @0-17 #1 [Next q\xF0|N|5] 5",
        "2 @17-25 refused: the question field runs on past the line end, to the end of the data",
        "3 @25-31 refused: 1 field, no answer or points: the next record's question and answer "
        "are read as the answer and points"}},
      {"an unfinished last record",
       r + "\"Q\",\"A",
       {"1 @0-17 #1 [Next q\xF0|N|5] 5",
        "2 @17-23 open unfinished: 2 fields at the end of the data: the record is cut short"}},
      {"a refused last line without a line end",
       r + "\"Q\",A,5,6",
       {"1 @0-17 #1 [Next q\xF0|N|5] 5",
        "2 @17-26 open refused: 4 fields: the next record would begin with \"6\""}},
      {"blanks only after the last record", r + "  \r\n\r\n", {"1 @0-17 #1 [Next q\xF0|N|5] 5"}},
      {"an end-of-data byte", r + "\x1A\"Q\",A,5\r\n", {"1 @0-17 #1 [Next q\xF0|N|5] 5"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.bytes), c.lines) << c.what;
}

// A record whose fields, written again in the rewrite's form, would not
// read back: the words for each field, told from the read alone; and the
// points of a record after the set, noted rather than refused.
TEST(RecordLines, WhatWouldNotReadBack) {
  TempDir dir;
  // texts, points and later are the expected fault words, empty where there is none. A fault can
  // stand in one and not the others: a bare 1 0 would be written back unchanged, so points is
  // empty, yet the number reader stops at 1, so later is not.
  struct Case {
    std::string bytes;
    std::string texts, points, later;
  } cases[] = {
      {"\"Q\",\"A\",10\r\n", "", "", ""},
      {"Q\"x,\"A\",10\r\n",
       "the question \"Q\"x\" holds a double quote: written between double quotes, it would end "
       "there",
       "", ""},
      {"\"Q\",A\"B,10\r\n",
       "the answer \"A\"B\" holds a double quote: written between double quotes, it would end "
       "there",
       "", ""},
      {"\"Q\",\"A\",\" 10\"\r\n", "",
       "the points \" 10\" begin or end with a blank, a tab or a double quote: written bare, they "
       "would not read back as they are",
       "points \" 10\" read as 0 by the number reader: the rest is left for the next record"},
      {"\"Q\",\"A\",\"1,0\"\r\n", "",
       "the points \"1,0\" hold a comma or a line end: written bare, they would not read back as "
       "one field",
       "points \"1,0\" read as 0 by the number reader: the rest is left for the next record"},
      {"\"Q\",\"A\",1 0\r\n", "", "",
       "points \"1 0\" read as 1 by the number reader: the rest is left for the next record"},
  };
  RecordLineOptions later;
  // With 0 records in the set, the first record already counts as a later one. Its points are read
  // as text and their fault goes to later_points_fault, while the verdict stays kRecord.
  later.number_points = 0;
  later.judge_later_points = true;
  for (const Case& c : cases) {
    WriteFileBytes("QUORIX.DAT", c.bytes);
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    RecordLineReader reader(files, f, later);
    RecordLine l;
    ASSERT_TRUE(reader.Next(l)) << c.bytes;
    EXPECT_EQ(l.verdict, LineVerdict::kRecord) << c.bytes;
    EXPECT_EQ(l.texts_fault, c.texts) << c.bytes;
    EXPECT_EQ(l.points_fault, c.points) << c.bytes;
    EXPECT_EQ(l.later_points_fault, c.later) << c.bytes;
    files.CloseAllFiles();
  }
}

TEST(RecordLines, OptionsAndEnd) {
  TempDir dir;
  const std::string two = "\"Q\",A,10 x\r\n\"R\",B,5\r\n";
  RecordLineOptions set_only;
  set_only.number_points = 1;  // the second record is read with text fields only
  // Record 2 lies past the set, so 10 x is kept as text with the number 0. The next check puts the
  // same line first, where its points are read as a number and it is refused.
  EXPECT_EQ(Judge("\"R\",B,5\r\n\"Q\",A,10 x\r\n", set_only),
            (std::vector<std::string>{"1 @0-9 #1 [R|B|5] 5", "2 @9-21 #2 [Q|A|10 x] 0"}));
  EXPECT_EQ(Judge(two, set_only)[0].substr(0, 15), "1 @0-12 refused");

  RecordLineOptions none;
  // Nothing of the fields is kept, yet the points still come out as 5: the number does not depend
  // on the kept text. substr(12) drops the first line, which has 12 bytes.
  none.keep = 0;
  EXPECT_EQ(Judge(two.substr(12), none), (std::vector<std::string>{"1 @0-9 #1 [||] 5"}));

  RecordLineOptions short_keep;
  short_keep.keep = 3;
  WriteFileBytes("QUORIX.DAT", "\"Question\",Answer,5\r\n");
  Files files;
  TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
  RecordLineReader reader(files, f, short_keep);
  RecordLine l;
  ASSERT_TRUE(reader.Next(l));
  EXPECT_EQ(l.field[0], "Que");
  EXPECT_EQ(l.field[1], "Ans");
  EXPECT_TRUE(l.cut);
  EXPECT_EQ(l.verdict, LineVerdict::kRecord);
  EXPECT_FALSE(reader.Next(l));
  EXPECT_EQ(reader.lines(), 1u);
  EXPECT_EQ(reader.records(), 1u);
  files.CloseAllFiles();

  // The record takes 9 bytes. A 1A byte ends the data there, so the tail does not count; two
  // trailing blanks without that byte do count, which gives 11.
  off_t end = 0;
  Judge("\"Q\",A,5\r\n\x1Atail", {}, &end);
  EXPECT_EQ(end, 9);
  Judge("\"Q\",A,5\r\n  ", {}, &end);
  EXPECT_EQ(end, 11);
}

// The rewrite form puts question and answer between double quotes and the points bare. So a comma
// or a line end in the question survives and a double quote does not, while points would lose
// outer blanks and split at a comma. A NUL is dropped by the readers and a 1A byte ends the data.
// The NUL row gives its length of 2, because a plain literal would stop at the NUL and leave a Q
// that reads back.
TEST(RecordLines, RewriteFormReadsBack) {
  struct Case {
    std::string text, answer, points;
    bool back;
  } cases[] = {
      {"Q\xF0", "PARIS", "10", true},
      {"Q, with a comma\xF0", "A, B", "5", true},
      {"Q\r\nR", "A", "5", true},
      {"", "", "", true},
      {"Q \"x\"", "A", "5", false},
      {"Q", "A\"", "5", false},
      {"Q", "A", "1,0", false},
      {"Q", "A", " 10", false},
      {"Q", "A", "\"10\"", false},
      {"Q", "A", "10 ", false},
      {"Q", "A", "10 x", false},
      {"Q", "A", "\t10", false},
      {std::string("Q\0", 2), "A", "5", false},
      {"Q\x1A", "A", "5", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RewriteFormReadsBack(c.text, c.answer, c.points), c.back)
        << c.text << "|" << c.answer << "|" << c.points;
}

// RewriteFault judges a record line that was read, and gives an empty text where a rewrite can
// carry it. A bare answer is no fault, since the rewrite adds the quotes. The faulted rows are
// still records to the reader: the verdict and the rewrite are separate questions.
TEST(RecordLines, WhatARewriteCannotCarry) {
  TempDir dir;
  struct Case {
    std::string line, fault;
  } cases[] = {
      {"\"Q\xF0\",\"A\", 10\r\n", ""},
      {"\"Q\xF0\",A,10\r\n", ""},
      {"\"Q\xF0\",A\"B,10\r\n",
       "the answer \"A\"B\" holds a double quote: written between quotes it would not read back"},
      {"Q \"x\",A,10\r\n",
       "the question \"Q \"x\"\" holds a double quote: written between quotes it would not read "
       "back"},
      {"\"Q\",A,\"\t10\"\r\n", "points \"\\t10\": written bare they would not read back"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("QUORIX.DAT", c.line);
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    RecordLineReader reader(files, f);
    RecordLine l;
    ASSERT_TRUE(reader.Next(l));
    EXPECT_EQ(l.verdict, LineVerdict::kRecord) << c.line;
    EXPECT_EQ(RewriteFault(l), c.fault) << c.line;
    files.CloseAllFiles();
  }
}

// Random databases with hand-edit slips: the lines the reader gives cover
// the file in order (only blanks between them), each whole record's bytes
// read alone are exactly its three fields, and each refused line's bytes
// alone are not.
TEST(RecordLines, RandomSlipsCoverTheFile) {
  TempDir dir;
  // A fixed seed repeats the same databases from run to run, so the round number in a message is
  // enough to find a failing one again.
  std::mt19937 rng(2601);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int kinds[3] = {0, 0, 0};
  for (int round = 0; round < 300; ++round) {
    std::string dat;
    const int n = 1 + pick(8);
    for (int i = 0; i < n; ++i) {
      std::string q = "Question " + std::to_string(i) + (pick(3) ? ", with a comma" : "") + "\xF0";
      std::string a = "ANS" + std::to_string(i);
      std::string line;
      switch (pick(3)) {
        case 0:
          line = "\"" + q + "\",\"" + a + "\", 10\r\n";
          break;
        case 1:
          line = "\"" + q + "\"," + a + ",5\r\n";
          break;
        default:
          line = "\"" + q + "\",\"" + a + "\",15\r\n";
      }
      dat += line;
    }
    for (int slips = pick(4); slips > 0; --slips) {
      size_t at = rng() % (dat.size() + 1);
      static const char* kSlips[] = {",", "\"", "\r\n", "\n", " ", "\x1A", "x y", ""};
      // 0 to 7 insert one of the eight strings, of which the last is empty and changes nothing; 8
      // erases 1 to 4 bytes, fewer at the end of the data.
      int s = pick(9);
      if (s == 8) {
        if (at < dat.size()) dat.erase(at, 1 + pick(4));
      } else {
        dat.insert(at, kSlips[s]);
      }
    }
    WriteFileBytes("QUORIX.DAT", dat);
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    RecordLineReader reader(files, f);
    RecordLine l;
    std::vector<RecordLine> got;
    while (reader.Next(l)) got.push_back(l);
    const off_t data_end = reader.data_end();
    files.CloseAllFiles();
    off_t at = 0;
    uint64_t index = 0;
    for (const RecordLine& g : got) {
      ++kinds[static_cast<int>(g.verdict)];
      // at holds the end of the line before, so this rules out an overlap, and the loop below
      // rules out that bytes other than blanks were passed over.
      ASSERT_GE(g.begin, at) << round;
      for (off_t b = at; b < g.begin; ++b)
        ASSERT_NE(std::string(" \t\r\n").find(dat[static_cast<size_t>(b)]), std::string::npos)
            << "round " << round << " byte " << b;
      ASSERT_GT(g.end, g.begin);
      at = g.end;
      const std::string alone =
          dat.substr(static_cast<size_t>(g.begin), static_cast<size_t>(g.end - g.begin));
      std::vector<std::string> read;
      // The pattern reads three text fields from the line's bytes alone; <end> as the fourth item
      // shows that nothing is left over. index grows by one with each record and skips refused
      // lines.
      if (g.verdict == LineVerdict::kRecord) {
        read = test::ReadByPattern(alone, "FFF", true);
        EXPECT_EQ(g.index, ++index);
        EXPECT_EQ(read, (std::vector<std::string>{g.field[0], g.field[1], g.field[2], "<end>"}))
            << "round " << round << ": " << Shown(g);
      } else if (g.fault == LineFault::kTooFewFields || g.fault == LineFault::kTooManyFields) {
        // The test is kept to faults in the count of fields, because points such as 10 x still
        // make three text fields though their line is refused. If the read fails with an error,
        // the && keeps back() from being called on a vector that may be empty.
        bool three_whole =
            test::ErrorOf([&] { read = test::ReadByPattern(alone, "FFF", true); }) == 0 &&
            read.back() == "<end>";
        EXPECT_FALSE(three_whole) << "round " << round << ": " << Shown(g);
      }
    }
    EXPECT_LE(at, data_end);
  }
  // The slips made lines of every kind.
  EXPECT_GT(kinds[0], 500);
  // These floors matter because the checks above depend on the verdict: if the slips made no
  // refused lines, that branch would pass without having run.
  EXPECT_GT(kinds[1], 50);
  EXPECT_GT(kinds[2], 5);
}

// Everything a reader gives of a line, as text.
std::string Whole(const RecordLine& l) {
  std::string s = Shown(l) + (l.cut ? " cut" : "") + " faults [" + l.texts_fault + "|" +
                  l.points_fault + "|" + l.later_points_fault + "] lengths";
  for (uint64_t n : l.length) s += " " + std::to_string(n);
  return s;
}

// The lines as Next alone gives them, and as the runs with Next between
// them do; and how many records the runs gave.
std::vector<std::string> JudgeBothWays(const std::string& bytes, const RecordLineOptions& o,
                                       std::vector<std::string>* by_runs, size_t* in_runs) {
  WriteFileBytes("QUORIX.DAT", bytes);
  Files files;
  std::vector<std::string> alone;
  RecordLine l;
  RecordLineReader one(files, files.OpenTextFile("QUORIX.DAT", FileMode::kInput), o);
  while (one.Next(l)) alone.push_back(Whole(l));
  alone.push_back("end " + std::to_string(one.data_end()) + " lines " +
                  std::to_string(one.lines()) + " records " + std::to_string(one.records()));
  RecordLineReader runs(files, files.OpenTextFile("QUORIX.DAT", FileMode::kInput), o);
  by_runs->clear();
  for (;;) {
    const size_t n = runs.NextRun([&](const RunRecord& r) {
      ToRecordLine(r, l);
      by_runs->push_back(Whole(l));
    });
    *in_runs += n;
    // A run may stop for its size, so after one that gave records another is tried. 0 means that
    // the next line is not for a run or that the data is at its end; Next then takes the line, or
    // returns false and ends the loop.
    if (n > 0) continue;
    if (!runs.Next(l)) break;
    by_runs->push_back(Whole(l));
  }
  by_runs->push_back("end " + std::to_string(runs.data_end()) + " lines " +
                     std::to_string(runs.lines()) + " records " + std::to_string(runs.records()));
  files.CloseAllFiles();
  return alone;
}

// The runs of lines in the writers' forms give each record exactly as Next
// does, and leave every other line to it: the forms side by side with the
// lines they stop at, under each option, and random databases with slips.
TEST(RecordLines, RunsGiveWhatNextGives) {
  TempDir dir;
  const std::string forms =
      "\"Q one, two\xF0\",\"A\", 10\r\n\"Q\",A,5\r\n\"R\",\"B, c\",15\r\n\"S\",,7\n\"\",\"\",  "
      "0\r\n";
  // Variations close to the forms, such as a sign, a blank after the points, a tab in the question
  // or a lone CR. Some are good records and some are refused; what counts is that both ways agree
  // on them.
  const std::string others[] = {"\"Q\",A,+5\r\n",      "\"Q\",A,40000\r\n",
                                "\"Q\",A,1 5\r\n",     "\"Q\",A,\"10\"\r\n",
                                "\r\n  \"Q\",A,5\r\n", "\"Q\tx\",A,5\r\n",
                                "\"Q\",A,12345\r\n",   "\"Q\",A , 5\r\n",
                                "\"Q\",A,5 \r\n",      "\"Q\"x,A,5\r\n",
                                "\"Q\",A,5\r",         "\"Q\",A,5,6\r\n",
                                "\"Q\r\nR\",A,5\r\n",  std::string("\"Q\0\",A,5\r\n", 10),
                                "\"Q\",A,0005\r\n"};
  // options[0] keeps the defaults. The limits of 2 and 1 fall inside the five lines of forms, so
  // the treatment of the points changes among lines that a run could take together.
  RecordLineOptions options[5];
  options[1].keep = 3;
  options[2].keep = 0;
  options[3].number_points = 2;
  options[3].judge_later_points = true;
  options[4].number_points = 1;  // the later records' points read as text only
  std::string many;              // more lines than one run gives
  for (int i = 0; i < 300; ++i) many += forms;
  size_t in_runs = 0;
  std::vector<std::string> by_runs;
  for (const RecordLineOptions& o : options) {
    for (const std::string& other : others) {
      // The line stands between, before and after the forms, behind a 1A byte where it is past the
      // end of the data, without its last byte, and between two stretches of 300 x 5 = 1500 lines.
      for (const std::string& bytes :
           {forms + other + forms, other + forms, forms + other, forms + "\x1A" + other,
            forms + other.substr(0, other.size() - 1), many + other + many}) {
        // The macro takes its second value by reference, so the comparison sees by_runs as the
        // call has filled it; a copy made beforehand could be stale.
        EXPECT_EQ(JudgeBothWays(bytes, o, &by_runs, &in_runs), by_runs)
            << EscapedText(bytes, 200, false) << " keep " << o.keep;
      }
    }
  }
  // If NextRun gave nothing, Next would do all the work and both ways would agree without testing
  // a run.
  EXPECT_GT(in_runs, 1000u);

  std::mt19937 rng(3107);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string dat;
    for (int i = 0, n = 1 + pick(12); i < n; ++i)
      dat += "\"Question " + std::to_string(i) + (pick(2) ? ", a comma" : "") + "\"," +
             (pick(2) ? "\"ANS\"," : "ANS,") + (pick(2) ? " " : "") +
             std::to_string(pick(3) ? pick(30) : 40000) + (pick(4) ? "\r\n" : "\n");
    for (int slips = pick(4); slips > 0; --slips) {
      static const char* kSlips[] = {",", "\"", "\r\n", "\n", " ", "\x1A", "x y", "\t"};
      dat.insert(rng() % (dat.size() + 1), kSlips[pick(8)]);
    }
    EXPECT_EQ(JudgeBothWays(dat, {}, &by_runs, &in_runs), by_runs)
        << "round " << round << ": " << EscapedText(dat, 400, false);
  }
}

}  // namespace
}  // namespace qk
