// Hand-edited and odd databases, rotated and saved into: every record stays
// one record, nothing is glued and no byte is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "doubles/failing_os.h"
#include "store/database_append.h"
#include "store/import.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kQ = "Which planet is known as the red planet?";
const std::string kSaved = AddedLine(kQ + "\xF0", "MARS", 10);

// Saves one question with the add dialog; returns the log.
std::string Save() {
  Headless h;
  test::WriteConfig("3", "1", "1");
  h.keys.Add("1" + kQ + "\rnmars\rn10\rny0\r5");
  h.Run("QUORIX.CFG /EVENT=N");
  return h.log.captured();
}

// Rotates from the menu with the set size given; returns the log.
std::string Rotate(const std::string& set_size) {
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.SCO", "");
  Headless h;
  test::WriteConfig("0", set_size, "0");
  h.keys.Add("25");
  h.Run("QUORIX.CFG /EVENT=N");
  return h.log.captured();
}

// A database as a hand edit or another program leaves it: what a rotation
// takes into the set and leaves behind, and what one save into it makes.
struct Fixture {
  const char* what;
  std::string dat;
  std::string set_size;
  std::string que, rest;  // after the rotation
  std::string saved;      // the database after one save into `dat`
};

void ExpectWholeRecords(const std::vector<Fixture>& cases) {
  for (const Fixture& c : cases) {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", c.dat);
    std::string log = Rotate(c.set_size);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), c.que) << c.what;
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.rest) << c.what;
    size_t stray = c.dat.find('\x1a');
    if (stray != std::string::npos && IsEndOfDataPadding(std::string_view(c.dat).substr(stray)))
      stray = std::string::npos;  // an editor's end: no part of the data
    std::string kept = stray == std::string::npos ? "<none>" : std::to_string(c.dat.size() - stray);
    EXPECT_EQ(log.find("Kept " + kept + " Bytes From End-of-File Mark") != std::string::npos,
              stray != std::string::npos)
        << c.what << "\n"
        << log;
    EXPECT_EQ(log.find("Bytes of an Unfinished Record") != std::string::npos,
              c.rest.find("\n5\r\n") != std::string::npos)
        << c.what << "\n"
        << log;

    WriteFileBytes("QUORIX.DAT", c.dat);
    log = Save();
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.saved) << c.what;
    EXPECT_EQ(log.find("Unfinished Line"), std::string::npos) << c.what;
  }
}

// A last record without its line end, and LF line ends among CR LF ones.
TEST(WholeRecords, LineEnds) {
  ExpectWholeRecords({
      {"no line end after the last record", "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\", 5", "1",
       "\"A q\xF0\",\"A\", 10\r\n", "\"B q\xF0\",\"B\",5\r\n",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\", 5\r\n" + kSaved},
      {"LF line ends", "\"A q\xF0\",\"A\",10\n\"B q\xF0\",B,5\n\"C q\xF0\",\"C\", 15\n", "1",
       "\"A q\xF0\",\"A\", 10\r\n", "\"B q\xF0\",\"B\",5\r\n\"C q\xF0\",\"C\",15\r\n",
       "\"A q\xF0\",\"A\",10\n\"B q\xF0\",B,5\n\"C q\xF0\",\"C\", 15\n" + kSaved},
      {"one LF line among CR LF lines",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\n\"C q\xF0\",\"C\",15\r\n", "2",
       "\"A q\xF0\",\"A\", 10\r\n\"B q\xF0\",\"B\", 5\r\n", "\"C q\xF0\",\"C\",15\r\n",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\n\"C q\xF0\",\"C\",15\r\n" + kSaved},
  });
}

// A bare LF inside a field: a line end in the points, part of the text in quotes.
TEST(WholeRecords, BareLineFeedsInFields) {
  ExpectWholeRecords({
      {"a bare LF inside a quoted question, taken by the set",
       "\"A\nq\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n", "1", "\"A\nq\xF0\",\"A\", 10\r\n",
       "\"B q\xF0\",\"B\",5\r\n", "\"A\nq\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n" + kSaved},
      {"a bare LF inside a quoted question, rewritten",
       "\"A q\xF0\",\"A\",10\r\n\"B\nq\xF0\",\"B\",5\r\n", "1", "\"A q\xF0\",\"A\", 10\r\n",
       "\"B\nq\xF0\",\"B\",5\r\n", "\"A q\xF0\",\"A\",10\r\n\"B\nq\xF0\",\"B\",5\r\n" + kSaved},
      {"a bare LF inside a points field: the LF ends the field, the 0 is a line of its own",
       "\"A q\xF0\",\"A\",1\n0,\"Z\",5\r\n\"B q\xF0\",\"B\",5\r\n", "1", "\"A q\xF0\",\"A\", 1\r\n",
       "\"0\",\"Z\",5\r\n\"B q\xF0\",\"B\",5\r\n",
       "\"A q\xF0\",\"A\",1\n0,\"Z\",5\r\n\"B q\xF0\",\"B\",5\r\n" + kSaved},
  });
}

// A points field 1, LF, 0 as a Unix edit leaves it: the 0 is a line of one
// field, which would shift every record after it, so the rotation stops
// there and changes nothing; a save still goes in after it.
TEST(WholeRecords, ALineOfOneFieldStopsTheRotation) {
  TempDir dir;
  const std::string dat = "\"A q\xF0\",\"A\",1\n0\r\n\"B q\xF0\",\"B\",5\r\n";
  WriteFileBytes("QUORIX.DAT", dat);
  std::string log = Rotate("1");
  EXPECT_NE(log.find("ERROR # 62   LINE # 601"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), dat);
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), "");
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), "");
  log = Save();
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), dat + kSaved);
}

// Empty lines, and a record longer than the read buffer.
TEST(WholeRecords, EmptyLinesAndLongQuestions) {
  ExpectWholeRecords({
      {"empty lines between records and after the last: passed over, no field shifted",
       "\"A q\xF0\",\"A\",10\r\n\r\n\"B q\xF0\",\"B\",5\r\n \t\r\n\"C q\xF0\",\"C\",15\r\n\r\n",
       "2", "\"A q\xF0\",\"A\", 10\r\n\"B q\xF0\",\"B\", 5\r\n", "\"C q\xF0\",\"C\",15\r\n",
       "\"A q\xF0\",\"A\",10\r\n\r\n\"B q\xF0\",\"B\",5\r\n \t\r\n\"C q\xF0\",\"C\",15\r\n\r\n" +
           kSaved},
      {"a question longer than the read buffer, taken by the set",
       "\"" + std::string(300000, 'x') + "\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n", "1",
       "\"" + std::string(300000, 'x') + "\xF0\",\"A\", 10\r\n", "\"B q\xF0\",\"B\",5\r\n",
       "\"" + std::string(300000, 'x') + "\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n" + kSaved},
  });
}

// An end-of-data byte at the end of the data or in its middle.
TEST(WholeRecords, EndOfDataBytes) {
  ExpectWholeRecords({
      {"an editor's end-of-data byte and padding after the last record: not carried, written over",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n\x1a\r\n", "1", "\"A q\xF0\",\"A\", 10\r\n",
       "\"B q\xF0\",\"B\",5\r\n", "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n" + kSaved},
      {"a stray end-of-data byte in the middle",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n\x1a\"C q\xF0\",\"C\",15\r\n", "1",
       "\"A q\xF0\",\"A\", 10\r\n", "\"B q\xF0\",\"B\",5\r\n\x1a\"C q\xF0\",\"C\",15\r\n",
       "\"A q\xF0\",\"A\",10\r\n\"B q\xF0\",\"B\",5\r\n" + kSaved + "\x1a\"C q\xF0\",\"C\",15\r\n"},
  });
}

// The retired set goes to the archive and the answer file field by field: a
// question longer than the read buffer arrives whole, its answer's first 30
// bytes in the answer file; an empty line in the old set is no record.
TEST(WholeRecords, LongRecordRetiredToTheArchive) {
  TempDir dir;
  const std::string big(300000, 'y');
  const std::string answer = "AN ANSWER OF MORE THAN THIRTY CHARACTERS";
  WriteFileBytes("QUORIX.DAT", "\"A q\xF0\",\"A\",10\r\n");
  WriteFileBytes("QUORIX.QUE",
                 "\"" + big + "\xF0\",\"" + answer + "\", 10\r\n\r\n\"S q\xF0\",\"S\", 5\r\n");
  WriteFileBytes("QUORIX.SCO", "");
  Headless h;
  test::WriteConfig("0", "1", "0");
  h.keys.Add("25");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(h.log.captured().find("ERROR"), std::string::npos) << h.log.captured();
  EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"), big + "\xF0," + answer + ",10\r\nS q\xF0,S,5\r\n");
  EXPECT_EQ(ReadFileBytes("LASTANS.DAT"), answer.substr(0, 30) + "S" + std::string(29, ' '));
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), "\"A q\xF0\",\"A\", 10\r\n");
}

// What a stopped writer left at the end is cut off before the next save,
// and the log says so; a whole record without its line end is kept.
TEST(WholeRecords, FragmentCutBeforeASave) {
  TempDir dir;
  const std::string before = "\"A q\xF0\",\"A\",10\r\n";
  for (const std::string& fragment :
       {std::string("\"Question number 5, wh"), std::string("\"B q\xF0\",\"B\", 1"),
        std::string("\"B q\xF0\",B"), std::string("\"B q\xF0\","), std::string("\"")}) {
    WriteFileBytes("QUORIX.DAT", before + fragment);
    std::string log = Save();
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), before + kSaved) << fragment;
    EXPECT_NE(log.find("Unfinished Line Removed From End of QUORIX.DAT: " +
                       std::to_string(fragment.size()) + " Bytes"),
              std::string::npos)
        << log;
  }
}

TEST(WholeRecords, WholeRecordLineRule) {
  struct Case {
    std::string line;
    bool whole;
  } cases[] = {
      {"\"Q\xF0\",\"A\", 10", true},
      {"\"Q\xF0\",A,10", true},
      {"\"Q\xF0\",,5", true},
      {"\"Q\xF0\",\"\",15", true},
      {"\"Q\xF0\",A,10.4", true},
      {"\"Q\xF0\",A,1", false},
      {"\"Q\xF0\",A,", false},
      {"\"Q\xF0\",A", false},
      {"\"Q\xF0\",\"A", false},
      {"\"Q\xF0\"", false},
      {"\"Q\",A,10", true},  // typed by hand: no line-break marker
      {"\"Q\" , \"A\" ,10", true},
      {"\"\",A,10", true},
      {"\"Q\xF0", false},
      {"Q\xF0,A,10", false},
      {"\"Q\xF0\",A,10,5", false},
      {"\"Q\xF0\",A,\"10\"", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsWholeRecordLine(c.line), c.whole) << c.line;
}

// A hand-typed last record without its line end (and without the marker a
// writer of ours puts at the end of the text) is kept by a save and by an
// import, and ended before what they add.
TEST(WholeRecords, HandTypedLastRecordKept) {
  const std::string first = "\"Question number 1 here\xF0\",\"A1\", 10\r\n";
  const std::string hamlet = "\"Who wrote the play Hamlet?\",\"SHAKESPEARE\",10";
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", first + hamlet);
  std::string log = Save();
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), first + hamlet + "\r\n" + kSaved);
  EXPECT_EQ(log.find("Unfinished Line"), std::string::npos) << log;

  WriteFileBytes("QUORIX.DAT", first + hamlet);
  WriteFileBytes("IMPORT.TXT", kQ + "\\mars\\10\r\n");
  Headless h;
  test::WriteConfig("3", "1", "1");
  h.keys.Add("3IMPORT.TXT\r5");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            first + hamlet + "\r\n" + CheckImportLine(kQ + "\\mars\\10").record_line + "\r\n");
  EXPECT_EQ(h.log.captured().find("Unfinished Line"), std::string::npos) << h.log.captured();
}

// An end-of-data byte near the end with only line ends or blanks after it is
// an editor's end of file: an import writes over it and the file ends after
// the new lines; with anything else after it, the new lines go in before it.
TEST(WholeRecords, ImportOverAnEditorsEndOfFile) {
  const std::string dat = "\"Q1 here\xF0\",\"A1\", 10\r\n\"Q2 here\xF0\",\"A2\", 10";
  const std::string added = CheckImportLine(kQ + "\\mars\\10").record_line + "\r\n";
  struct Case {
    std::string after, result;
  } cases[] = {
      {"\x1a\r\n", dat + "\r\n" + added},
      {"\r\n\x1a \r\n\x1a", dat + "\r\n" + added},
      {"\r\n\x1a\"Q3 here\xF0\",\"A3\", 10\r\n",
       dat + "\r\n" + added + "\x1a\"Q3 here\xF0\",\"A3\", 10\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", dat + c.after);
    WriteFileBytes("IMPORT.TXT", kQ + "\\mars\\10\r\n");
    Headless h;
    test::WriteConfig("3", "1", "1");
    h.keys.Add("3IMPORT.TXT\r5");
    h.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.result) << c.after;
  }
}

// Every line a kill can leave of a record line of the add dialog, the import
// or the rotation's rewrite is either taken for a fragment and cut off, or
// reads back as that very record (only a points text that goes on after its
// value, such as 10.0, can be cut and still mean the same).
TEST(WholeRecords, EveryCutOfAWrittenLineIsCutOrTheRecord) {
  struct Form {
    std::string line, points;
  };
  std::vector<Form> forms;
  const std::string stored = "Who wrote the play\xF0Hamlet, and when?\xF0";
  for (int points : {5, 10, 15}) {
    // The add dialog: the points as NumberToText gives them.
    forms.push_back(
        {FormRecordLine(stored, "SHAKESPEARE", NumberToText(points), true), NumberToText(points)});
    // The rewrite: each field as the readers give it, the answer quoted.
    forms.push_back(
        {FormRecordLine(stored, "A, B", std::to_string(points), true), std::to_string(points)});
  }
  // The import: the points text as the file has it.
  for (const char* points :
       {"5", "10", "15", " 10", "+15", "10.0", "5.4", "1.5E1", "100D-1", "15abc", "9.6", "14.9"}) {
    for (const char* answer : {"shakespeare", "shakespeare, w", ""}) {
      ImportLine r = CheckImportLine(std::string("Who wrote the play Hamlet, and when?\\") +
                                     answer + "\\" + points);
      ASSERT_EQ(r.check, ImportCheck::kValid) << points;
      forms.push_back({r.record_line, points});
    }
  }
  for (const Form& f : forms) {
    ASSERT_TRUE(IsWholeRecordLine(f.line)) << f.line;
    const size_t points_at = f.line.size() - f.points.size();
    ASSERT_EQ(f.line.substr(points_at), f.points);
    for (size_t cut = 0; cut < f.line.size(); ++cut) {
      std::string_view part(f.line.data(), cut);
      if (!IsWholeRecordLine(part)) continue;
      // Kept: the question and the answer are whole, and the points mean
      // what the whole text means.
      EXPECT_GT(cut, points_at) << f.line << " cut at " << cut;
      EXPECT_EQ(RoundedPoints(std::string(part.substr(std::min(cut, points_at)))),
                RoundedPoints(f.points))
          << f.line << " cut at " << cut;
    }
  }
}

// Before a stray end-of-data byte, an import's lines and a failed save.
TEST(WholeRecords, SaveFailureBeforeAStrayByteKeepsEverything) {
  TempDir dir;
  const std::string first = "\"A q\xF0\",\"A\",10\r\n";
  const std::string dat = first + "\x1a" + std::string(5000, 'k');
  for (long fail_at = 1; fail_at <= 4; ++fail_at) {
    WriteFileBytes("QUORIX.DAT", dat);
    FailingOs os(RealOs());
    Headless h(os);
    test::WriteConfig("3", "1", "1");
    h.keys.Add("1" + kQ + "\rnmars\rn10\rny0\r5");
    os.FailAt(fail_at, ENOSPC, FailingOs::kWrite);
    h.Run("QUORIX.CFG /EVENT=N");
    std::string got = ReadFileBytes("QUORIX.DAT");
    if (fail_at <= 2) {  // moving the kept bytes, then the line
      EXPECT_TRUE(os.failed()) << fail_at;
    }
    if (os.failed()) {
      EXPECT_NE(h.log.captured().find("ERROR # 61"), std::string::npos) << fail_at;
      EXPECT_TRUE(got == dat) << fail_at;
    } else {
      EXPECT_TRUE(got == first + kSaved + dat.substr(first.size())) << fail_at;
    }
  }
}

}  // namespace
}  // namespace qk
