// quorkeep-db on small folders: each command on records in the three
// writers' forms, files compared byte for byte; every refusal changes
// nothing; the numbering is the order the rotation then takes.
#include "db/db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "db/database_pieces.h"
#include "files/files.h"
#include "files/os.h"
#include "files/pieces.h"
#include "store/copy_finder.h"
#include "store/record_lines.h"
#include "support/db_run.h"
#include "support/harness.h"

namespace qk {
namespace {

using test::FolderBytes;
using test::FolderState;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Db;
using test::DbResult;

// Five records: the add dialog's form, the import's, the rewrite's.
const std::string kL[] = {
    "\"Who wrote the Odyssey, and when?\xF0\",\"HOMER\", 10\r\n",   // add dialog
    "\"What is the capital of Canada?\xF0\",OTTAWA,5\r\n",          // import
    "\"Which planet is the largest one?\xF0\",\"JUPITER\",15\r\n",  // rewrite
    "\"What is the square root of 144?\xF0\",\"12\", 5\r\n",        // add dialog
    "\"Which river flows through Cairo?\xF0\",NILE,10\r\n",         // import
};
std::string Lines(std::initializer_list<int> which) {
  std::string s;
  for (int i : which) s += kL[i - 1];
  return s;
}

void Folder(const std::string& dat = Lines({1, 2, 3, 4, 5})) {
  test::WriteConfig("2", "2", "1");
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.DEL", "\"Deleted before\xF0\",\"OLD\",5\r\n");
}

const char kListed[] =
    "1\t1\t10\tWho wrote the Odyssey, and when?\tHOMER\n"
    "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA\n"
    "3\t2\t15\tWhich planet is the largest one?\tJUPITER\n"
    "4\t2\t5\tWhat is the square root of 144?\t12\n"
    "5\t3\t10\tWhich river flows through Cairo?\tNILE\n";

TEST(Db, ListFindShow) {
  TempDir dir;
  Folder();
  const FolderState before = FolderBytes();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"list"}, 0, kListed, ""},
      {{"list", "2-3"},
       0,
       "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA\n"
       "3\t2\t15\tWhich planet is the largest one?\tJUPITER\n",
       ""},
      {{"list", "5"}, 0, "5\t3\t10\tWhich river flows through Cairo?\tNILE\n", ""},
      {{"list", "4-9"},
       1,
       "4\t2\t5\tWhat is the square root of 144?\t12\n"
       "5\t3\t10\tWhich river flows through Cairo?\tNILE\n",
       "quorkeep-db: there is no record 6: QUORIX.DAT holds 5 records\n"},
      {{"list", "0"}, 1, "", "quorkeep-db: there is no record 0: QUORIX.DAT holds 5 records\n"},
      {{"find", "CAPITAL of"}, 0, "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA\n", ""},
      {{"find", "nile"}, 0, "5\t3\t10\tWhich river flows through Cairo?\tNILE\n", ""},
      {{"find", "Wh"},
       0,
       "1\t1\t10\tWho wrote the Odyssey, and when?\tHOMER\n"
       "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA\n"
       "3\t2\t15\tWhich planet is the largest one?\tJUPITER\n"
       "4\t2\t5\tWhat is the square root of 144?\t12\n"
       "5\t3\t10\tWhich river flows through Cairo?\tNILE\n",
       ""},
      {{"find", "Zürich"}, 1, "", "quorkeep-db: no record holds \"Zürich\"\n"},
      {{"find", "€uro"},
       1,
       "",
       "quorkeep-db: TEXT: the character \"€\" (U+20AC) is not in code page 437\n"},
      {{"show", "3"},
       0,
       "record 3, night 2, line 3 of QUORIX.DAT\n"
       "  Which planet is the largest one?\n"
       "answer: JUPITER\n"
       "points: 15\n",
       ""},
      {{"show", "6"}, 1, "", "quorkeep-db: there is no record 6: QUORIX.DAT holds 5 records\n"},
      {{"show", "x"},
       2,
       "",
       "quorkeep-db: record 'x' is not a record number\n"
       "Try 'quorkeep-db --help'.\n"},
      {{"list", "3-2"},
       2,
       "",
       "quorkeep-db: range '3-2' runs backwards\n"
       "Try 'quorkeep-db --help'.\n"},
      {{"frobnicate"},
       2,
       "",
       "quorkeep-db: unknown command 'frobnicate'\n"
       "Try 'quorkeep-db --help'.\n"},
      {{}, 2, "", "quorkeep-db: a command is needed\nTry 'quorkeep-db --help'.\n"},
  };
  for (const Case& c : cases) {
    DbResult r = Db(c.args);
    std::string what =
        c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  EXPECT_EQ(FolderBytes(), before);
  EXPECT_EQ(Db({"--version"}).out, "quorkeep-db " + std::string(QK_VERSION_TEXT) + "\n");
  EXPECT_NE(Db({"--help"}).out.find("Usage: quorkeep-db"), std::string::npos);
}

TEST(Db, ChangesByteForByte) {
  TempDir dir;
  const std::string del = "\"Deleted before\xF0\",\"OLD\",5\r\n";
  struct Case {
    const char* what;
    std::string dat;  // before; default: the five lines
    std::vector<std::string> args;
    std::string dat_after, del_after, bad_after, out;
  } cases[] = {
      {"delete two",
       "",
       {"delete", "2", "4"},
       Lines({1, 3, 5}),
       del + Lines({2, 4}),
       "",
       "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA\n"
       "4\t2\t5\tWhat is the square root of 144?\t12\n"},
      {"delete a range and the last",
       "",
       {"delete", "1-2", "5"},
       Lines({3, 4}),
       del + Lines({1, 2, 5}),
       "",
       ""},
      {"delete the last line without a line end",
       Lines({1, 2}) + kL[2].substr(0, kL[2].size() - 2),
       {"delete", "3"},
       Lines({1, 2}),
       del + Lines({3}),
       "",
       ""},
      {"move up, in the rewrite's form",
       "",
       {"move", "4-5", "--to", "1"},
       "\"What is the square root of 144?\xF0\",\"12\",5\r\n"
       "\"Which river flows through Cairo?\xF0\",\"NILE\",10\r\n" +
           Lines({1, 2, 3}),
       del,
       "",
       ""},
      {"move down to the end",
       "",
       {"move", "1", "--to", "5"},
       Lines({2, 3, 4, 5}) + "\"Who wrote the Odyssey, and when?\xF0\",\"HOMER\",10\r\n",
       del,
       "",
       ""},
      {"move after a last line without a line end",
       Lines({1, 2}) + kL[2].substr(0, kL[2].size() - 2),
       {"move", "1", "--to", "3"},
       Lines({2, 3}) + "\"Who wrote the Odyssey, and when?\xF0\",\"HOMER\",10\r\n",
       del,
       "",
       ""},
      {"move past empty lines",
       Lines({1}) + "\r\n\r\n" + Lines({2, 3}),
       {"move", "3", "--to=2"},
       Lines({1}) + "\r\n\r\n" + "\"Which planet is the largest one?\xF0\",\"JUPITER\",15\r\n" +
           Lines({2}),
       del,
       "",
       ""},
      {"edit the answer",
       "",
       {"edit", "2", "--answer", "ottawa, \"city\""},
       Lines({1}) + "\"What is the capital of Canada?\xF0\",\"OTTAWA, 'CITY'\",5\r\n" +
           Lines({3, 4, 5}),
       del,
       "",
       "2\t1\t5\tWhat is the capital of Canada?\tOTTAWA, 'CITY'\n"},
      {"edit the question, wrapped",
       "",
       {"edit", "3", "--question",
        "Which planet is the largest one in our solar system, by far, and by how much is it "
        "larger than \"the Earth\"?",
        "--points", "10"},
       Lines({1, 2}) +
           "\"Which planet is the largest one in our solar system, by far, and by how\xF0"
           "much is it larger than 'the Earth'?\xF0\",\"JUPITER\",10\r\n" +
           Lines({4, 5}),
       del,
       "",
       ""},
      {"edit in UTF-8",
       "",
       {"edit", "1", "--answer", "Homère"},
       "\"Who wrote the Odyssey, and when?\xF0\",\"HOM\x8ARE\",10\r\n" + Lines({2, 3, 4, 5}),
       del,
       "",
       "1\t1\t10\tWho wrote the Odyssey, and when?\tHOMèRE\n"},
      {"dedupe: case, blanks and markers",
       Lines({1, 2, 3}) +
           "\"WHAT is the  capital of\xF0"
           "canada?\xF0\",X,5\r\n" +
           Lines({4, 5, 2}),
       {"dedupe"},
       Lines({1, 2, 3, 4, 5}),
       del +
           "\"WHAT is the  capital of\xF0"
           "canada?\xF0\",X,5\r\n" +
           Lines({2}),
       "",
       "4\t2\t5\tWHAT is the  capital of / canada?\tX\n"
       "7\t4\t5\tWhat is the capital of Canada?\tOTTAWA\n"},
      {"repair",
       Lines({1}) + "\"Broken\",\"A\"\r\n" + Lines({2}) + "\"Q\",A,5,6\r\n" + Lines({3}) +
           "\"Cut\",\"short",
       {"repair"},
       Lines({1, 2, 3}),
       del,
       "\"Broken\",\"A\"\r\n\"Q\",A,5,6\r\n\"Cut\",\"short\r\n",
       "QUORIX.DAT:2: 2 fields, no points: the next record's question is read as the points\n"
       "QUORIX.DAT:4: 4 fields: the next record would begin with \"6\"\n"
       "QUORIX.DAT:6: 2 fields at the end of the data: the record is cut short\n"},
  };
  for (const Case& c : cases) {
    Folder(c.dat.empty() ? Lines({1, 2, 3, 4, 5}) : c.dat);
    DbResult r = Db(c.args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.dat_after) << c.what;
    EXPECT_EQ(ReadFileBytes("QUORIX.DEL"), c.del_after) << c.what;
    EXPECT_EQ(test::FileExists("QUORIX.BAD") ? ReadFileBytes("QUORIX.BAD") : "", c.bad_after)
        << c.what;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.what;
    }
    // Nothing of the transaction is left behind.
    EXPECT_EQ(FolderBytes().size(), 4u + (c.bad_after.empty() ? 0 : 1)) << c.what;
  }
}

TEST(Db, RandomPointsAndTheArchive) {
  TempDir dir;
  Folder();
  // R: 5, 10 or 15 from the random sequence (seeded by the time of day, to
  // the hundredth); the same value as before changes nothing.
  std::set<std::string> seen;
  for (int i = 0; i < 40 && seen.size() < 3; ++i) {
    DbResult r = Db({"edit", "2", "--points", "R"});
    std::string line = ReadFileBytes("QUORIX.DAT").substr(kL[0].size());
    line = line.substr(0, line.find("\r\n"));
    if (r.status == 0) {
      ASSERT_EQ(line.rfind("\"What is the capital of Canada?\xF0\",\"OTTAWA\",", 0), 0u) << line;
      seen.insert(line.substr(line.rfind(',') + 1));
    } else {
      EXPECT_EQ(r.err, "quorkeep-db: record 2 already holds these values: nothing to do\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_GE(seen.size(), 2u);
  for (const std::string& p : seen) EXPECT_TRUE(p == "5" || p == "10" || p == "15") << p;

  Folder();
  WriteFileBytes("QUORQUE.OLD", "Which river flows through Cairo?\xF0,NILE,10\r\n");
  DbResult plain = Db({"dedupe"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "quorkeep-db: no question stands twice in QUORIX.DAT: nothing to do\n");
  DbResult r = Db({"dedupe", "--archive"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), Lines({1, 2, 3, 4}));
  EXPECT_EQ(ReadFileBytes("QUORIX.DEL"), "\"Deleted before\xF0\",\"OLD\",5\r\n" + Lines({5}));
}

// Every refusal leaves every file as it was and says why.
TEST(Db, RefusalsChangeNothing) {
  TempDir dir;
  const std::string damaged = Lines({1, 2}) + "\"Broken\",\"A\"\r\n" + Lines({3});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string dat = "";  // default: the five lines
  } cases[] = {
      {{"edit", "2", "--question", "Too short"},
       1,
       "--question: Question Lemgth Invalid... 215 Character Maximum/15 Character Minimum!"},
      {{"edit", "2", "--question", std::string(216, 'q')},
       1,
       "--question: Question Lemgth Invalid... 215 Character Maximum/15 Character Minimum!"},
      {{"edit", "2", "--question", std::string(80, 'q')},
       1,
       "--question: QUESTION CANNOT BE BROKEN... A Blank Needed Within Every 72 Characters!"},
      {{"edit", "2", "--answer", std::string(31, 'a')},
       1,
       "--answer: ANSWER TOO LONG... 30 CHARACTER MAXIMUM!"},
      {{"edit", "2", "--points", "7"},
       1,
       "--points: POINTS VALUE INVALID!... Valid Values: 5, 10, 15"},
      {{"edit", "2", "--points", "0"},
       1,
       "--points: POINTS VALUE INVALID!... Valid Values: 5, 10, 15"},
      {{"edit", "2", "--answer", "tab\there"},
       1,
       "--answer: a control character (9) cannot stand in a record"},
      {{"edit", "2", "--question", "What is the capital ≡ of Canada?"},
       1,
       "--question: ≡ is the line-break marker, which the wrap places itself: write a blank"},
      {{"edit", "2", "--answer", "Ωμέγα"},
       1,
       "--answer: the character \"έ\" (U+03AD) is not in code page 437"},
      {{"edit", "2", "--points", "5"}, 1, "record 2 already holds these values: nothing to do"},
      {{"edit", "6", "--points", "5"}, 1, "there is no record 6: QUORIX.DAT holds 5 records"},
      {{"edit", "2"}, 2, "edit needs --question, --answer or --points"},
      {{"delete", "0"}, 1, "there is no record 0: QUORIX.DAT holds 5 records"},
      {{"delete", "6"}, 1, "there is no record 6: QUORIX.DAT holds 5 records"},
      {{"delete", "2", "4-9"}, 1, "there is no record 6: QUORIX.DAT holds 5 records"},
      {{"delete", "x-2"}, 2, "record 'x' is not a record number"},
      {{"move", "1-2", "--to", "5"}, 1, "--to 5: 2 records can stand at 1 to 4 of 5"},
      {{"move", "5-6", "--to", "1"}, 1, "there is no record 6: QUORIX.DAT holds 5 records"},
      {{"move", "2", "--to", "2"}, 1, "record 2 already stands there: nothing to do"},
      {{"move", "2"}, 2, "move needs N[-M] and --to K"},
      {{"repair"}, 1, "every line of QUORIX.DAT holds one whole record: nothing to repair"},
      {{"init"}, 1, "QUORIX.QUE and QUORIX.DAT are there: nothing to do"},
      {{"delete", "1"},
       1,
       "QUORIX.DAT:3: 2 fields, no points: the next record's question is read as the points\n"
       "nothing was changed: a line that holds no whole record would shift the records after it; "
       "'quorkeep-db repair' moves such lines to QUORIX.BAD",
       damaged},
      {{"move", "1", "--to", "2"}, 1, "QUORIX.DAT:3: 2 fields, no points", damaged},
      {{"edit", "1", "--points", "5"}, 1, "QUORIX.DAT:3: 2 fields, no points", damaged},
      {{"dedupe"}, 1, "QUORIX.DAT:3: 2 fields, no points", damaged},
  };
  for (const Case& c : cases) {
    Folder(c.dat.empty() ? Lines({1, 2, 3, 4, 5}) : c.dat);
    const FolderState before = FolderBytes();
    DbResult r = Db(c.args);
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("quorkeep-db: " + c.err, 0), 0u) << what << ": " << r.err;
    EXPECT_EQ(FolderBytes(), before) << what;
  }

  // A locked folder: another copy holds the lock.
  Folder();
  Files other;
  ASSERT_TRUE(other.TryLockFolder());
  const FolderState before = FolderBytes();  // with the lock's own file, where it has one
  DbResult r = Db({"--wait", "0.2", "delete", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quorkeep-db: the game folder is in use: another copy is changing it; nothing was "
            "changed\n");
  EXPECT_EQ(FolderBytes(), before);
  other.UnlockFolder();
  EXPECT_EQ(Db({"delete", "1"}).status, 0);
}

#if !defined(_WIN32)
// A link at QUORIX.DAT stays a link, its target is what changes, and the
// new database keeps the old one's mode; so does QUORIX.DEL behind a link.
TEST(Db, LinksAndModesStay) {
  TempDir dir;
  Folder();
  std::filesystem::create_directory("data");
  std::filesystem::rename("QUORIX.DAT", "data/questions.dat");
  std::filesystem::rename("QUORIX.DEL", "data/deleted.txt");
  std::filesystem::create_symlink("data/questions.dat", "QUORIX.DAT");
  std::filesystem::create_symlink("data/deleted.txt", "QUORIX.DEL");
  std::filesystem::permissions("data/questions.dat", std::filesystem::perms(0640));
  ASSERT_EQ(Db({"delete", "1"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink("QUORIX.DAT"));
  EXPECT_TRUE(std::filesystem::is_symlink("QUORIX.DEL"));
  EXPECT_EQ(ReadFileBytes("data/questions.dat"), Lines({2, 3, 4, 5}));
  EXPECT_EQ(ReadFileBytes("data/deleted.txt"), "\"Deleted before\xF0\",\"OLD\",5\r\n" + Lines({1}));
  EXPECT_EQ(std::filesystem::status("data/questions.dat").permissions(),
            std::filesystem::perms(0640));
}
#endif

TEST(Db, InitAndOtherFolders) {
  TempDir dir;
  std::filesystem::create_directory("game");
  DbResult r = Db({"-C", "game", "init"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "created QUORIX.QUE, empty\ncreated QUORIX.DAT, empty\n");
  EXPECT_EQ(FolderBytes(), (FolderState{{"QUORIX.DAT", ""}, {"QUORIX.QUE", ""}}));
  WriteFileBytes("QUORIX.DAT", Lines({1}));
  std::filesystem::remove("QUORIX.QUE");
  r = Db({"init"});
  EXPECT_EQ(r.out, "created QUORIX.QUE, empty\n");
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), Lines({1}));  // nothing that exists is touched
  std::filesystem::current_path("..");
  r = Db({"-C", "nowhere", "list"});
  EXPECT_EQ(r.status, 2);
  r = Db({"-C", "game", "list"});  // no configuration
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorkeep-db: QUORIX.CFG: cannot be read: error 53 (file not found)\n");
}

// The numbers list gives are the order in which real rotations then take
// the records, in every writer's form and with empty lines between them.
TEST(Db, NumberingIsTheRotationsOrder) {
  TempDir dir;
  Folder("\r\n" + Lines({1, 2}) + "  \r\n" + Lines({3, 4, 5}) + "\r\n" +
         "\"Which ocean is the largest?\xF0\",PACIFIC,5");
  test::WriteConfig("0", "2", "0");
  WriteFileBytes("QUORIX.SCO", "");
  DbResult listed = Db({"list"});
  ASSERT_EQ(listed.status, 0);
  std::vector<std::string> questions;
  std::istringstream in(listed.out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    questions.push_back(f[3]);
  }
  ASSERT_EQ(questions.size(), 6u);
  for (size_t night = 0; night < 3; ++night) {
    test::Headless h;
    h.keys.Add("25");
    h.Run("QUORIX.CFG /EVENT=N");
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.QUE", FileMode::kInput);
    for (size_t k = 0; k < 2; ++k) {
      std::string text = files.ReadField(f);
      files.ReadField(f);
      files.ReadField(f);
      text.pop_back();  // the final marker
      EXPECT_EQ(text, questions[night * 2 + k]) << "night " << night + 1;
    }
    EXPECT_TRUE(files.EndOfFile(f));
    files.CloseAllFiles();
  }
}

// Random databases with hand-edit slips: after repair every line holds one
// whole record, the records are those that stood whole before, in order,
// QUORIX.BAD holds exactly the other lines, and the rotation then takes the
// records in that order.
TEST(Db, RepairThenTheRotation) {
  TempDir dir;
  std::mt19937 rng(2801);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int repaired = 0, rotated = 0;
  for (int round = 0; round < 60; ++round) {
    std::string dat;
    for (int i = 0; i < 12; ++i)
      dat += "\"Question number " + std::to_string(i) + ", which one is it\xF0\"," +
             (pick(2) ? "\"ANS" + std::to_string(i) + "\", 10" : "ANS" + std::to_string(i) + ",5") +
             "\r\n";
    // The slips of a hand edit: a field or a few bytes deleted, a comma or a
    // quote added, a line split, two lines joined, a line end made LF, a
    // byte order mark, points made text.
    for (int slips = 1 + pick(3); slips > 0; --slips) {
      static const char* kSlips[] = {",", "\"", "\r\n", "x y", "\xEF\xBB\xBF"};
      size_t at = rng() % dat.size();
      size_t line_end = dat.find("\r\n", at);
      switch (int s = pick(8)) {
        case 5:
          dat.erase(at, 1 + pick(3));
          break;
        case 6:  // joined, or made LF
          if (line_end != std::string::npos) dat.erase(line_end, pick(2) ? 2 : 1);
          break;
        case 7:  // a field deleted
          if (size_t comma = dat.find(',', at); comma != std::string::npos && comma < line_end)
            dat.erase(at, comma + 1 - at);
          break;
        default:
          dat.insert(s == 4 ? 0 : at, kSlips[s]);
      }
    }
    Folder(dat);
    std::remove("QUORIX.BAD");
    test::WriteConfig("0", "3", "0");
    WriteFileBytes("QUORIX.SCO", "");
    // What stood whole before, and the bytes of the other lines.
    std::vector<std::string> records;
    std::string refused;
    {
      Files files;
      TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
      RecordLineReader reader(files, f);
      RecordLine l;
      while (reader.Next(l)) {
        std::string bytes =
            dat.substr(static_cast<size_t>(l.begin), static_cast<size_t>(l.end - l.begin));
        if (l.verdict == LineVerdict::kRecord && RewriteFault(l).empty()) {
          records.push_back(l.field[0] + "|" + l.field[1] + "|" + l.field[2]);
        } else {
          refused += bytes + (l.line_end ? "" : "\r\n");
        }
      }
      files.CloseAllFiles();
    }
    DbResult r = Db({"repair"});
    if (refused.empty()) {
      EXPECT_EQ(r.status, 1) << round;
      continue;
    }
    ++repaired;
    ASSERT_EQ(r.status, 0) << round << r.err;
    EXPECT_EQ(ReadFileBytes("QUORIX.BAD"), refused) << round;
    EXPECT_EQ(Db({"repair"}).status, 1) << round;  // nothing left to repair
    // The records after the repair, each read back whole.
    std::vector<std::string> after;
    {
      Files files;
      TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
      RecordLineReader reader(files, f);
      RecordLine l;
      while (reader.Next(l)) {
        EXPECT_EQ(l.verdict, LineVerdict::kRecord) << round << ": " << l.what;
        EXPECT_EQ(RewriteFault(l), "") << round;
        after.push_back(l.field[0] + "|" + l.field[1] + "|" + l.field[2]);
      }
      files.CloseAllFiles();
    }
    EXPECT_EQ(after, records) << round;
    if (records.size() < 3) continue;
    ++rotated;
    test::Headless h;
    h.keys.Add("25");
    h.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(h.log.captured().find("ERROR"), std::string::npos) << round;
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.QUE", FileMode::kInput);
    for (size_t k = 0; k < 3; ++k) {
      std::string text = files.ReadField(f);
      std::string answer = files.ReadField(f);
      files.ReadField(f);
      EXPECT_EQ(text + "|" + answer, records[k].substr(0, records[k].rfind('|'))) << round;
    }
    files.CloseAllFiles();
  }
  EXPECT_GT(repaired, 30);
  EXPECT_GT(rotated, 20);
}

// A database of some megabytes, read and copied through several buffers:
// every record that does not change keeps its bytes.
TEST(Db, ALargeDatabaseKeepsEveryByte) {
  TempDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 60000; ++i)
    lines.push_back(kL[i % 5].substr(0, 10) + " " + std::to_string(i) + kL[i % 5].substr(10));
  auto join = [&](const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += l;
    return s;
  };
  Folder(join(lines));
  ASSERT_EQ(Db({"delete", "2", "31000-31004", "60000"}).status, 0);
  std::vector<std::string> left;
  std::string gone = "\"Deleted before\xF0\",\"OLD\",5\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    bool deleted = i == 1 || (i >= 30999 && i <= 31003) || i == 59999;
    (deleted ? gone : left.emplace_back()) += lines[i];
  }
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), join(left));
  EXPECT_EQ(ReadFileBytes("QUORIX.DEL"), gone);
  // Records 40001 and 40002 to the front: written in the rewrite's form.
  ASSERT_EQ(Db({"move", "40001-40002", "--to", "1"}).status, 0);
  DbResult shown = Db({"list", "1-2"});
  EXPECT_EQ(shown.out.substr(0, 2), "1\t");
  std::string front;
  for (size_t i : {40000u, 40001u}) {
    // Fields as the readers take them, in the rewrite's form.
    std::vector<std::string> f = test::ReadByPattern(left[i], "FFF");
    front += "\"" + f[0] + "\",\"" + f[1] + "\"," + f[2] + "\r\n";
  }
  std::vector<std::string> rest = left;
  rest.erase(rest.begin() + 40000, rest.begin() + 40002);
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), front + join(rest));
}

// The rewrites that take the bytes that stay from their own reading keep
// every byte around lines longer than the reader's buffer, blank lines and
// what follows an end-of-data byte.
TEST(Db, RewritesKeepEveryByteAroundLongLines) {
  TempDir dir;
  const std::string del = "\"Deleted before\xF0\",\"OLD\",5\r\n";
  const std::string long_line = "\"" + std::string(3 << 20, 'q') + "\xF0\",\"LONG\",5\r\n";
  const std::string broken = "\"Broken " + std::string(2 << 20, 'b') + "\",\"A\"\r\n";
  const std::string blanks = "\r\n  \r\n";
  const std::string tail = "\x1A after the end\r\n\"Z\",Z,1\r\n";
  Folder(Lines({1, 2}) + long_line + blanks + Lines({3, 1}) + long_line + Lines({4, 2}) + tail);
  DbResult r = Db({"dedupe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), Lines({1, 2}) + long_line + blanks + Lines({3, 4}) + tail);
  EXPECT_EQ(ReadFileBytes("QUORIX.DEL"), del + Lines({1}) + long_line + Lines({2}));

  Folder(Lines({1}) + long_line + broken + Lines({2}) + blanks + long_line + tail);
  r = Db({"repair"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            Lines({1}) + long_line + Lines({2}) + blanks + long_line + tail);
  EXPECT_EQ(ReadFileBytes("QUORIX.BAD"), broken);
}

// find against a plain reading of its rule: letters a to z without case, a
// marker taken as the blank it stands for, in the question or the answer;
// fields of every length around sixteen bytes, needles of every length.
TEST(Db, FindFollowsItsRule) {
  TempDir dir;
  std::mt19937 rng(11);
  const char kBytes[] = "abcABC \xF0xyz\x82";
  std::vector<std::pair<std::string, std::string>> records;
  std::string dat;
  for (int i = 0; i < 80; ++i) {
    std::string q, a;
    for (size_t n = 1 + rng() % 50; n > 0; --n) q.push_back(kBytes[rng() % 12]);
    for (size_t n = rng() % 20; n > 0; --n) a.push_back(kBytes[rng() % 6]);
    records.emplace_back(q, a);
    dat += "\"" + q + "\",\"" + a + "\",5\r\n";
  }
  Folder(dat);
  auto fold = [](std::string t) {
    for (char& c : t) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c == '\xF0') c = ' ';
    }
    return t;
  };
  int found_some = 0;
  for (int k = 0; k < 150; ++k) {
    const auto& from = records[rng() % records.size()];
    std::string needle = from.first.substr(rng() % from.first.size(), 1 + rng() % 6);
    if (rng() % 3 == 0) needle[0] = kBytes[rng() % 12];
    std::string expected;
    for (size_t i = 0; i < records.size(); ++i)
      if (fold(records[i].first).find(fold(needle)) != std::string::npos ||
          fold(records[i].second).find(fold(needle)) != std::string::npos)
        expected += std::to_string(i + 1) + "\t";
    // The needle as the terminal gives it: UTF-8.
    DbResult r = Db({"find", Cp437ToUtf8(needle)});
    std::string got;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) got += line.substr(0, line.find('\t') + 1);
    EXPECT_EQ(got, expected) << needle;
    EXPECT_EQ(r.status, expected.empty() ? 1 : 0);
    found_some += !expected.empty();
  }
  EXPECT_GT(found_some, 100);
}

TEST(Db, CopyKeys) {
  struct Case {
    std::string text, key;
  } cases[] = {
      {"What is the capital of Canada?\xF0", "WHAT IS THE CAPITAL OF CANADA?"},
      {"  what is\tthe  capital of\xF0"
       "canada?\xF0\xF0 ",
       "WHAT IS THE CAPITAL OF CANADA?"},
      {"\xF0 \t", ""},
      {"", ""},
      {"\x82t\x82 caf\x82", "\x82T\x82 CAF\x82"},  // letters beyond a to z stay as they are
      // A key of a whole number of eight bytes, with and without a blank after it.
      {"Which planet is known as the red planet?\xF0", "WHICH PLANET IS KNOWN AS THE RED PLANET?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopyKey(c.text), c.key) << c.text;
    EXPECT_EQ(CopyKeyHash(c.text), CopyKeyHash(c.key)) << c.text;
  }
  // Texts of every length around the hash's pieces: the same key, the same
  // hash, however the blanks fall; another key, another hash.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string a, b;
    for (size_t n = rng() % 600; n > 0; --n) {
      char c = "abAB  \t\xF0x"[rng() % 10];
      a.push_back(c);
      b.push_back(c == '\t' ? ' ' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      if (c == ' ' && rng() % 2) b.push_back(' ');
    }
    ASSERT_EQ(CopyKey(a), CopyKey(b));
    ASSERT_EQ(CopyKeyHash(a), CopyKeyHash(b)) << a.size();
    std::string other = CopyKey(a) + "Z";
    EXPECT_NE(CopyKeyHash(a), CopyKeyHash(other));
  }
  // The key against a plain fold, byte by byte, on texts of bytes next to
  // those that change (a-1, z+1, with the high bit, tab and marker without
  // it) and of blanks at every place in eight.
  const std::string alphabet =
      std::string("`az{@AZ[ \t\xF0\x70\x89\xE1\xFA\xA0\x80\xFF\x01") + '\0';
  for (int i = 0; i < 3000; ++i) {
    std::string text, key;
    for (size_t n = rng() % 40; n > 0; --n) text.push_back(alphabet[rng() % alphabet.size()]);
    for (char c : text) {
      const bool blank = c == ' ' || c == '\t' || c == '\xF0';
      if (blank && (key.empty() || key.back() == ' ')) continue;
      key.push_back(blank ? ' ' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    if (!key.empty() && key.back() == ' ') key.pop_back();
    ASSERT_EQ(CopyKey(text), key);
    ASSERT_EQ(CopyKeyHash(text), CopyKeyHash(key));
    ASSERT_NE(CopyKeyHash(key), CopyKeyHash(key + '\0'));
  }
}

// Copies found with a filter so small that every question is a candidate
// and fingerprints meet: only true copies go.
TEST(Db, DedupeWithAFilterThatMisleads) {
  TempDir dir;
  std::string dat, kept, removed;
  std::mt19937 rng(5);
  std::vector<std::string> seen;
  for (int i = 0; i < 400; ++i) {
    int q = static_cast<int>(rng() % 150);
    std::string line = "\"Question " + std::to_string(q) + " of the set\xF0\",\"A" +
                       std::to_string(i) + "\",5\r\n";
    dat += line;
    bool copy = std::find(seen.begin(), seen.end(), std::to_string(q)) != seen.end();
    (copy ? removed : kept) += line;
    if (!copy) seen.push_back(std::to_string(q));
  }
  Folder(dat);
  CopySizing tiny;
  tiny.filter_bits = 64;
  tiny.fingerprint_mask = 0x7;
  DbResult r = Db({"dedupe"}, tiny);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), kept);
  EXPECT_EQ(ReadFileBytes("QUORIX.DEL"), "\"Deleted before\xF0\",\"OLD\",5\r\n" + removed);
}

// dedupe read in pieces on threads, against the reading on one thread: the
// same output, status and files, the database cut every few hundred bytes.
struct Outcome {
  DbResult r;
  FolderState files;
};
Outcome DedupeIn(const std::string& dat, const PieceSizing& pieces, const CopySizing& sizing = {},
                 const std::vector<std::string>& args = {"dedupe"},
                 const std::string& archive = "") {
  TempDir dir;
  Folder(dat);
  if (!archive.empty()) WriteFileBytes("QUORQUE.OLD", archive);
  DbResult r = Db(args, sizing, pieces);
  return {r, FolderBytes()};
}
void ExpectSameOutcome(const Outcome& one, const Outcome& pieces, const std::string& what) {
  EXPECT_EQ(pieces.r.status, one.r.status) << what;
  EXPECT_EQ(pieces.r.out, one.r.out) << what;
  EXPECT_EQ(pieces.r.err, one.r.err) << what;
  EXPECT_EQ(pieces.files, one.files) << what;
}

TEST(Db, DedupeInPiecesCutsOnlyWhereALineBegins) {
  TempDir dir;
  // The question of the fourth record runs on over its line end, and the
  // line after it begins with its closing double quote: a place that looks
  // like a record line's start, where a piece is made to begin.
  const std::string front = Lines({1, 2, 3});
  const std::string runs_on = "\"Which river flows through Cairo?\r\n\",NILE,10\r\n";
  const uint64_t at = front.size() + runs_on.find("\r\n") + 2;
  const std::string dat = front + runs_on + Lines({1, 4}) + runs_on + Lines({2, 5});
  Folder(dat);
  ASSERT_EQ(runs_on[at - front.size()], '"');
  const std::vector<uint64_t> starts = PieceStarts(RealOs(), "QUORIX.DAT", dat.size(), at);
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts[1], at);
  {
    Files files;
    EXPECT_EQ(CutDatabase(files, {at, 3}, dat.size()).starts,
              kReadsAtOnce ? starts : std::vector<uint64_t>{0});
    EXPECT_EQ(CutDatabase(files, {at, 1}, dat.size()).starts.size(), 1u);  // one thread
    SmallReadsOs os;
    Files other(os);  // calls not the system's own
    EXPECT_EQ(CutDatabase(other, {at, 3}, dat.size()).starts.size(), 1u);
  }
  const Outcome one = DedupeIn(dat, {});
  ASSERT_EQ(one.r.status, 0) << one.r.err;
  EXPECT_EQ(one.files.at("QUORIX.DAT"), front + runs_on + Lines({4, 5}));
  for (unsigned threads : {2u, 3u, 8u}) {
    for (size_t held : {size_t{0}, size_t{1} << 17}) {
      const std::string what =
          std::to_string(threads) + " threads" + (held ? "" : ", the bytes read by the rewrite");
      ExpectSameOutcome(one, DedupeIn(dat, {at, threads, held}), what);
      ExpectSameOutcome(one, DedupeIn(dat, {at - 1, threads, held}), what + ", cut before");
    }
  }
}

TEST(Db, DedupeInPiecesAsOnOneThread) {
  std::mt19937 rng(29);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // The same question as the key compares it: other case, blanks, a tab.
  auto variant = [&](std::string q) {
    for (char& c : q)
      if (pick(4) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (pick(3) == 0) q.insert(q.find(' '), pick(2) ? "  " : "\t");
    return q;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> questions;
    std::string dat;
    const size_t n = 60 + pick(300);
    for (size_t i = 0; i < n; ++i) {
      std::string q;
      if (!questions.empty() && pick(4) == 0) {
        q = variant(questions[pick(questions.size())]);
      } else {
        q = "Question " + std::to_string(rng() % 100000) + " asks " +
            std::string(pick(90), "abcxyz"[pick(6)]);
        questions.push_back(q);
      }
      const std::string answer = "ANS" + std::to_string(i);
      switch (pick(12)) {
        case 0:  // a question that runs on over a line end
          dat += "\"" + q + "\r\n\"," + answer + ",5\r\n";
          break;
        case 1:
          dat += "\r\n  \r\n";  // empty and blank lines, then the record
          [[fallthrough]];
        case 2:
          dat += "\"" + q + "\xF0\",\"" + answer + "\", 10\r\n";
          break;
        case 3:
          dat += "\"" + q + "\xF0\",\"" + answer + "\",015\r\n";  // points for the number reader
          break;
        case 4:
          dat += q + "\xF0," + answer + ",5\r\n";  // a bare question
          break;
        default:
          dat += "\"" + q + "\xF0\"," + answer + ",10\r\n";
      }
    }
    // Now and then a line that is no whole record, late in the file, or
    // two; a last record that the data ends inside; an end-of-data byte.
    const size_t kind = pick(6);
    if (kind == 0) {
      dat.insert(dat.rfind("\r\n", dat.size() - 3) + 2, "\"Broken\",\"A\"\r\n");
      if (pick(2)) dat += "\"Broken again, too many\",\"A\",5,6\r\n" + Lines({1});
    } else if (kind == 1) {
      dat += "\"Cut short\",\"A";
    } else if (kind == 2) {
      dat += "\x1A after the end\r\n" + Lines({2, 2});
    }
    // Every other round with a filter so small that fingerprints meet.
    CopySizing sizing;
    if (round % 2) {
      sizing.filter_bits = 64;
      sizing.fingerprint_mask = 0x7;
    }
    const Outcome one = DedupeIn(dat, {}, sizing);
    // Every third round the rewrite reads the pieces' bytes itself.
    const PieceSizing pieces{60 + pick(400), 2 + static_cast<unsigned>(pick(4)),
                             round % 3 ? size_t{1} << 17 : 0};
    const std::string what = "round " + std::to_string(round) + ", pieces of " +
                             std::to_string(pieces.piece) + " on " +
                             std::to_string(pieces.threads) + " threads" +
                             (pieces.held_while ? "" : ", the bytes read by the rewrite");
    ExpectSameOutcome(one, DedupeIn(dat, pieces, sizing), what);
    if (round % 8 == 0) {
      const std::string archive = questions[0] + "\xF0,OLD,5\r\n" + questions[1] + "\xF0,OLD,5\r\n";
      ExpectSameOutcome(DedupeIn(dat, {}, sizing, {"dedupe", "--archive"}, archive),
                        DedupeIn(dat, pieces, sizing, {"dedupe", "--archive"}, archive),
                        what + ", with the archive");
    }
  }
}

}  // namespace
}  // namespace qk
