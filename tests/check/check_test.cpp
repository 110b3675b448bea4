#include "check/check.h"

#include <gtest/gtest.h>

#include "check/report.h"
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "base/numbers.h"
#include "doubles/failing_os.h"
#include "files/files.h"
#include "files/pieces.h"
#include "rotation/round_files.h"
#include "store/question_record.h"
#include "store/record_lines.h"
#include "support/harness.h"

namespace qk {
namespace {

using namespace std::string_literals;
using test::Headless;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A small clean folder: set size 2, two slots of which one has finished,
// four records in the three writers' forms.
const std::string kDatLines[] = {
    "\"Who wrote the Odyssey, and when?\xF0\",\"HOMER\", 10\r\n",   // add dialog
    "\"What is the capital of Canada?\xF0\",OTTAWA,5\r\n",          // import
    "\"Which planet is the largest one?\xF0\",\"JUPITER\",15\r\n",  // rewrite
    "\"What is the square root of 144?\xF0\",\"12\", 5\r\n",
};
std::string Dat() {
  std::string s;
  for (const std::string& l : kDatLines) s += l;
  return s;
}
const char kQue[] =
    "\"Which metal is liquid at room temperature?\xF0\",\"MERCURY\", 10\r\n"
    "\"How many legs has a spider got?\xF0\",\"8\", 5\r\n";
const char kSco[] =
    "JANE DOE                      , 3 ,YYN, 2 ,12/20\r\n"
    "JOHN DOE                      , 1 ,YNN, 1 ,12/20\r\n";
const char kOld[] = "Which river flows through Cairo?\xF0,NILE,10\r\n";

void WriteCleanFolder() {
  test::WriteConfig("2", "2", "1");
  WriteFileBytes("QUORIX.DAT", Dat());
  WriteFileBytes("QUORIX.QUE", kQue);
  WriteFileBytes("QUORIX.SCO", kSco);
  WriteFileBytes("QUORQUE.OLD", kOld);
  WriteFileBytes("LASTANS.DAT", std::string(60, ' '));
}

const std::string kConfigShown =
    "QUORIX.CFG: line 8 (raw line 8) \"2\": slot count 2\n"
    "QUORIX.CFG: line 11 (raw line 11) \"2\": set size 2\n"
    "QUORIX.CFG: line 13 (raw line 13) \"1\": minimum finishers 1\n";

// The summary of the clean folder's counts, on a night that rotates.
const std::string kRotates =
    "QUORIX.DAT: 4 records: 2 nights at set size 2\n"
    "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n"
    "tonight's event: rotates\n";

// Every file of the current folder with its bytes.
std::map<std::string, std::string> FolderBytes() {
  std::map<std::string, std::string> m;
  for (const auto& e : std::filesystem::directory_iterator("."))
    m[e.path().filename().string()] = ReadFileBytes(e.path().string());
  return m;
}

struct CheckRun {
  int status;
  std::string out;
};
CheckRun Check(bool quiet = false, CheckHooks hooks = {}, Os& os = RealOs()) {
  Files files;
  std::ostringstream out;
  CheckOptions o;
  o.quiet = quiet;
  int status = CheckGameFolder(files, os, o, out, hooks);
  return {status, out.str()};
}

// Reads of one byte at a time: every look at a file's bytes meets its
// pieces at their smallest.
class ByteReadsOs : public ForwardingOs {
 public:
  ByteReadsOs() : ForwardingOs(RealOs()) {}
  long Read(int fd, void* buf, size_t n) override {
    return ForwardingOs::Read(fd, buf, n < 1 ? n : 1);
  }
};

std::string DatWith(size_t line, const std::string& bytes) {
  std::string s;
  for (size_t i = 0; i < 4; ++i) s += i + 1 == line ? bytes : kDatLines[i];
  return s;
}

std::string Question(size_t n) {
  std::string q;
  while (q.size() < n) q += "word ";
  q.resize(n);
  if (q.back() == ' ') q.back() = 'x';
  return q;
}

struct Fixture {
  const char* name;
  std::function<void()> fault;  // made on the clean folder
  std::string shown;            // what the check prints, config lines included
  int status;
};

// Each fault made on a clean folder of its own: what the check prints, its
// status, the folder left as it was, and -q with the summary alone.
void ExpectEach(const std::vector<Fixture>& fixtures) {
  for (const Fixture& f : fixtures) {
    TempDir dir;
    WriteCleanFolder();
    f.fault();
    std::map<std::string, std::string> before = FolderBytes();
    CheckRun r = Check();
    EXPECT_EQ(r.out, f.shown) << f.name;
    EXPECT_EQ(r.status, f.status) << f.name;
    EXPECT_EQ(FolderBytes(), before) << f.name << ": the check changed the folder";
    // -q prints the summary alone: the last lines, from the database's count.
    CheckRun q = Check(true);
    EXPECT_EQ(q.status, f.status) << f.name;
    EXPECT_EQ(q.out, f.shown.substr(f.shown.rfind("\nQUORIX.DAT: ") + 1)) << f.name;
  }
}

// The clean folder itself: nothing to report, a night that rotates.
TEST(Check, CleanFolder) {
  ExpectEach({
      {"clean", [] {}, kConfigShown + kRotates + "check: nothing found\n", 0},
  });
}

// Lines of the database that the readers do not take as one record in a
// writer's form, and what that does to the records after them.
TEST(Check, RecordLineForms) {
  ExpectEach({
      {"no points",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(2, "\"What is the capital of Canada?\xF0\",OTTAWA\r\n"));
       },
       kConfigShown +
           "QUORIX.DAT:2 (byte 49): 2 fields, no points: the next record's question is read as the "
           "points\n" +
           "QUORIX.DAT: 3 records: 1 night at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 601: the "
           "rotation refuses QUORIX.DAT line 2\n" +
           "check: 1 finding\n",
       1},
      {"four fields",
       [] {
         WriteFileBytes(
             "QUORIX.DAT",
             DatWith(3, "\"Which planet is the largest one?\xF0\",\"JUPITER\",15,9\r\n"));
       },
       kConfigShown + "QUORIX.DAT:3 (byte 93): 4 fields: the next record would begin with \"9\"\n" +
           "QUORIX.DAT: 3 records: 1 night at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 601: the "
           "rotation refuses QUORIX.DAT line 3\n" +
           "check: 1 finding\n",
       1},
      {"LF line ends",
       [] {
         std::string d = Dat();
         std::string lf;
         for (char c : d)
           if (c != '\r') lf += c;
         WriteFileBytes("QUORIX.DAT", lf);
       },
       kConfigShown +
           "QUORIX.DAT:1 (byte 0): 4 lines end in LF only; the program reads them, a rewrite "
           "turns them into CR LF\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"lone CR line end",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(1, "\"Who wrote the Odyssey, and when?\xF0\",\"HOMER\", 10\r"));
       },
       kConfigShown +
           "QUORIX.DAT:1 (byte 0): 1 line ends in a lone CR; the program reads them, a rewrite "
           "turns them into CR LF\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"no last line end",
       [] {
         std::string d = Dat();
         d.resize(d.size() - 2);
         WriteFileBytes("QUORIX.DAT", d);
       },
       kConfigShown + "QUORIX.DAT:4 (byte 143): no line end: the data ends here\n" + kRotates +
           "check: 1 finding\n",
       1},
      {"blanks after the last line", [] { WriteFileBytes("QUORIX.DAT", Dat() + "   "); },
       kConfigShown + "QUORIX.DAT:5 (byte 187): an empty line: a rotation passes over it\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"an empty line between records",
       [] {
         WriteFileBytes("QUORIX.DAT", kDatLines[0] + kDatLines[1] + "\r\n" + kDatLines[2] +
                                          " \t\r\n" + kDatLines[3]);
       },
       kConfigShown + "QUORIX.DAT:3 (byte 93): an empty line: a rotation passes over it\n" +
           "QUORIX.DAT:5 (byte 145): an empty line: a rotation passes over it\n" + kRotates +
           "check: 2 findings\n",
       1},
      {"NUL byte",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(2, "\"What is the capital\0 of Canada?\xF0\",OTTAWA,5\r\n"s));
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): 1 NUL byte: the readers drop it\n" + kRotates +
           "check: 1 finding\n",
       1},
      {"points the number reader splits",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(2, "\"What is the capital of Canada?\xF0\",OTTAWA,1 0\r\n"));
       },
       kConfigShown +
           "QUORIX.DAT:2 (byte 49): points \"1 0\" read as 1 by the number reader: the rest is "
           "left for the next record\n" +
           "QUORIX.DAT: 3 records: 1 night at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 601: the "
           "rotation refuses QUORIX.DAT line 2\n" +
           "check: 1 finding\n",
       1},
      {"a blank after a comma",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(3, "\"Which planet is the largest one?\xF0\", \"JUPITER\",15\r\n"));
       },
       kConfigShown +
           "QUORIX.DAT:3 (byte 93): not in a writer's form: read as \"Which planet is the largest "
           "one?"
           "\xE2\x89\xA1"
           "\", \"JUPITER\", \"15\"\n" +
           kRotates + "check: 1 finding\n",
       1},
  });
}

// The cases seen on boards: a double quote that a rewrite would have put
// inside quotes, in the database and in a question set published so; a
// file saved by a modern editor.
TEST(Check, SeenOnBoards) {
  const std::string kStops =
      "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n"
      "tonight's event: stops with error 62 (input past end of file) at line ";
  ExpectEach({
      {"a double quote in a question the rewrite would quote",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(4, "What is the \"square\" root of 144?\xF0,\"12\", 5\r\n"));
       },
       kConfigShown +
           "QUORIX.DAT:4 (byte 143): the question \"What is the \"square\" root of "
           "144?\xE2\x89\xA1\" "
           "holds a double quote: written between double quotes, it would end there\n" +
           "QUORIX.DAT:4 (byte 143): not in a writer's form: read as \"What is the \"square\" root "
           "of 144?\xE2\x89\xA1\", \"12\", \"5\"\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" + kStops +
           "601: the rotation refuses QUORIX.DAT line 4\n" + "check: 2 findings\n",
       1},
      {"a question set that a rotation cannot read back",
       [] {
         WriteFileBytes("QUORIX.QUE",
                        "\"mountain is the highest above sea level?\xF0\"\",\"EVEREST\", 5\r\n");
       },
       kConfigShown + "QUORIX.QUE:1 (byte 0): 4 fields: the next record would begin with \"5\"\n" +
           "QUORIX.QUE: 0 questions, the set size is 2\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" + kStops +
           "600: the rotation refuses QUORIX.QUE line 1\n" + "check: 2 findings\n",
       1},
      {"a byte order mark and UTF-8 letters",
       [] {
         WriteFileBytes("QUORIX.DAT", "\xEF\xBB\xBF" + DatWith(4,
                                                               "\"Where is the Caf\xC3\xA9 de "
                                                               "Flore?\xF0\",\"PARIS\", 5\r\n"));
       },
       kConfigShown + "QUORIX.DAT:1 (byte 0): 4 fields: the next record would begin with \"10\"\n" +
           "QUORIX.DAT:1 (byte 0): a UTF-8 byte order mark (EF BB BF): the readers take it as the "
           "first bytes of the first line; remove it with: tail -c +4 QUORIX.DAT > "
           "QUORIX.DAT.437\n" +
           "QUORIX.DAT:4 (byte 163): 1 character in UTF-8, the first \"\xC3\xA9\": the program "
           "reads code page 437; when the whole file is UTF-8, convert it with: iconv -f UTF-8 -t "
           "CP437 QUORIX.DAT > QUORIX.DAT.437 (iconv stops at a byte that is not UTF-8)\n" +
           "QUORIX.DAT: 3 records: 1 night at set size 2\n" + kStops +
           "601: the rotation refuses QUORIX.DAT line 1\n" + "check: 3 findings\n",
       1},
  });
}

// The character set is looked at as the database's lines are read: a mark
// and a character cut across reads are told as when read whole.
TEST(Check, CharactersAcrossReads) {
  TempDir dir;
  WriteCleanFolder();
  WriteFileBytes("QUORIX.DAT", "\xEF\xBB\xBF" +
                                   DatWith(3,
                                           "\"Caf\xC3\xA9 \xF0\x9F\x98\x80?\xF0\","
                                           "\"X\", 5\r\n") +
                                   "\x1A\xC3\xA9");
  const CheckRun whole = Check();
  ByteReadsOs bytes;
  const CheckRun cut = Check(false, {}, bytes);
  EXPECT_EQ(cut.out, whole.out);
  EXPECT_EQ(cut.status, whole.status);
  EXPECT_NE(whole.out.find("QUORIX.DAT:1 (byte 0): a UTF-8 byte order mark"), std::string::npos)
      << whole.out;
  EXPECT_NE(whole.out.find(": 2 characters in UTF-8, the first \"\xC3\xA9\""), std::string::npos)
      << whole.out;
}

// A change that a stop left behind: what the next run does with it.
TEST(Check, PendingChange) {
  TempDir dir;
  WriteCleanFolder();
  {
    FailingOs os(RealOs());
    os.FailAt(2, EIO, FailingOs::kRename);  // the rotation cut between its renames
    Headless h(os);
    h.keys.Add("25");
    h.Run("QUORIX.CFG /EVENT=N");
  }
  ASSERT_TRUE(test::FileExists("QUORIX.RO$"));
  CheckRun r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("QUORIX.RO$: a change was stopped while its files were put in place; the "
                       "next run of quorkeep or quorkeep-db completes it first (QUORIX.QUE, "
                       "QUORIX.DAT, QUORIX.SCO, LASTANS.DAT, QUORIX.QU~, QUORIX.SC~, LASTANS.DA~, "
                       "QUORIX.UN~ replaced; QUORQUE.OLD gains its new "
                       "lines), and tonight's event then starts from those files\n"),
            std::string::npos)
      << r.out;
  WriteFileBytes("QUORIX.RO$", "QUORKEEP ROTATION 9\r\nEND\r\n");
  r = Check();
  EXPECT_NE(r.out.find("QUORIX.RO$: an intent file that is no change this program left here"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
  WriteFileBytes("QUORIX.RO$", "QUORKEEP ROTATION 1\r\n");  // cut while it was written
  r = Check(true);
  EXPECT_EQ(r.out.find("QUORIX.RO$"), std::string::npos) << r.out;
  r = Check();
  EXPECT_NE(r.out.find("QUORIX.RO$: scratch files of a change stopped before it put anything in "
                       "place: the next run removes them\n"),
            std::string::npos)
      << r.out;
}

// An end-of-data byte: where the readers stop, and an editor's end.
TEST(Check, EndOfDataByte) {
  ExpectEach({
      {"end-of-data byte before the end",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        kDatLines[0] + kDatLines[1] + "\x1A" + kDatLines[2] + kDatLines[3]);
       },
       kConfigShown +
           "QUORIX.DAT:3 (byte 93): an end-of-data byte (0x1A) before the end: the readers stop "
           "here, 94 bytes follow it\n" +
           "QUORIX.DAT: 2 records: 1 night at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" + "tonight's event: rotates\n" +
           "check: 1 finding\n",
       1},
      {"end-of-data byte inside a line",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(2, "\"What is the capital\x1A of Canada?\xF0\",OTTAWA,5\r\n"));
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): no line end: the data ends here\n" +
           "QUORIX.DAT:2 (byte 49): 1 field at the end of the data: the record is cut short\n" +
           "QUORIX.DAT:2 (byte 69): an end-of-data byte (0x1A) before the end: the readers stop "
           "here, 118 bytes follow it\n" +
           "QUORIX.DAT: 1 record: 0 nights at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 601: the "
           "rotation refuses QUORIX.DAT line 2\n" +
           "check: 3 findings\n",
       1},
      {"end-of-data byte at the end (a DOS editor's)",
       [] { WriteFileBytes("QUORIX.DAT", Dat() + "\x1A"); },
       kConfigShown + "QUORIX.DAT:5 (byte 187): an end-of-data byte (0x1A) ends the file\n" +
           kRotates + "check: nothing found\n",
       0},
  });
}

// Whole records that break a record's limits.
TEST(Check, RecordLimits) {
  ExpectEach({
      {"question too short",
       [] { WriteFileBytes("QUORIX.DAT", DatWith(2, "\"Lima is where?\xF0\",LIMA,5\r\n")); },
       kConfigShown + "QUORIX.DAT:2 (byte 49): question of 14 characters: outside 15 to 215\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"question too long",
       [] {
         std::string q = Question(216);
         q[70] = '\xF0';
         q[140] = '\xF0';
         q[210] = '\xF0';
         WriteFileBytes("QUORIX.DAT", DatWith(2, "\"" + q + "\xF0\",OTTAWA,5\r\n"));
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): question of 216 characters: outside 15 to 215\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"display line over 72",
       [] {
         WriteFileBytes("QUORIX.DAT", DatWith(2, "\"" + Question(80) + "\xF0\",OTTAWA,5\r\n"));
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): display line 1 of 80 characters: over 72\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"answer over 30",
       [] {
         WriteFileBytes("QUORIX.DAT", DatWith(2, "\"What is the capital of Canada?\xF0\"," +
                                                     std::string(31, 'O') + ",5\r\n"));
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): answer of 31 characters: over 30\n" + kRotates +
           "check: 1 finding\n",
       1},
      {"points not 5, 10 or 15",
       [] {
         WriteFileBytes("QUORIX.DAT",
                        DatWith(3, "\"Which planet is the largest one?\xF0\",\"JUPITER\",7\r\n"));
       },
       kConfigShown + "QUORIX.DAT:3 (byte 93): points \"7\": not 5, 10 or 15\n" + kRotates +
           "check: 1 finding\n",
       1},
  });
}

// A question that stands twice, or that the archive holds.
TEST(Check, QuestionsSeenBefore) {
  ExpectEach({
      {"the same question twice", [] { WriteFileBytes("QUORIX.DAT", DatWith(4, kDatLines[1])); },
       kConfigShown + "QUORIX.DAT:4 (byte 143): the same question as line 2\n" + kRotates +
           "check: 1 finding\n",
       1},
      {"played before",
       [] {
         WriteFileBytes("QUORQUE.OLD",
                        std::string(kOld) + "What is the capital of Canada?\xF0,OTTAWA,5\r\n");
       },
       kConfigShown + "QUORIX.DAT:2 (byte 49): played before: QUORQUE.OLD holds this question\n" +
           kRotates + "check: 1 finding\n",
       1},
  });
}

// The question set, the score file and the answer file.
TEST(Check, RoundFiles) {
  ExpectEach({
      {"question set longer than the set size",
       [] { WriteFileBytes("QUORIX.QUE", std::string(kQue) + kQue); },
       kConfigShown + "QUORIX.QUE: 4 questions, the set size is 2\n" + kRotates +
           "check: 1 finding\n",
       1},
      {"question set cut short",
       [] { WriteFileBytes("QUORIX.QUE", "\"Which metal is liquid?\xF0\",\"MERCURY\"\r\n"); },
       kConfigShown +
           "QUORIX.QUE:1 (byte 0): 2 fields, no points: the next record's question is read as "
           "the points\n" +
           "QUORIX.QUE: 0 questions, the set size is 2\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 600: the "
           "rotation refuses QUORIX.QUE line 1\n" +
           "check: 2 findings\n",
       1},
      {"score file short", [] { WriteFileBytes("QUORIX.SCO", std::string(kSco).substr(0, 50)); },
       kConfigShown +
           "QUORIX.SCO: the event's count of finished slots stops at line 2 with error 62 (input "
           "past end of file)\n" +
           "QUORIX.SCO: 1 line, the slot count is 2\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 600\n" +
           "check: 2 findings\n",
       1},
      {"score field out of range",
       [] {
         WriteFileBytes("QUORIX.SCO",
                        std::string(kSco).substr(0, 50) + "JOHN DOE, 1 ,YNN, 40000 ,12/20\r\n");
       },
       kConfigShown +
           "QUORIX.SCO:2 (byte 50): answered count \"40000\" outside -32768 to 32767: error 6 "
           "(overflow) when read\n" +
           "QUORIX.SCO: the event's count of finished slots stops at line 2 with error 6 "
           "(overflow)\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" +
           "tonight's event: stops with error 6 (overflow) at line 600\n" + "check: 2 findings\n",
       1},
      {"score file with LF line ends",
       [] {
         std::string lf;
         for (char c : std::string(kSco))
           if (c != '\r') lf += c;
         WriteFileBytes("QUORIX.SCO", lf);
       },
       kConfigShown +
           "QUORIX.SCO:1 (byte 0): 2 lines end in LF only; the program reads them, a rewrite "
           "turns them into CR LF\n" +
           kRotates + "check: 1 finding\n",
       1},
      {"answer file length", [] { WriteFileBytes("LASTANS.DAT", std::string(61, ' ')); },
       kConfigShown + "LASTANS.DAT: 61 bytes, not a multiple of 30\n" + kRotates +
           "check: 1 finding\n",
       1},
  });
}

// The configuration's numbers, and what tonight's event does with them.
TEST(Check, Configuration) {
  ExpectEach({
      {"not enough finished", [] { test::WriteConfig("2", "2", "2"); },
       std::string("QUORIX.CFG: line 8 (raw line 8) \"2\": slot count 2\n") +
           "QUORIX.CFG: line 11 (raw line 11) \"2\": set size 2\n" +
           "QUORIX.CFG: line 13 (raw line 13) \"2\": minimum finishers 2\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" +
           "QUORIX.SCO: 1 of 2 slots finished, 2 needed\n" +
           "tonight's event: does not rotate: not enough players have completed the set\n" +
           "check: nothing found\n",
       0},
      {"GTUSER.BBS in the configuration",
       [] {
         WriteFileBytes(
             "QUORIX.CFG",
             "cfg1\r\nC:\\BBS\\gtuser.bbs\r\ncfg3\r\ncfg4\r\ncfg5\r\ncfg6\r\ncfg7\r\ncfg8\r\n"
             "cfg9\r\n2\r\ncfg11\r\ncfg12\r\n2\r\ncfg14\r\n1\r\n");
       },
       std::string(
           "QUORIX.CFG: raw lines 5 and 6 are not stored: GTUSER.BBS stands in the file\n") +
           "QUORIX.CFG: line 8 (raw line 10) \"2\": slot count 2\n" +
           "QUORIX.CFG: line 11 (raw line 13) \"2\": set size 2\n" +
           "QUORIX.CFG: line 13 (raw line 15) \"1\": minimum finishers 1\n" + kRotates +
           "check: nothing found\n",
       0},
      {"set size rounded", [] { test::WriteConfig("2", "2.5", "1"); },
       std::string("QUORIX.CFG: line 8 (raw line 8) \"2\": slot count 2\n") +
           "QUORIX.CFG: line 11 (raw line 11) \"2.5\": set size 2, rounded from 2.5\n" +
           "QUORIX.CFG: line 13 (raw line 13) \"1\": minimum finishers 1\n" +
           "QUORIX.DAT: 4 records: 2 nights at set size 2\n" +
           "QUORIX.SCO: 0 of 2 slots finished, 1 needed\n" +
           "tonight's event: does not rotate: not enough players have completed the set\n" +
           "check: nothing found\n",
       0},
      {"set size over 100", [] { test::WriteConfig("2", "150", "1"); },
       std::string("QUORIX.CFG: line 8 (raw line 8) \"2\": slot count 2\n") +
           "QUORIX.CFG: line 11 (raw line 11) \"150\": set size 150\n" +
           "QUORIX.CFG: line 13 (raw line 13) \"1\": minimum finishers 1\n" +
           "QUORIX.CFG: line 11: set size 150 outside 0 to 100: a rotation changes nothing\n" +
           "QUORIX.DAT: 4 records\n" + "QUORIX.SCO: 0 of 2 slots finished, 1 needed\n" +
           "tonight's event: changes nothing: the set size is outside 0 to 100\n" +
           "check: 1 finding\n",
       1},
      {"fewer records than the set size", [] { test::WriteConfig("2", "5", "0"); },
       std::string("QUORIX.CFG: line 8 (raw line 8) \"2\": slot count 2\n") +
           "QUORIX.CFG: line 11 (raw line 11) \"5\": set size 5\n" +
           "QUORIX.CFG: line 13 (raw line 13) \"0\": minimum finishers 0\n" +
           "QUORIX.QUE: 2 questions, the set size is 5\n" +
           "QUORIX.DAT: 4 records: 0 nights at set size 5\n" +
           "QUORIX.SCO: 0 of 2 slots finished, 0 needed\n" +
           "tonight's event: stops with error 62 (input past end of file) at line 601\n" +
           "check: 1 finding\n",
       1},
  });
}

// A file that cannot be read.
TEST(Check, UnreadableFiles) {
  ExpectEach({
      {"configuration missing", [] { std::filesystem::remove("QUORIX.CFG"); },
       std::string("QUORIX.CFG: cannot be read: error 53 (file not found)\n") +
           "QUORIX.DAT: 4 records\n" +
           "tonight's event: stops with error 53 (file not found) at line 103\n" +
           "check: 1 finding\n",
       2},
      {"database missing", [] { std::filesystem::remove("QUORIX.DAT"); },
       kConfigShown + "QUORIX.DAT: cannot be read: error 53 (file not found)\n" +
           "QUORIX.DAT: not read\n" + "QUORIX.SCO: 1 of 2 slots finished, 1 needed\n" +
           "tonight's event: stops with error 53 (file not found) at line 601\n" +
           "check: 1 finding\n",
       2},
  });
}

// The demo folder's files into the current folder, one by one (a folder
// copied onto one that exists is refused by some systems' libraries).
void CopyDemoHere() {
  for (const auto& e : std::filesystem::directory_iterator(QK_DEMO_DIR))
    std::filesystem::copy_file(e.path(), e.path().filename());
}

TEST(Check, DemoFolderIsClean) {
  TempDir dir;
  CopyDemoHere();
  CheckRun r = Check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("QUORIX.DAT: 65 records: 3 nights at set size 20\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("check: nothing found\n"), std::string::npos) << r.out;
}

#if !defined(_WIN32)  // through a POSIX shell
// The installed command: its options and exit statuses.
std::string RunCommand(const std::string& args, int* status) {
  // Under the emulator of a cross build, when there is one.
  std::string cmd = std::string(QK_EMULATOR) + " " + QK_CHECK_BINARY + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

TEST(Check, Command) {
  TempDir dir;
  CopyDemoHere();
  int status = -1;
  std::string out = RunCommand("", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("tonight's event: does not rotate"), std::string::npos) << out;
  EXPECT_EQ(RunCommand("-q QUORIX.CFG", &status),
            "QUORIX.DAT: 65 records: 3 nights at set size 20\n"
            "QUORIX.SCO: 0 of 10 slots finished, 3 needed\n"
            "tonight's event: does not rotate: not enough players have completed the set\n"
            "check: nothing found\n");
  EXPECT_EQ(status, 0);
  // The package's version, as quorkeep --version gives it, not the game's.
  EXPECT_EQ(RunCommand("--version", &status), "quorkeep-check " + kPackageVersion + "\n");
  EXPECT_EQ(kPackageVersion.find('v'), std::string::npos);
  EXPECT_EQ(status, 0);
  out = RunCommand("--help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.rfind("Usage: quorkeep-check [-q] [CONFIG]\n", 0), 0u) << out;
  out = RunCommand("-q NOSUCH.CFG", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("tonight's event: stops with error 53 (file not found) at line 103"),
            std::string::npos)
      << out;
  out = RunCommand("--bogus", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("unknown option --bogus"), std::string::npos) << out;
  WriteFileBytes("QUORIX.DAT",
                 ReadFileBytes("QUORIX.DAT") + "\"A record without points\xF0\",\"X\"\r\n");
  out = RunCommand("-q", &status);
  EXPECT_EQ(status, 1) << out;
}
#endif

}  // namespace
}  // namespace qk

namespace qk {
namespace {

// Random databases: lines in the three writers' forms, each with its own
// question, and lines spoilt in the ways hand edits spoil them.
struct GenLine {
  std::string bytes;
  bool intact = false;
  std::string text, answer, points;  // of an intact line, as the readers give them
};

std::string RandomWords(std::mt19937& rng, size_t min, size_t max) {
  static const char* words[] = {"alpha", "beta,", "gamma", "delta", "who",  "what", "river",
                                "moon",  "sun",   "cat",   "when?", "tall", "x"};
  size_t want = std::uniform_int_distribution<size_t>(min, max)(rng);
  std::string s;
  while (s.size() < want) {
    if (!s.empty()) s += ' ';
    s += words[rng() % (sizeof words / sizeof *words)];
  }
  return s;
}

GenLine IntactLine(std::mt19937& rng, size_t serial) {
  GenLine g;
  g.intact = true;
  std::string question = "Question " + std::to_string(serial) + " " + RandomWords(rng, 10, 120);
  std::string accumulated;
  for (size_t i = 0; i < question.size(); ++i) {
    // A marker in place of a blank now and then, as the wrap puts them.
    accumulated += question[i] == ' ' && rng() % 9 == 0 ? kLineBreakMarker : question[i];
  }
  g.text = accumulated + kLineBreakMarker;
  static const char* answers[] = {"PARIS", "12", "THE MOON", "X", "NILE RIVER"};
  g.answer = answers[rng() % 5];
  int points = 5 * static_cast<int>(1 + rng() % 3);
  g.points = std::to_string(points);
  switch (rng() % 3) {
    case 0:  // the add dialog's
      g.bytes = FormRecordLine(g.text, g.answer, NumberToText(points), true);
      break;
    case 1:  // the import's
      g.bytes = FormRecordLine(g.text, g.answer, g.points, false);
      break;
    default:  // the rotation's rewrite
      g.bytes = FormRecordLine(g.text, g.answer, g.points, true);
      break;
  }
  g.bytes += "\r\n";
  return g;
}

std::string Escaped(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    s += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return s;
}

// Where `line` stands in `file` at a line start, from `from` on.
size_t FindLine(const std::string& file, const std::string& line, size_t from) {
  for (size_t at = file.find(line, from); at != std::string::npos; at = file.find(line, at + 1))
    if (at == 0 || (at >= 2 && file.compare(at - 2, 2, "\r\n") == 0)) return at;
  return std::string::npos;
}

// The prediction the check prints for tonight's event.
std::string EventLine(const std::string& out) {
  size_t at = out.find("tonight's event: ");
  return out.substr(at, out.find('\n', at) - at);
}

// A record line of the question set, as a rotation writes it.
std::string SetLine(std::mt19937& rng, size_t serial) {
  GenLine g = IntactLine(rng, serial);
  QuestionRecord q{g.text, g.answer, static_cast<int16_t>(std::stoi(g.points))};
  return QuestionSetLine(q) + "\r\n";
}

// One slip of a hand edit, somewhere in the bytes of a file.
void Slip(std::mt19937& rng, std::string& b) {
  if (b.empty()) return;
  auto at = [&] { return static_cast<size_t>(rng() % b.size()); };
  auto nth = [&](const std::string& what) {  // a random occurrence, or npos
    std::vector<size_t> hits;
    for (size_t p = b.find(what); p != std::string::npos; p = b.find(what, p + 1))
      hits.push_back(p);
    return hits.empty() ? std::string::npos : hits[rng() % hits.size()];
  };
  size_t p;
  switch (rng() % 10) {
    case 0:  // a field deleted: from a comma to the next comma or line end
      if ((p = nth(",")) != std::string::npos) b.erase(p, b.find_first_of(",\r", p + 1) - p);
      break;
    case 1:  // a comma added
      b.insert(at(), ",");
      break;
    case 2:  // a comma removed
      if ((p = nth(",")) != std::string::npos) b.erase(p, 1);
      break;
    case 3:  // a quote added
      b.insert(at(), "\"");
      break;
    case 4:  // a quote removed
      if ((p = nth("\"")) != std::string::npos) b.erase(p, 1);
      break;
    case 5:  // two lines joined
      if ((p = nth("\r\n")) != std::string::npos) b.erase(p, 2);
      break;
    case 6:  // a line split
      b.insert(at(), "\r\n");
      break;
    case 7:  // a line end changed
      if ((p = nth("\r\n")) != std::string::npos) b.erase(p + (rng() % 2), 1);
      break;
    case 8:  // a byte order mark
      b.insert(0, "\xEF\xBB\xBF");
      break;
    default:  // points made text
      if ((p = nth(",")) != std::string::npos && b.find(',', p + 1) > b.find('\r', p))
        b.replace(p + 1, b.find_first_of("\r\n", p) - p - 1, "ten");
      break;
  }
}

// By serial: the line stands whole, at a line start, after the slips.
std::vector<bool> Untouched(const std::vector<GenLine>& lines, const std::string& slipped) {
  std::vector<bool> whole;
  for (const GenLine& g : lines)
    whole.push_back(FindLine(slipped, g.bytes, 0) != std::string::npos);
  return whole;
}

// The records of a file as the rule reads them back.
std::vector<RecordLine> ReadBack(const char* name, bool* all_records, std::string* unfinished) {
  Files files;
  TextFile f = files.OpenTextFile(name, FileMode::kInput);
  RecordLineReader reader(files, f);
  std::vector<RecordLine> out;
  RecordLine l;
  *all_records = true;
  const std::string bytes = ReadFileBytes(name);
  while (reader.Next(l)) {
    if (l.verdict == LineVerdict::kUnfinished) {
      *unfinished = bytes.substr(static_cast<size_t>(l.begin));
      continue;
    }
    if (l.verdict != LineVerdict::kRecord) *all_records = false;
    out.push_back(l);
  }
  files.CloseAllFiles();
  return out;
}

// Random databases and old sets with hand-edit slips: either the rotation
// refuses, every file as it was, at the line the check names; or every file
// it writes reads back as exactly the records it took. The check's
// prediction for tonight is what the rotation does.
TEST(CheckProperty, TheCheckPredictsTheRotationAndNothingShifts) {
  std::mt19937 rng(20261226);
  int rotated = 0, refused = 0, records = 0, kept = 0;
  for (int round = 0; round < 300; ++round) {
    TempDir dir;
    const int set_size = static_cast<int>(rng() % 8);
    std::vector<GenLine> lines;
    std::string dat, que;
    const size_t n = 1 + rng() % 25;
    for (size_t i = 0; i < n; ++i) {
      lines.push_back(IntactLine(rng, i));
      dat += lines.back().bytes;
    }
    for (size_t i = 0; i < rng() % 4; ++i) que += SetLine(rng, 1000 + i);
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) Slip(rng, dat);
    if (rng() % 6 == 0 && dat.size() > 2) dat.resize(dat.size() - 2);  // no last line end
    if (rng() % 5 == 0) Slip(rng, que);
    const std::vector<bool> untouched = Untouched(lines, dat);
    test::WriteConfig("0", std::to_string(set_size), "0");
    WriteFileBytes("QUORIX.DAT", dat);
    WriteFileBytes("QUORIX.QUE", que);
    WriteFileBytes("QUORIX.SCO", "");
    const std::map<std::string, std::string> before = FolderBytes();

    std::vector<DatabaseLine> seen;
    CheckHooks hooks;
    hooks.on_database_line = [&](const DatabaseLine& l) { seen.push_back(l); };
    const CheckRun check = Check(false, hooks);
    const std::string event = EventLine(check.out);

    Headless h;
    h.Run("QUORIX.CFG /EVENT=Y");
    const std::string& screen = h.log.captured();
    const size_t err = screen.find("ERROR #");
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + Escaped(dat) + "\nQUE " + Escaped(que) +
                 "\n" + check.out + screen);
    if (err != std::string::npos) {
      ++refused;
      int number = 0, place = 0;
      ASSERT_EQ(std::sscanf(screen.c_str() + err, "ERROR # %d LINE # %d", &number, &place), 2);
      EXPECT_EQ(FolderBytes(), before) << "a refused rotation changed a file";
      EXPECT_EQ(check.status, 1);
      EXPECT_EQ(event.rfind("tonight's event: stops with error " + std::to_string(number) + " ", 0),
                0u);
      EXPECT_NE(event.find("at line " + std::to_string(place)), std::string::npos);
      // The line the rotation names, in the check's words too.
      const std::string& named = h.program.run.refused_line;
      if (named.empty()) {
        EXPECT_EQ(event.find("refuses"), std::string::npos);
        continue;
      }
      const size_t colon = named.find(": ");
      const std::string file_line = named.substr(0, colon);  // "QUORIX.DAT line 5"
      EXPECT_EQ(event.substr(event.size() - file_line.size()), file_line);
      const std::string file = file_line.substr(0, file_line.find(' '));
      const std::string at = file + ":" + file_line.substr(file_line.rfind(' ') + 1) + " (byte ";
      bool named_too = false;
      std::istringstream out(check.out);
      for (std::string line; std::getline(out, line);)
        if (line.rfind(at, 0) == 0 &&
            line.substr(line.find("): ") + 3) == check::Glyphs(named.substr(colon + 2)))
          named_too = true;
      EXPECT_TRUE(named_too) << named;
      continue;
    }
    ++rotated;
    EXPECT_EQ(event, "tonight's event: rotates");
    // The records the check takes, and the rotation's files read back.
    std::vector<const DatabaseLine*> taken;
    for (const DatabaseLine& l : seen)
      if (l.record) taken.push_back(&l);
    bool all = true;
    std::string unfinished, none;
    const std::vector<RecordLine> set = ReadBack("QUORIX.QUE", &all, &none);
    EXPECT_TRUE(all && none.empty());
    const std::vector<RecordLine> rest = ReadBack("QUORIX.DAT", &all, &unfinished);
    EXPECT_TRUE(all);
    ASSERT_EQ(set.size() + rest.size(), taken.size());
    ASSERT_EQ(set.size(), static_cast<size_t>(set_size));
    for (size_t i = 0; i < taken.size(); ++i) {
      const DatabaseLine& t = *taken[i];
      const RecordLine& r = i < set.size() ? set[i] : rest[i - set.size()];
      EXPECT_EQ(r.field[0], t.text) << i;
      EXPECT_EQ(r.field[1], t.answer) << i;
      if (i < set.size()) {
        EXPECT_EQ(r.points, t.value) << i;
      } else {
        EXPECT_EQ(r.field[2], t.points) << i;
      }
      // A line no slip touched is exactly the record it was written as.
      size_t serial = 0, digit = 9;
      for (; t.text.rfind("Question ", 0) == 0 && digit < t.text.size() &&
             std::isdigit(static_cast<unsigned char>(t.text[digit]));
           ++digit)
        serial = serial * 10 + static_cast<size_t>(t.text[digit] - '0');
      if (digit > 9 && serial < lines.size() && untouched[serial]) {
        EXPECT_EQ(t.text, lines[serial].text);
        EXPECT_EQ(t.answer, lines[serial].answer);
      }
      ++records;
    }
    if (!unfinished.empty()) {
      EXPECT_EQ(dat.substr(dat.size() - unfinished.size()), unfinished);
      ++kept;
    }
  }
  EXPECT_GT(rotated, 60);
  EXPECT_GT(refused, 60);
  EXPECT_GT(kept, 0);  // an unfinished last record, carried over as it stands
  std::printf("property: %d rotated, %d refused, %d records read back, %d kept unfinished\n",
              rotated, refused, records, kept);
}

// Random databases read in pieces at once, the pieces cut a few hundred
// bytes apart, on one thread and on several: the same output and status as
// one reading of the file. The databases hold copies of earlier questions
// (in other pieces and the same), slips of hand edits (fields that run on
// over a cut, joined and split lines, lone CRs and LFs, empty lines), UTF-8
// characters, the end-of-data byte, and a last line without its line end.
TEST(CheckProperty, PiecesAtOnceFindWhatOneReadingFinds) {
  std::mt19937 rng(20261221);
  int cut = 0;
  for (int round = 0; round < 300; ++round) {
    TempDir dir;
    std::string dat, old;
    std::vector<GenLine> lines;
    const size_t n = 2 + rng() % 60;
    for (size_t i = 0; i < n; ++i) {
      if (!lines.empty() && rng() % 5 == 0) {  // a copy of an earlier question
        dat += lines[rng() % lines.size()].bytes;
        continue;
      }
      lines.push_back(IntactLine(rng, i));
      if (rng() % 9 == 0) lines.back().bytes.insert(3, "caf\xC3\xA9 ");
      dat += lines.back().bytes;
      if (rng() % 7 == 0) old += lines.back().text + ",X,5\r\n";
    }
    for (int k = static_cast<int>(rng() % 5); k > 0; --k) Slip(rng, dat);
    if (rng() % 8 == 0)
      dat.insert(FindLine(dat, "\"", dat.size() / 2 + 1) == std::string::npos
                     ? dat.size()
                     : FindLine(dat, "\"", dat.size() / 2 + 1),
                 "\r\n \r\n\r\n");
    if (rng() % 10 == 0) dat.insert(rng() % dat.size(), "\x1A");
    if (rng() % 6 == 0 && dat.size() > 2) dat.resize(dat.size() - 2);
    test::WriteConfig("0", std::to_string(rng() % 12), "0");
    WriteFileBytes("QUORIX.DAT", dat);
    WriteFileBytes("QUORIX.QUE", "");
    WriteFileBytes("QUORIX.SCO", "");
    WriteFileBytes("QUORQUE.OLD", old);
    CheckHooks narrow;  // now and then fingerprints that meet often
    if (rng() % 2) narrow.copy_sizing = {64, 7};
    CheckHooks pieces = narrow;
    pieces.piece_bytes = 40 + rng() % 400;
    pieces.threads = 1 + static_cast<unsigned>(rng() % 4);
    cut += PieceStarts(RealOs(), "QUORIX.DAT", dat.size(), pieces.piece_bytes).size() > 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", pieces of " +
                 std::to_string(pieces.piece_bytes) + " on " + std::to_string(pieces.threads) +
                 " threads\n" + Escaped(dat));
    const CheckRun one = Check(false, narrow);
    const CheckRun at_once = Check(false, pieces);
    EXPECT_EQ(at_once.out, one.out);
    EXPECT_EQ(at_once.status, one.status);
    EXPECT_EQ(Check(true, pieces).out, Check(true, narrow).out);
  }
  EXPECT_GT(cut, 200);  // most files were cut in three pieces or more
}

// The count of findings in the check's last line.
int Findings(const std::string& out) {
  const size_t at = out.rfind("check: ");
  return out.compare(at, 20, "check: nothing found") == 0 ? 0 : std::stoi(out.substr(at + 7));
}

// A large database with many copies, in pieces of many lines: the copies of
// each piece compared on several threads at once, told as one reading tells
// them.
TEST(Check, ManyCopiesComparedAtOnce) {
  std::mt19937 rng(7);
  TempDir dir;
  WriteCleanFolder();
  std::vector<std::string> lines;
  std::string dat;
  for (size_t i = 0; i < 20000; ++i) {
    lines.push_back(i > 0 && rng() % 3 == 0 ? lines[rng() % lines.size()]
                                            : IntactLine(rng, i).bytes);
    dat += lines.back();
  }
  WriteFileBytes("QUORIX.DAT", dat);
  CheckHooks pieces;
  pieces.piece_bytes = 256 << 10;
  pieces.threads = 4;
  const CheckRun one = Check();
  const CheckRun at_once = Check(false, pieces);
  EXPECT_EQ(at_once.out, one.out);
  EXPECT_GT(Findings(one.out), 5000);
}

// A database and its copy with LF line ends: the same records, duplicates
// and findings, apart from the one finding of the line ends and the bytes.
TEST(Check, LineEndCopyFindsTheSame) {
  auto without_bytes = [](std::string out) {
    std::string s;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.find("in LF only") != std::string::npos || line.rfind("check: ", 0) == 0) continue;
      const size_t b = line.find(" (byte ");
      if (b != std::string::npos) line.erase(b, line.find(')', b) + 1 - b);
      const size_t to = line.find(", to byte ");
      if (to != std::string::npos) line.erase(to);
      s += line + "\n";
    }
    return s;
  };
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    WriteCleanFolder();
    std::string dat = Dat() + kDatLines[1];  // a question twice
    for (int i = 0; i < 6; ++i) dat += IntactLine(rng, static_cast<size_t>(i)).bytes;
    Slip(rng, dat);
    WriteFileBytes("QUORIX.DAT", dat);
    const CheckRun crlf = Check();
    std::string lf;
    for (size_t i = 0; i < dat.size(); ++i)
      if (!(dat[i] == '\r' && i + 1 < dat.size() && dat[i + 1] == '\n')) lf += dat[i];
    WriteFileBytes("QUORIX.DAT", lf);
    const CheckRun copy = Check();
    EXPECT_EQ(without_bytes(copy.out), without_bytes(crlf.out)) << Escaped(dat);
    EXPECT_EQ(Findings(copy.out), Findings(crlf.out) + (lf != dat ? 1 : 0));
    if (lf != dat) {
      EXPECT_NE(
          copy.out.find("in LF only; the program reads them, a rewrite turns them into CR LF"),
          std::string::npos);
    }
  }
}

// Many questions, some of them twice or more, some differing only in case
// or in the answer, and an empty line and a record on two lines among
// them: with a filter that misleads (a few bits, fingerprints of three
// bits, so that most questions look alike), the check reports exactly the
// later copies, each with the line of the first.
TEST(Check, SameQuestionsWithAFilterThatMisleads) {
  TempDir dir;
  WriteCleanFolder();
  std::string dat;
  std::string expected;
  std::map<std::string, uint64_t> first;
  std::mt19937 rng(11);
  uint64_t line = 1;
  auto add = [&](const std::string& question, const std::string& rest, uint64_t lines) {
    const uint64_t byte = dat.size();
    dat += "\"" + question + "\"," + rest;
    auto [it, is_first] = first.try_emplace(question, line);
    if (!is_first)
      expected += "QUORIX.DAT:" + std::to_string(line) + " (byte " + std::to_string(byte) +
                  "): the same question as line " + std::to_string(it->second) + "\n";
    line += lines;
  };
  for (int i = 0; i < 600; ++i) {
    const int q = static_cast<int>(rng() % 200);
    const std::string text =
        std::string(q % 7 == 0 ? "question " : "Question ") + std::to_string(q) + " of the set\xF0";
    add(text, "\"A" + std::to_string(i) + "\", " + std::to_string(5 * (1 + i % 3)) + "\r\n", 1);
    if (i == 300) {
      dat += "\r\n";  // an empty line: the lines after it are one further on
      ++line;
    }
    if (i % 150 == 7) add("Two\r\nlines\xF0", "TWO,5\r\n", 2);
  }
  WriteFileBytes("QUORIX.DAT", dat);
  CheckHooks hooks;
  hooks.copy_sizing.filter_bits = 64;
  hooks.copy_sizing.fingerprint_mask = 0x7;
  const std::string out = Check(false, hooks).out;
  std::string same;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.find("the same question as line") != std::string::npos) same += l + "\n";
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(same, expected);
  // The filter as it comes finds the same.
  EXPECT_EQ(Check().out, out);
}

// The characters in UTF-8 among bytes of every kind and line ends of each
// sort, found by the check as a byte-by-byte reading finds them: how many,
// the first one's bytes, its line and its offset.
TEST(Check, Utf8CharactersAmongAnyBytes) {
  // The length of a well-formed character that begins at i; 0 when none.
  auto character_at = [](const std::string& b, size_t i) -> size_t {
    auto byte = [&](size_t k) { return k < b.size() ? static_cast<uint8_t>(b[k]) : 0; };
    auto cont = [&](size_t k, int lo, int hi) { return byte(k) >= lo && byte(k) <= hi; };
    const int c = byte(i);
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      const int lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      const int lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      return cont(i + 1, lo, hi) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
  };
  const std::string pieces[] = {"a",
                                " ",
                                "\r",
                                "\n",
                                "\r\n",
                                "\xF0",
                                "\xC3\xA9",
                                "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80",
                                "\xED\xA0\x80",
                                "\xC3",
                                "\x80",
                                "\xE0\x80",
                                "\xF4\x90",
                                "\"",
                                ","};
  std::mt19937 rng(3);
  int found = 0;
  for (int round = 0; round < 150; ++round) {
    TempDir dir;
    WriteCleanFolder();
    std::string dat;
    const size_t length = 20 + rng() % 1500;
    const int rare = 1 + static_cast<int>(rng() % 40);  // characters among plain bytes
    while (dat.size() < length) {
      const size_t k = rng() % 100 < static_cast<size_t>(rare) ? rng() % 16 : rng() % 5;
      dat += pieces[k];
    }
    WriteFileBytes("QUORIX.DAT", dat);
    uint64_t count = 0, line = 1, first_line = 0, first_at = 0;
    std::string first;
    for (size_t i = 0; i < dat.size();) {
      const size_t n = character_at(dat, i);
      if (n > 0) {
        if (count++ == 0) {
          first_line = line;
          first_at = i;
          first = dat.substr(i, n);
        }
        i += n;
        continue;
      }
      if (dat[i] == '\r' || (dat[i] == '\n' && (i == 0 || dat[i - 1] != '\r'))) ++line;
      ++i;
    }
    std::string expected;
    if (count > 0) {
      ++found;
      expected = "QUORIX.DAT:" + std::to_string(first_line) + " (byte " + std::to_string(first_at) +
                 "): " + std::to_string(count) + (count == 1 ? " character" : " characters") +
                 " in UTF-8, the first \"" + first + "\"";
    }
    const std::string out = Check().out;
    std::string shown;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("QUORIX.DAT:", 0) == 0 && l.find(" in UTF-8, the first") != std::string::npos)
        shown = l.substr(0, l.find("\": ") + 1);
    EXPECT_EQ(shown, expected) << Escaped(dat);
  }
  EXPECT_GT(found, 100);
}

}  // namespace
}  // namespace qk

namespace qk {
namespace {

// Bytes of any kind in every file the check reads: it ends, with one of its
// three statuses and its summary, whatever they hold.
TEST(CheckProperty, AnyBytesEndInASummary) {
  std::mt19937 rng(17);
  const char alphabet[] = {'"', ',', '\r', '\n', '\0', '\x1A', ' ', '\t', 'a', '1', '5', '\xF0'};
  auto noise = [&](size_t max) {
    std::string s(rng() % max, ' ');
    for (char& c : s) c = alphabet[rng() % sizeof alphabet];
    return s;
  };
  int statuses[3] = {};
  for (int round = 0; round < 300; ++round) {
    TempDir dir;
    WriteCleanFolder();
    const char* names[] = {"QUORIX.DAT", "QUORIX.QUE", "QUORIX.SCO", "QUORIX.CFG", "QUORQUE.OLD"};
    const char* name = names[rng() % 5];
    WriteFileBytes(name, noise(600));
    if (rng() % 2) WriteFileBytes("QUORIX.DAT", Dat() + noise(200));
    CheckRun r = Check();
    ASSERT_GE(r.status, 0);
    ASSERT_LE(r.status, 2);
    ++statuses[r.status];
    EXPECT_NE(r.out.find("\ntonight's event: "), std::string::npos) << name << "\n" << r.out;
    EXPECT_NE(r.out.find("\ncheck: "), std::string::npos) << r.out;
    EXPECT_EQ(r.status == 0, r.out.find("\ncheck: nothing found\n") != std::string::npos) << r.out;
  }
  EXPECT_GT(statuses[1], 100);  // the noise is found
}

}  // namespace
}  // namespace qk
