// The menu's import of question files that are UTF-8, with and without the
// byte order mark: each line in code page 437 before the checks, nearest
// forms for the characters it lacks, a refusal for those with none; any
// other file byte for byte as it stands.
#include <gtest/gtest.h>

#include "base/cp437.h"
#include "base/utf8.h"
#include "store/import.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kQ = "Which planet is known as the red planet?";

std::string Line(const std::string& stored, const std::string& rest) {
  return "\"" + stored + "\xF0\"," + rest + "\r\n";
}

class ImportUtf8 : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteConfig("3", "20", "1"); }
  // The answers come one by one, after each wait.
  void Run(const std::string& file_bytes, const std::string& answers = "") {
    WriteFileBytes("IMPORT.TXT", file_bytes);
    h.keys.Add("3IMPORT.TXT\r");
    int at = 0;
    for (char c : answers) h.keys.Add(std::string(1, c), at += 100);
    h.keys.Add("5", 1000);
    h.Run("QUORIX.CFG /EVENT=N");
  }
  std::string Dat() { return FileExists("QUORIX.DAT") ? ReadFileBytes("QUORIX.DAT") : "<none>"; }
  TempDir dir;
  Headless h;
};

// The characters of the code page become its bytes, the others their
// nearest forms; the mark is dropped, with or without it the same records.
TEST_F(ImportUtf8, CharactersBecomeCodePageBytesOrNearestForms) {
  const std::string lines =
      "O\xC3\xB9 est la tour \xC2\xAB"
      "Eiffel\xC2\xBB \xE2\x80\x93 \xC3\xA0 Paris?\\"
      "\xC3\xA0 l'ouest\\10\r\n"
      "\xE2\x80\x9CWhere\xE2\x80\x9D is S\xC3\xA3o Paulo\xE2\x80\xA6 and \xC5\x81\xC3\xB3"
      "d\xC5\xBA?"
      "\\Brazil \xE2\x80\x99n Poland\\5\r\n"
      "Cafe\xCC\x81 au lait comes from where?\\\\15\r\n";
  const std::string expected = Line(
                                   "O\x97 est la tour \xAE"
                                   "Eiffel\xAF - \x85 Paris?",
                                   "\x85 L'OUEST,10") +
                               Line(
                                   "'Where' is Sao Paulo... and L\xA2"
                                   "dz?",
                                   "BRAZIL 'N POLAND,5") +
                               Line("Cafe au lait comes from where?", ",15");
  for (const std::string& mark : {std::string(kUtf8Mark), std::string()}) {
    TempDir d;
    test::WriteConfig("3", "20", "1");
    Headless run;
    WriteFileBytes("IMPORT.TXT", mark + lines);
    run.keys.Add("3IMPORT.TXT\r");
    run.keys.Add("5", 1000);
    run.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), expected) << "mark: " << mark.size();
    EXPECT_EQ(run.clock.pauses, std::vector<int>{3});
  }
}

// A character with no form refuses its line, on the import's rows and with
// its wait; the other lines are imported.
TEST_F(ImportUtf8, CharacterWithoutAFormRefusesItsLine) {
  h.log.keep_screens = true;
  Run(kQ + " \xE4\xB8\xAD\\mars\\10\r\n" + kQ + "\\caf\xC3\xA9\\5\r\n", "\r");
  EXPECT_EQ(Dat(), Line(kQ, "CAF\x82,5"));
  EXPECT_EQ(h.clock.pauses, (std::vector<int>{3, 3}));
  bool seen = false;
  for (size_t i = 0; i < h.log.screens.size(); ++i)
    seen |= h.KeptRow(i, 7) == kQ + " ?\\mars\\10" &&
            h.KeptRow(i, 12) == "Character Not Allowed: U+4E2D" && h.KeptRow(i, 21).empty();
  EXPECT_TRUE(seen);
}

// Files that are not UTF-8 by the rule are read byte for byte: code page
// 437 text, a file whose one bad sequence spoils it, a file of plain
// characters only. A marked file's bad bytes refuse their line.
TEST_F(ImportUtf8, OtherFilesByteForByte) {
  struct Case {
    std::string file, dat;
  } cases[] = {
      {kQ + "\\caf\x82\\5\r\n", Line(kQ, "CAF\x82,5")},
      {kQ + "\\caf\xC3\xA9\\5\r\n" + kQ + "\\\xE9t\xE9\\10\r\n",
       Line(kQ, "CAF\xC3\xA9,5") + Line(kQ, "\xE9T\xE9,10")},
      {kQ + "\\mars\\5\r\n", Line(kQ, "MARS,5")},
      {std::string(kUtf8Mark) + kQ + "\\\xE9t\xE9\\10\r\n" + kQ + "\\ok\\5\r\n", Line(kQ, "OK,5")},
  };
  for (const Case& c : cases) {
    TempDir d;
    test::WriteConfig("3", "20", "1");
    Headless run;
    WriteFileBytes("IMPORT.TXT", c.file);
    run.keys.Add("3IMPORT.TXT\r");
    run.keys.Add("\r", 500);
    run.keys.Add("5", 1000);
    run.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.dat) << c.file;
  }
  EXPECT_EQ(ImportLineMessage(CheckUtf8ImportLine(kQ + "\\\xE9t\xE9\\10")),
            "Character Not Allowed: Bytes That Are No UTF-8");
}

#ifndef _WIN32
// The real program with its keys from a pipe: the same records.
TEST_F(ImportUtf8, RealProgramKeysFromAPipe) {
  WriteFileBytes("IMPORT.TXT",
                 std::string(kUtf8Mark) + kQ + "\\\xE2\x80\x9Cmars\xE2\x80\x9D\\10\r\n");
  WriteFileBytes("keys", "3IMPORT.TXT\r5");
  int status = test::RunRealProgram({"QUORIX.CFG", "/EVENT=N"}, "keys", "log");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Dat(), Line(kQ, "'MARS',10"));
}
#endif

// The rule, on pieces of every size: a character cut between two pieces is
// still one character.
TEST(Utf8Sniffer, WholeCharactersAcrossPieces) {
  struct Case {
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"plain", false},        {"caf\xC3\xA9", true},   {"caf\xC3", false},
      {"\xC3\xA9\xE9", false}, {"\xE4\xB8\xAD!", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},     {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
  };
  for (const Case& c : cases) {
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      Utf8Sniffer s;
      for (size_t at = 0; at < c.bytes.size(); at += piece) s.Feed(c.bytes.substr(at, piece));
      EXPECT_EQ(s.IsUtf8(), c.utf8) << c.bytes << " in pieces of " << piece;
    }
  }
}

TEST(NearestForms, TableAndRefusals) {
  struct Case {
    std::string utf8, cp437;
    bool ok;
  } cases[] = {
      {"\xE2\x80\x98x\xE2\x80\x99", "'x'", true},
      {"\xE2\x80\x94\xE2\x80\x90", "--", true},
      {"\xC5\x92uvre \xC3\xA6", "OEuvre \x91", true},
      {"\xC3\x80\xC3\xB5\xC5\xBE", "Aoz", true},
      {"\xE2\x80\xA2 a", "\xF9 a", true},
      {"\xE2\x98\xBA", "?", false},  // a glyph of the control codes
      {"\xF0\x9F\x98\x80 x", "? x", false},
  };
  for (const Case& c : cases) {
    Utf8Decoding d = Utf8ToCp437Nearest(c.utf8);
    EXPECT_EQ(d.text, c.cp437) << c.utf8;
    EXPECT_EQ(d.ok, c.ok) << c.utf8;
  }
}

}  // namespace
}  // namespace qk
