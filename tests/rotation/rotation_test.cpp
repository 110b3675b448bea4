/*
 * Runs whole rotations in scratch folders and compares the bytes of the files they leave. A test
 * writes the database, the question set and the score file under relative names, then Rotate
 * writes the config and starts the program, which rotates on a menu key or at once in event mode.
 * The old set moves to the answer file and the archive, the first questions of the database become
 * the new set, and the rest is written back. The last test makes each system call of a rotation
 * fail in turn and demands that no question is lost and that the next run leaves the folder wholly
 * old or wholly new.
 */
#include "rotation/rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "doubles/failing_os.h"
#include "files/files.h"
#include "rotation/round_files.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

// The values are config lines kept as text, so a test can give an empty line, "7.5" or "-1" just
// as a sysop could type it. They are the number of player slots, the questions in a set and the
// finishers an event needs.
struct Cfg {
  std::string slots = "3";
  std::string set = "2";
  std::string finishers = "1";
};

void WriteConfig(const Cfg& c) { test::WriteConfig(c.slots, c.set, c.finishers); }

// One score line of a player. Only the fourth field varies: event mode counts the player as a
// finisher where it equals the set size, so Slot("2") has finished a set of 2 and Slot("1") has
// not.
std::string Slot(const std::string& answered) {
  return "PLAYER ONE,  12 ,NYN," + answered + ",12/20\r\n";
}

// The score line of an empty slot, with one N for each question of the new set. Fresh(2) is 30
// dots, 5 bytes, NN and 12 more bytes, 49 in all; Fresh(0) is 47.
std::string Fresh(int n) {
  return std::string(30, '.') + ", 0 ," + std::string(n, 'N') + ", 0 ,00/00\r\n";
}

// A database of mixed forms: add dialog, import, rewrite.
const std::string kDat =
    "\"First, with a comma\xF0"
    "and two lines\xF0\",\"ONE\", 5\r\n"
    "\"Second question\xF0\",TWO ,10\r\n"
    "\"Third question\xF0\",\"THREE\",15\r\n"
    "\"Fourth question\xF0\",\"FOUR\", 10\r\n";

const std::string kQue = "\"Old one\xF0\",\"OLD1\", 5\r\n\"Old two\xF0\",\"OLD2\", 15\r\n";

// Writes into the current folder, so a TempDir must stand first. The result is the program's exit
// code, which is 0 even after a reported error, so a test of a failure must look at the log and
// the files.
int Rotate(Headless& h, const Cfg& c, bool event) {
  WriteConfig(c);
  return h.Run(std::string("QUORIX.CFG /EVENT=") + (event ? "Y" : "N"));
}

TEST(Rotation, FromTheMenu) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", kDat);
  WriteFileBytes("QUORIX.QUE", kQue);
  // No player has finished, and the file has two lines for three slots. Event mode would stop at
  // either; the menu rotates all the same.
  WriteFileBytes("QUORIX.SCO", Slot("0") + Slot("0"));
  WriteFileBytes("QUORQUE.OLD", "earlier\r\n");
  Headless h;
  // Key 2 starts the rotation, and 5 leaves the menu afterwards.
  h.keys.Add("25");
  EXPECT_EQ(Rotate(h, Cfg{}, false), 0);
  // Answers are records of 30 bytes, filled up with spaces and without line ends: 4 letters and 26
  // spaces here.
  EXPECT_EQ(ReadFileBytes("LASTANS.DAT"),
            "OLD1" + std::string(26, ' ') + "OLD2" + std::string(26, ' '));
  // The archive takes the fields without quotes and without the space before the points.
  EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"),
            "earlier\r\nOld one\xF0,OLD1,5\r\nOld two\xF0,OLD2,15\r\n");
  // The new set is written in one form whatever form the database had: the bare "TWO ,10" loses
  // its trailing space, gains quotes and has a space before its points.
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"),
            "\"First, with a comma\xF0"
            "and two lines\xF0\",\"ONE\", 5\r\n"
            "\"Second question\xF0\",\"TWO\", 10\r\n");
  // The rewritten database has no space before the points, unlike the question set, so the fourth
  // question's " 10" becomes "10".
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            "\"Third question\xF0\",\"THREE\",15\r\n\"Fourth question\xF0\",\"FOUR\",10\r\n");
  EXPECT_FALSE(FileExists("QUORIX.NEW"));
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Fresh(2) + Fresh(2) + Fresh(2));
  // One slot line written out, independent of the helper above.
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO").substr(0, 49),
            ".............................., 0 ,NN, 0 ,00/00\r\n");
  EXPECT_EQ(h.clock.pauses, std::vector<int>{});
}

#if !defined(_WIN32)
// The room set aside for the new database, the size of the rest of the old
// one, is given back where the new one is shorter: here the blank lines that
// take almost all of the rest are dropped.
TEST(Rotation, TheNewDatabaseTakesNoMoreRoomOnDiskThanItsBytes) {
  TempDir dir;
  // Each run of blank lines is 512 KiB, so about 1 MiB follows the two questions taken, while the
  // one question left needs a few dozen bytes.
  std::string blanks;
  while (blanks.size() < 512 * 1024) blanks += "\r\n";
  WriteFileBytes("QUORIX.DAT", "\"First\xF0\",\"ONE\",5\r\n\"Second\xF0\",\"TWO\",5\r\n" + blanks +
                                   "\"Third question\xF0\",\"THREE\",15\r\n" + blanks);
  WriteFileBytes("QUORIX.QUE", kQue);
  WriteFileBytes("QUORIX.SCO", Slot("0"));
  Headless h;
  EXPECT_EQ(Rotate(h, Cfg{"1", "2", "0"}, true), 0);
  ASSERT_EQ(ReadFileBytes("QUORIX.DAT"), "\"Third question\xF0\",\"THREE\",15\r\n");
  struct stat st;
  ASSERT_EQ(stat("QUORIX.DAT", &st), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The limit of 64 KiB
  // leaves room for large blocks but lies far below the 1 MiB that was set aside.
  EXPECT_LE(static_cast<long long>(st.st_blocks) * 512, 64 * 1024);
}
#endif

TEST(Rotation, EventModeLogAndFinishers) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", kDat);
  WriteFileBytes("QUORIX.QUE", kQue);
  // Slots 1 and 3 match the set size of 2, which gives just the 2 finishers asked for.
  WriteFileBytes("QUORIX.SCO", Slot("2") + Slot("1") + Slot("2") + Slot("2"));  // 4th not read
  Headless h;
  EXPECT_EQ(Rotate(h, Cfg{"3", "2", "2"}, true), 0);
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Fresh(2) + Fresh(2) + Fresh(2));
  // The whole log is compared, so the order of the steps and the absence of other output are
  // checked too.
  EXPECT_EQ(h.log.captured(),
            "Creating file containing answers to last set of questions\n"
            "Appending old questions to QUORQUE.OLD, for your use only\n"
            "Extracting 2 questions from database\n"
            "Creating QUORIX.QUE file with new questions\n"
            "Rewriting question database, less questions extracted\n");
}

TEST(Rotation, TooFewFinishersChangesNothing) {
  // In the first case 3 finishers are needed. Slots 1 and 3 count, and the fourth line, though it
  // would make the third, lies beyond the 3 slots. In the second the set size is not rounded for
  // this comparison, so neither 20 nor 21 matches.
  struct Case {
    Cfg cfg;
    std::string sco;
  } cases[] = {
      {{"3", "2", "3"}, Slot("2") + Slot("1") + Slot("2") + Slot("2")},
      {{"2", "20.5", "1"}, Slot("20") + Slot("21")},  // nothing equals 20.5
      {{"0", "2", "1"}, Slot("2")},                   // no slot read
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", kDat);
    WriteFileBytes("QUORIX.QUE", kQue);
    WriteFileBytes("QUORIX.SCO", c.sco);
    Headless h;
    // The message appears where the cursor stands, so it is placed on row 5 for the check below.
    h.con.MoveCursor(5, 1);
    EXPECT_EQ(Rotate(h, c.cfg, true), 0);
    EXPECT_EQ(h.Row(5), "Not Enough Players Have Completed Questions!!");
    EXPECT_EQ(h.clock.pauses, std::vector<int>{3});
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), kDat);
    EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), kQue);
    EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), c.sco);
    EXPECT_FALSE(FileExists("LASTANS.DAT"));
    EXPECT_FALSE(FileExists("QUORQUE.OLD"));
  }
}

// Empty set file, slot count 0 and line 13 empty in event mode.
TEST(Rotation, EmptySetNoSlotsAndEmptyLine13InEventMode) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", kDat);
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.SCO", "");
  Headless h;
  // With no slots there can be no finisher, so the rotation goes on only because the empty third
  // value counts as a need of 0.
  EXPECT_EQ(Rotate(h, Cfg{"0", "1", ""}, true), 0);
  EXPECT_EQ(ReadFileBytes("LASTANS.DAT"), "");
  EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"), "");
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), "");
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"),
            "\"First, with a comma\xF0"
            "and two lines\xF0\",\"ONE\", 5\r\n");
}

// Old set longer than the new set; answer records beyond are kept.
TEST(Rotation, OldSetLongerThanTheNewKeepsTheAnswerRecordsBeyond) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", kDat);
  // The third answer has 35 letters, more than a record of 30 holds; the check below expects it
  // cut and not run on into the next record.
  WriteFileBytes("QUORIX.QUE", kQue + "\"Old three\xF0\",\"" + std::string(35, 'L') + "\", 10\r\n");
  WriteFileBytes("LASTANS.DAT", std::string(150, '#'));
  Headless h;
  h.keys.Add("25");
  Rotate(h, Cfg{"1", "1", "0"}, false);
  std::string ans = ReadFileBytes("LASTANS.DAT");
  // The three old answers fill bytes 0 to 89, although the new set has only one question. The file
  // is not shortened, so the 60 bytes from 90 on are still the earlier ones.
  EXPECT_EQ(ans.size(), 150u);
  EXPECT_EQ(ans.substr(60, 30), std::string(30, 'L'));
  EXPECT_EQ(ans.substr(90), std::string(60, '#'));
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Fresh(1));
}

// Set size 0: nothing taken, everything rewritten.
TEST(Rotation, SetSizeZeroTakesNothingAndRewritesEverything) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", kDat);
  WriteFileBytes("QUORIX.QUE", "");
  // No score file is written here: a rotation from the menu does not read one and makes it anew.
  Headless h;
  h.keys.Add("2");
  Rotate(h, Cfg{"2", "0", "0"}, false);
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), "");
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Fresh(0) + Fresh(0));
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO").substr(0, 47),
            ".............................., 0 ,, 0 ,00/00\r\n");
  // Even with nothing taken the database goes through the writer, so its mixed forms come out
  // alike: "TWO ,10" becomes a quoted TWO, and the spaces before the points are gone.
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            "\"First, with a comma\xF0"
            "and two lines\xF0\",\"ONE\",5\r\n"
            "\"Second question\xF0\",\"TWO\",10\r\n\"Third question\xF0\",\"THREE\",15\r\n"
            "\"Fourth question\xF0\",\"FOUR\",10\r\n");
  h.con.Finish();
  EXPECT_NE(h.log.captured().find("Extracting 0 questions from database"), std::string::npos);
}

// Exactly set-size records; 7.5 shown unrounded, set size 8.
TEST(Rotation, ExactlySetSizeRecordsAndAnUnroundedSetSize) {
  TempDir dir;
  std::string dat;
  // The records already have the form in which a question set is written, so the new set can be
  // compared with these bytes directly.
  for (int i = 1; i <= 8; ++i) dat += "\"Q" + std::to_string(i) + "\xF0\",\"A\", 5\r\n";
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "");
  Headless h;
  h.keys.Add("2");
  // 7.5 is rounded to 8 for the taking, which empties the database of 8 records, and for the 8 N's
  // of the score line; only the log shows it as given.
  Rotate(h, Cfg{"1", "7.5", "0"}, false);
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), dat);
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), "");
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Fresh(8));
  h.con.Finish();
  EXPECT_NE(h.log.captured().find("Extracting 7.5 questions from database"), std::string::npos);
}

TEST(Rotation, SetSizeOutOfRangeIsRefused) {
  // The nearest whole numbers outside the allowed range of 0 to 100.
  for (const char* set : {"101", "-1"}) {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", kDat);
    WriteFileBytes("QUORIX.QUE", kQue);
    WriteFileBytes("QUORIX.SCO", Slot("2"));
    // Both modes run in the same folder, so the second relies on the first having changed nothing.
    for (bool event : {false, true}) {
      Headless h;
      h.keys.Add(event ? "" : "25");
      EXPECT_EQ(Rotate(h, Cfg{"1", set, "0"}, event), 0);
      h.con.Finish();
      EXPECT_NE(h.log.captured().find("Must Be 0 to 100"), std::string::npos);
      EXPECT_EQ(h.clock.pauses.size(), 1u);
      EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), kDat);
      EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), kQue);
      EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Slot("2"));
      EXPECT_FALSE(FileExists("LASTANS.DAT"));
    }
  }
}

TEST(Rotation, FailureTable) {
  // The flags sco, que and dat say which files exist before the run. The two score file cases need
  // event mode, since the menu does not read that file: the menu cases have the same single line
  // for three slots and still get as far as their own failure. A database with 1 record for a set
  // of 2 runs past its end, and 99999 points do not fit 16 bits.
  struct Case {
    const char* name;
    bool event;
    bool sco, que, dat;
    std::string dat_bytes;
    const char* report;
  } cases[] = {
      {"score file missing", true, false, true, true, kDat, "ERROR # 53   LINE # 600"},
      {"score file short", true, true, true, true, kDat, "ERROR # 62   LINE # 600"},
      {"question set missing", false, true, false, true, kDat, "ERROR # 53   LINE # 600"},
      {"database missing", false, true, true, false, kDat, "ERROR # 53   LINE # 601"},
      {"database short", false, true, true, true, "\"Only one\xF0\",\"A\", 5\r\n",
       "ERROR # 62   LINE # 601"},
      {"bad points", false, true, true, true, "\"Q\xF0\",\"A\",99999\r\n\"R\xF0\",\"B\",5\r\n",
       "ERROR # 6   LINE # 601"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.dat) WriteFileBytes("QUORIX.DAT", c.dat_bytes);
    if (c.que) WriteFileBytes("QUORIX.QUE", kQue);
    if (c.sco) WriteFileBytes("QUORIX.SCO", Slot("2"));  // one slot of three
    Headless h;
    h.keys.Add("2");
    // A set of 2 means that both records of the bad points case are wanted. No finisher is needed,
    // so event mode cannot stop for that reason before it reaches the failure.
    EXPECT_EQ(Rotate(h, Cfg{"3", "2", "0"}, c.event), 0);
    h.con.Finish();
    EXPECT_NE(h.log.captured().find(c.report), std::string::npos) << c.name << "\n"
                                                                  << h.log.captured();
    if (c.dat) {
      EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), c.dat_bytes) << c.name;
    }
    if (c.que) {
      EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), kQue) << c.name;
    }
    if (c.sco) {
      EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), Slot("2")) << c.name;
    }
    // All or nothing: a stop at either place leaves the answer file and the
    // archive as they were (here: missing), and no scratch file behind.
    EXPECT_FALSE(FileExists("LASTANS.DAT")) << c.name;
    EXPECT_FALSE(FileExists("QUORQUE.OLD")) << c.name;
    for (const char* scratch :
         {"QUORIX.NEW", "QUORIX.QU$", "QUORIX.SC$", "LASTANS.DA$", "QUORQUE.OL$", "QUORIX.RO$"})
      EXPECT_FALSE(FileExists(scratch)) << c.name << " " << scratch;
  }
}

// The questions of a database and a question set, as (text, answer) pairs.
std::multiset<std::string> Questions(const std::string& path) {
  // Points are left out of the key, and the records are read by the program's own reader, so a
  // question compares equal whether it stands in the form of the database or of the question set.
  // A multiset keeps duplicates apart.
  std::multiset<std::string> out;
  // A missing file counts as holding no questions, so the caller can add up both files whatever a
  // stopped rotation left.
  if (!FileExists(path)) return out;
  Files files;
  TextFile f = files.OpenTextFile(path, FileMode::kInput);
  while (!files.EndOfFile(f)) {
    QuestionRecord r = ReadQuestionRecord(files, f);
    out.insert(r.text + "|" + r.answer);
  }
  files.CloseAllFiles();
  return out;
}

TEST(Rotation, EveryFailingCallKeepsEveryQuestion) {
  std::string dat;
  for (int i = 1; i <= 300; ++i)
    dat += "\"Question number " + std::to_string(i) + ", with text\xF0\",\"ANS" +
           std::to_string(i) + "\"," + (i % 2 ? " 10" : "5") + "\r\n";
  std::multiset<std::string> before;
  {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", dat);
    before = Questions("QUORIX.DAT");
  }
  const int errs[] = {ENOSPC, EACCES, ENOENT, EMFILE, EIO};
  // Every run starts from these same files, so that call number n of the counting run is call
  // number n again when it is made to fail.
  auto files = [&] {
    WriteFileBytes("QUORIX.DAT", dat);
    WriteFileBytes("QUORIX.QUE", kQue);
    WriteFileBytes("QUORIX.SCO", Slot("20") + Slot("3"));
    WriteConfig(Cfg{"2", "20", "0"});
  };
  long total_calls = 0;
  test::FolderState before_files, after_files;
  {  // count the calls of one clean rotation
    TempDir dir;
    files();
    before_files = FolderBytes();
    // With no FailAt set, this object only passes the calls on and counts them.
    FailingOs os(RealOs());
    Headless h(os);
    h.Run("QUORIX.CFG /EVENT=Y");
    total_calls = os.calls();
    after_files = FolderBytes();
  }
  // Were the two states equal, the check for all or nothing below would prove nothing.
  ASSERT_NE(before_files, after_files);
  ASSERT_GT(total_calls, 20);
  int reports = 0;
  int untouched = 0;
  for (long call = 1; call <= total_calls; ++call) {
    for (int err : errs) {
      TempDir dir;
      files();
      FailingOs os(RealOs());
      os.FailAt(call, err);
      Headless h(os);
      EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=Y"), 0);
      h.con.Finish();
      const std::string& log = h.log.captured();
      bool reported = log.find("ERROR #") != std::string::npos;
      if (reported) ++reports;
      if (os.failed() && !reported) {
        // Only a failure that changes nothing may pass unreported: the
        // directory flush after the swap, or a look-up that found the file.
        EXPECT_EQ(Questions("QUORIX.DAT").size(), 280u) << call << " " << err << log;
      }
      ASSERT_TRUE(FileExists("QUORIX.DAT")) << call << " " << err;
      std::multiset<std::string> now = Questions("QUORIX.DAT");
      // A question may stand in either file, or in both when the run stopped between two renames.
      // The sum of both is therefore checked for at least one copy of each, not for equality.
      for (const std::string& q : Questions("QUORIX.QUE")) now.insert(q);
      for (const std::string& q : before)
        ASSERT_GE(now.count(q), 1u)
            << "lost " << q << " at call " << call << " errno " << err << "\n"
            << Describe(FolderBytes()) << log;
      if (reported) {
        EXPECT_TRUE(log.find("LINE # 103") != std::string::npos ||
                    log.find("LINE # 600") != std::string::npos ||
                    log.find("LINE # 601") != std::string::npos)
            << call << " " << err << log;
      }
      // All or nothing: after the next run's completion step the folder is
      // exactly as before the rotation or exactly as after it.
      {
        // This run uses the real system calls and only the key to leave, so any change comes from
        // its start-up step, which completes or clears away what the failed run left.
        Headless next;
        next.keys.Add("5");
        next.Run("QUORIX.CFG /EVENT=N");
      }
      test::FolderState now_files = FolderBytes();
      // after_files was taken straight after the clean rotation, so the extra run must also add
      // nothing to a rotation that is already complete.
      ASSERT_TRUE(now_files == before_files || now_files == after_files)
          << "call " << call << " errno " << err << "\n"
          << Describe(now_files) << log;
      if (now_files == before_files) ++untouched;
    }
  }
  // A guard against faults that never take effect. There are five runs for each call, so with 100
  // calls more than 100 of the 500 runs must report an error, and more than 100 must end with the
  // old files.
  EXPECT_GT(reports, static_cast<int>(total_calls));
  EXPECT_GT(untouched, static_cast<int>(total_calls));
  std::printf("fault points: %ld calls x 5 kinds of error, %d reports, %d left untouched\n",
              total_calls, reports, untouched);
}

}  // namespace
}  // namespace qk
