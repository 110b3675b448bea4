// quorkeep-db import and export: each form's fixtures, hostile ones among
// them, through the import's checks into the database; export and import
// again into an empty folder, the same records.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "db/db.h"
#include "db/transfer_readers.h"
#include "files/files.h"
#include "store/record_lines.h"
#include "support/db_run.h"
#include "support/preamble.h"

namespace qk {
namespace {

using test::Db;
using test::DbResult;

// Builds one database line in the form the import writes: the text in quotes with the byte 0xF0
// closing it, then rest word for word. Line(kQ, "MARS,10") gives the quoted question, a comma,
// MARS,10 and CR LF. An answer that holds a comma needs its own quotes in rest, as "\"PARIS,
// FRANCE\",5" has.
std::string Line(const std::string& stored, const std::string& rest) {
  return "\"" + stored + "\xF0\"," + rest + "\r\n";
}

// 40 characters, inside the 15 to 215 the import accepts, and free of commas, quotes and tabs, so
// it stands unquoted in every form here. A record with this question is refused for its other
// fields or its bytes, not for its length.
const std::string kQ = "Which planet is known as the red planet?";

// One import run and all it leaves behind. Status 1 means some records were refused; the good ones
// of the same file are in dat all the same.
struct FormatCase {
  std::string name;
  std::vector<std::string> options;
  std::string file;
  int status;
  std::string dat;
  std::string err;  // the refusals, before the count line
};

TEST(Transfer, EachFormatThroughTheImportsChecks) {
  const FormatCase cases[] = {
      {"import form, LF and CR LF",
       {},
       kQ + "\\mars\\10\n" + "no separator\r\n" + kQ + "\\A\\7\r\n" + kQ + "\\caf\xC3\xA9\\5",
       1,
       Line(kQ, "MARS,10") + Line(kQ, "CAF\x82,5"),
       "quorkeep-db: F:2: INVALID FORMAT!\n"
       "quorkeep-db: F:3: POINTS VALUE INVALID!... Valid Values: 5, 10, 15\n"},
      {"csv with a header in its own order, quotes, commas and line ends",
       {"--format", "csv"},
       "Answer , QUESTION,points\r\n"
       "mars,\"" +
           kQ +
           "\",10\r\n"
           "\"paris, france\",\"Which city is called \"\"the city of light\"\"\r\nby many?\",5\r\n"
           "\r\n"
           "x,short?,5\r\n"
           "a,b,c,d\r\n",
       1,
       Line(kQ, "MARS,10") +
           Line("Which city is called 'the city of light' by many?", "\"PARIS, FRANCE\",5"),
       "quorkeep-db: F:6: Question Lemgth Invalid... 215 Character Maximum/15 Character "
       "Minimum!\n"
       "quorkeep-db: F:7: 4 fields where 3 are read (the header's)\n"},
      {"tsv without a header",
       {"--format", "tsv"},
       kQ + "\tmars, the red one\t15\n" + kQ + "\tx\n",
       1,
       Line(kQ, "\"MARS, THE RED ONE\",15"),
       "quorkeep-db: F:2: no points\n"},
      {"json, numbers and texts",
       {"--format", "json"},
       "[{\"question\": \"" + kQ +
           "\", \"answer\": \"mars\", \"points\": 10},\n"
           " {\"answer\": 42, \"points\": \"5\", \"question\": \"What is six times seven, "
           "\\u201Cexactly\\u201D?\", \"note\": [1, {\"a\": 2}]},\n"
           " {\"question\": [\"" +
           kQ +
           "\"], \"answer\": \"x\", \"points\": 5},\n"
           " 7, {\"question\": \"\\u4E2D is a character of which language?\", \"answer\": \"x\", "
           "\"points\": 5}]",
       1,
       Line(kQ, "MARS,10") + Line("What is six times seven, 'exactly'?", "42,5"),
       "quorkeep-db: F[2]: question is not a text\n"
       "quorkeep-db: F[3]: not an object\n"
       "quorkeep-db: F[4]: Character Not Allowed: U+4E2D\n"},
      {"opentdb, entities, booleans, difficulties",
       {"--format", "opentdb"},
       "{\"response_code\":0,\"results\":[{\"type\":\"multiple\",\"difficulty\":\"hard\","
       "\"question\":\"Who wrote &quot;Les Mis&eacute;rables&quot; &amp; more?\","
       "\"correct_answer\":\"Victor Hugo\",\"incorrect_answers\":[\"A\",\"B\"]},"
       "{\"type\":\"boolean\",\"difficulty\":\"easy\",\"question\":\"The Sun is a star, "
       "isn&#039;t it?\",\"correct_answer\":\"True\",\"incorrect_answers\":[\"False\"]},"
       "{\"type\":\"boolean\",\"difficulty\":\"medium\",\"question\":\"A bell&#7; rings in "
       "this question?\",\"correct_answer\":\"False\",\"incorrect_answers\":[\"True\"]},"
       "{\"type\":\"boolean\",\"difficulty\":\"deadly\",\"question\":\"" +
           kQ +
           "\","
           "\"correct_answer\":\"False\",\"incorrect_answers\":[\"True\"]}]}",
       1,
       Line("Who wrote 'Les Mis\x82rables' & more?", "VICTOR HUGO,15") +
           Line("The Sun is a star, isn't it?", "TRUE,5"),
       "quorkeep-db: F[2]: Character Not Allowed: U+0007\n"
       "quorkeep-db: F[3]: difficulty 'deadly' is not easy, medium or hard\n"},
      {"--points overrides, code page 437 as it stands",
       {"--points", "15"},
       kQ + "\\caf\x82\\5\r\n",
       0,
       Line(kQ, "CAF\x82,15"),
       ""},
      {"--encoding utf-8 on bytes that are not",
       {"--encoding", "utf-8"},
       kQ + "\\caf\x82\\5\r\n",
       1,
       "",
       "quorkeep-db: F:1: Character Not Allowed: Bytes That Are No UTF-8\n"},
  };
  for (const FormatCase& c : cases) {
    // A new folder for each case, since the import adds to a QUORIX.DAT that is already there and
    // one case's records would turn up in the next.
    TempDir dir;
    WriteFileBytes("F", c.file);
    std::vector<std::string> args = {"import", "F"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    DbResult r = Db(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    // A missing database counts as an empty one, so a case where every record is refused passes
    // whether or not the import creates the file.
    EXPECT_EQ(FileExists("QUORIX.DAT") ? ReadFileBytes("QUORIX.DAT") : "", c.dat) << c.name;
    // The last "quorkeep-db: " begins the count line; what stands before it is the refusals. Where
    // nothing was refused the count line starts at 0 and the cut leaves "", as the --points case
    // expects.
    EXPECT_EQ(r.err.substr(0, r.err.rfind("quorkeep-db: ", r.err.size() - 2)), c.err) << c.name;
  }
}

// A file that is not of its form: status 2, and the database untouched.
TEST(Transfer, UnreadableFilesImportNothing) {
  const std::string big(200000, 'x');
  struct Case {
    std::string format, file, words;
  } cases[] = {
      {"csv", kQ + ",mars,10\r\n\"" + kQ + ",mars,10\r\n", "F:2: a quoted field begins here"},
      {"json", std::string(100, '[') + std::string(100, ']'), "nested deeper than 32"},
      {"json", "[{\"question\": \"caf\xE9\"}]", "F: byte"},
      {"json", "{\"question\": \"x\"}", "not an array"},
      {"opentdb", "[]", "not an object"},
      {"opentdb", "{\"response_code\": 1}", "no results[]"},
      {"json", "[{\"question\": \"" + kQ + "\", \"answer\": \"x\", \"points\": 5}", "F: byte"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // One old record to start with, so that the comparison below catches an added line as well as
    // a lost one.
    WriteFileBytes("QUORIX.DAT", Line(kQ, "OLD,5"));
    WriteFileBytes("F", c.file);
    DbResult r = Db({"import", "F", "--format", c.format});
    EXPECT_EQ(r.status, 2) << c.file.substr(0, 60);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), Line(kQ, "OLD,5"));
  }
  // An input that can't be opened must not create the database either, which shows only in a
  // folder that has none.
  TempDir dir;
  EXPECT_EQ(Db({"import", "NOFILE"}).status, 2);
  EXPECT_FALSE(FileExists("QUORIX.DAT"));
}

// Fields far longer than any check passes are cut where they are read and
// refused by the import's words; the JSON reader holds no more of them.
TEST(Transfer, HugeFieldsAreRefusedNotHeld) {
  const std::string huge(3 * kTransferFieldKept, 'w');
  // Status 1, not 2: the file is still well formed and only the record is refused, so a reader has
  // to find the field's true end beyond the cut. In the first json case an escaped quote follows
  // the long run; taken for the closing quote, it would break the object and turn the refusal into
  // an unreadable file.
  struct Case {
    std::string format, file, words;
  } cases[] = {
      {"csv", "\"" + huge + "\",a,5\r\n" + kQ + ",b,5\r\n", "F:1: Question Lemgth"},
      {"csv", kQ + ",\"" + huge + "\",5\r\n", "F:1: ANSWER TOO LONG"},
      {"import", kQ + "\\a\\5" + huge + "\r\n", "F:1: POINTS VALUE"},
      {"json", "[{\"question\": \"\\u00e9" + huge + "\\\"\", \"answer\": \"a\", \"points\": 5}]",
       "F[0]: Question Lemgth"},
      {"json", "[{\"question\": \"" + kQ + "\", \"answer\": \"" + huge + "\", \"points\": 5}]",
       "F[0]: ANSWER TOO LONG"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes("F", c.file);
    DbResult r = Db({"import", "F", "--format", c.format});
    EXPECT_EQ(r.status, 1) << c.words << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
  }
}

// Of four lines one goes in. The first matches the database despite its case, double space and
// other points; the second is in the archive, the fourth repeats the third. Duplicates are no
// refusals, so the status stays 0.
TEST(Transfer, SkipDuplicatesOfTheDatabaseTheArchiveAndTheFile) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", Line(kQ, "MARS,10"));
  WriteFileBytes("QUORQUE.OLD", "What is the largest ocean on Earth?\xF0,PACIFIC,5\r\n");
  WriteFileBytes("F",
                 "which planet is known as  the RED planet?\\mars\\5\r\n"
                 "What is the largest ocean on Earth?\\pacific\\5\r\n"
                 "Which metal is liquid at room temperature?\\mercury\\10\r\n"
                 "Which metal is liquid at room temperature?\\mercury\\10\r\n");
  DbResult r = Db({"import", "F", "--skip-duplicates"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The record already there keeps its own 10 points; the 5 from the file do not replace them.
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            Line(kQ, "MARS,10") + Line("Which metal is liquid at room temperature?", "MERCURY,10"));
  EXPECT_NE(r.err.find("1 imported, 0 refused, 3 already there"), std::string::npos) << r.err;
}

// The records as the readers read them: stored text, answer, points.
std::vector<std::string> Records() {
  Files files;
  TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
  RecordLineReader reader(files, f, {});
  std::vector<std::string> out;
  RecordLine l;
  while (reader.Next(l)) {
    // EXPECT, because gtest's ASSERT can't be used in a function that returns a value. A line with
    // another verdict fails the test but is still listed.
    EXPECT_EQ(l.verdict, LineVerdict::kRecord);
    out.push_back(l.field[0] + "|" + l.field[1] + "|" + std::to_string(l.points));
  }
  files.CloseAllFiles();
  return out;
}

TEST(Transfer, ExportThenImportGivesTheSameRecords) {
  // Characters that are separators elsewhere: commas for csv, a tab for tsv. Also a 0xF0 in the
  // middle of a text, code page 437 bytes, an empty answer and points with a fraction.
  const std::string dat =
      "\"Who wrote the Odyssey, and when did he live?\xF0\",\"HOMER\", 10\r\n"  // add dialog
      "\"What is the capital of Canada?\xF0\",OTTAWA,5\r\n"                     // import
      "\"Which planet is the largest one?\xF0\",\"JUPITER\",15\r\n"             // rewrite
      "\"" +
      std::string(71, 'q') + "\xF0" + std::string(40, 'r') +
      " \xF0\",\"CAF\x82, AU \tLAIT\",5\r\n"
      "\"Which sign is \xAE this \xAF, it is said?\xF0\",,10.4\r\n";
  std::vector<std::string> before;
  {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", dat);
    before = Records();
  }
  // Without this, two empty lists would compare equal below and the round trip would prove
  // nothing.
  ASSERT_EQ(before.size(), 5u);
  for (std::string format : {"import", "csv", "tsv", "json"}) {
    for (std::string encoding : {"utf-8", "cp437"}) {
      // JSON with cp437 is refused on the command line, as the CommandLine test checks; seven
      // round trips remain.
      if (format == "json" && encoding == "cp437") continue;
      std::string exported;
      {
        TempDir dir;
        WriteFileBytes("QUORIX.DAT", dat);
        DbResult r = Db({"export", "--format", format, "--encoding", encoding});
        ASSERT_EQ(r.status, 0) << format << " " << encoding << r.err;
        exported = r.out;
      }
      TempDir dir;
      WriteFileBytes("F", exported);
      // No --encoding here: the import has to tell UTF-8 from code page 437 by the bytes alone.
      DbResult r = Db({"import", "F", "--format", format});
      EXPECT_EQ(r.status, 0) << format << " " << encoding << r.err;
      // Records are compared, not bytes, since the import writes its own form whichever writer's
      // line it started from.
      EXPECT_EQ(Records(), before) << format << " " << encoding << "\n" << exported;
    }
  }
}

TEST(Transfer, CommandLine) {
  TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"import"},
           {"import", "F", "--format", "xml"},
           {"import", "F", "--points", "7"},
           {"import", "F", "--format", "json", "--encoding", "cp437"},
           {"export", "--format", "opentdb"},
           {"export", "F"},
           {"import", "F", "G"}}) {
    DbResult r = Db(args);
    EXPECT_EQ(r.status, 2) << args.size();
    // F does not exist here, and a missing file gives status 2 as well; only this hint shows that
    // the arguments themselves were refused.
    EXPECT_NE(r.err.find("Try 'quorkeep-db --help'"), std::string::npos) << r.err;
  }
}

TEST(HtmlEntities, KnownOnesDecoded) {
  // One pass only: &amp;amp; becomes &amp; and is not decoded again. Unknown names and a lone &
  // stay as written.
  EXPECT_EQ(DecodeHtmlEntities("&quot;a&quot; &amp;amp; &#039;&#x41;&eacute;&hellip;&bogus; & ;"),
            "\"a\" &amp; 'A\xC3\xA9\xE2\x80\xA6&bogus; & ;");
  // 55296 is 0xD800, the first surrogate, and 1114112 is 0x110000, one past the last code point.
  // Neither is a character, so both stay as text, as does a number without digits.
  EXPECT_EQ(DecodeHtmlEntities("&#55296;&#1114112;&#;"), "&#55296;&#1114112;&#;");
}

}  // namespace
}  // namespace qk
