// quorkeep-db undo after real rotations: the folder back byte for byte (the
// database record for record, in the rewrite's form), on the three writers'
// forms and archives that end in an editor's padding or hold a stray
// end-of-data byte; questions added since stay; one step only; and every
// refusal changes nothing.

#include "db/db.h"
#include "files/files.h"
#include "support/db_run.h"
#include "support/preamble.h"

namespace qk {
namespace {

using test::Db;
using test::DbResult;

void RotateFromTheMenu() {
  Headless h;
  h.keys.Add("25");
  ASSERT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
}

// The folder without the files a rotation keeps for its step back.
FolderState WithoutKept(FolderState f) {
  for (const char* kept : {"QUORIX.QU~", "QUORIX.SC~", "LASTANS.DA~", "QUORIX.UN~"}) f.erase(kept);
  return f;
}

// A record line in the rewrite's form.
std::string Rewritten(const std::string& text, const std::string& answer, int points) {
  return "\"" + text + "\xF0\",\"" + answer + "\"," + std::to_string(points) + "\r\n";
}

// Six records, in a writer's form each: the add dialog's, the import's, the
// rewrite's.
struct Form {
  const char* what;
  std::string Line(int i) const {
    const std::string q = "Question number " + std::to_string(i) + " of the undo";
    const std::string a = "ANSWER" + std::to_string(i);
    const int p = 5 * (1 + i % 3);
    if (form == 0) return AddedLine(q + "\xF0", a, p);
    if (form == 1) return "\"" + q + "\xF0\"," + a + "," + std::to_string(p) + "\r\n";
    return Rewritten(q, a, p);
  }
  std::string Rewrite(int i) const {
    return Rewritten("Question number " + std::to_string(i) + " of the undo",
                     "ANSWER" + std::to_string(i), 5 * (1 + i % 3));
  }
  int form;
};

TEST(Undo, PutsEveryFileBackByteForByte) {
  const Form forms[] = {{"add dialog", 0}, {"import", 1}, {"rewrite", 2}};
  const char* const archives[] = {"", "Old one,OLD,5\r\n", "Old one,OLD,5\r\n\x1A\r\n  \x1A",
                                  "Old one,OLD,5\r\n\x1AKept by the sysop\r\n"};
  for (const Form& form : forms) {
    for (const char* archive : archives) {
      for (bool answers : {false, true}) {
        TempDir dir;
        test::WriteConfig("3", "2", "0");
        std::string dat, rewritten;
        for (int i = 1; i <= 6; ++i) {
          dat += form.Line(i);
          rewritten += form.Rewrite(i);
        }
        WriteFileBytes("QUORIX.DAT", dat);
        WriteFileBytes("QUORIX.QUE",
                       "\"Set one\xF0\",\"ONE\", 5\r\n\"Set two\xF0\",\"TWO\", 10\r\n");
        WriteFileBytes("QUORIX.SCO", "Player one,9,YY,2,01/02\r\nPlayer two,3,YN,1,01/02\r\n");
        if (*archive) WriteFileBytes("QUORQUE.OLD", archive);
        if (answers) WriteFileBytes("LASTANS.DAT", std::string(90, 'A'));
        const FolderState before = FolderBytes();
        RotateFromTheMenu();
        ASSERT_NE(WithoutKept(FolderBytes()), before);
        DbResult undone = Db({"undo", "--yes"});
        const std::string what = std::string(form.what) + " / archive " +
                                 std::to_string(std::string(archive).size()) + " bytes / " +
                                 (answers ? "answers" : "no answer file");
        ASSERT_EQ(undone.status, 0) << what << undone.err;
        FolderState now = WithoutKept(FolderBytes());
        FolderState expected = before;
        // The database holds the same records in the same order, each in
        // the rewrite's form; the files that were missing come back empty.
        expected["QUORIX.DAT"] = rewritten;
        if (!*archive) expected["QUORQUE.OLD"] = "";
        if (!answers) expected["LASTANS.DAT"] = "";
        EXPECT_EQ(now, expected) << what << "\n" << Describe(now);
        if (form.form == 2) {
          EXPECT_EQ(now["QUORIX.DAT"], dat) << what;
        }
      }
    }
  }
}

TEST(Undo, QuestionsAddedSinceStayAndOnlyOneStepIsKept) {
  TempDir dir;
  test::WriteConfig("3", "2", "0");
  const Form f{"rewrite", 2};
  std::string dat;
  for (int i = 1; i <= 8; ++i) dat += f.Line(i);
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.SCO", "");
  RotateFromTheMenu();
  const FolderState after_first = WithoutKept(FolderBytes());
  RotateFromTheMenu();
  // Saved and imported since: at the end of the database.
  const std::string added =
      AddedLine("Added since\xF0", "NEW", 10) + "\"Imported since\xF0\",IMP,5\r\n";
  WriteFileBytes("QUORIX.DAT", ReadFileBytes("QUORIX.DAT") + added);
  ASSERT_EQ(Db({"undo", "--yes"}).status, 0);
  // Only the last rotation is undone: the first one's set stays in place.
  FolderState now = WithoutKept(FolderBytes());
  FolderState expected = after_first;
  expected["QUORIX.DAT"] += added;
  EXPECT_EQ(now, expected) << Describe(now);
  // A second undo is refused, and changes nothing.
  const FolderState once = FolderBytes();
  DbResult again = Db({"undo", "--yes"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("undone already"), std::string::npos) << again.err;
  EXPECT_EQ(FolderBytes(), once);
}

TEST(Undo, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void()> change;  // after the rotation
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {"never rotated", [] { std::remove("QUORIX.UN~"); }, {"undo", "--yes"}, 1, "nothing to undo"},
      {"the set changed",
       [] { WriteFileBytes("QUORIX.QUE", "\"Another set\xF0\",\"X\", 5\r\n"); },
       {"undo", "--yes"},
       1,
       "QUORIX.QUE is no longer the set"},
      {"the archive cut",
       [] {
         std::string arc = ReadFileBytes("QUORQUE.OLD");
         WriteFileBytes("QUORQUE.OLD", arc.substr(0, arc.size() - 3));
       },
       {"undo", "--yes"},
       1,
       "QUORQUE.OLD is shorter"},
      {"the archive changed",
       [] { WriteFileBytes("QUORQUE.OLD", ReadFileBytes("QUORQUE.OLD") + "More,M,5\r\n"); },
       {"undo", "--yes"},
       1,
       "QUORQUE.OLD has changed"},
      {"a kept copy changed",
       [] { WriteFileBytes("QUORIX.SC~", "x"); },
       {"undo", "--yes"},
       1,
       "QUORIX.SC~ is not as"},
      {"no terminal to ask", [] {}, {"undo"}, 1, "give --yes"},
      {"dry run", [] {}, {"undo", "--dry-run"}, 0, "progress since the rotation: 1 of 3 finished"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::WriteConfig("3", "2", "0");
    const Form f{"import", 1};
    WriteFileBytes("QUORIX.DAT", f.Line(1) + f.Line(2) + f.Line(3));
    WriteFileBytes("QUORIX.QUE", "\"Set one\xF0\",\"ONE\", 5\r\n");
    WriteFileBytes("QUORQUE.OLD", "Older,O,5\r\n");
    RotateFromTheMenu();
    // The door's progress since: one of three slots has answered both.
    WriteFileBytes("QUORIX.SCO", "A,1,YY, 2 ,00/00\r\nB,1,YN, 1 ,00/00\r\nC,0,NN, 0 ,00/00\r\n");
    c.change();
    const FolderState before = FolderBytes();
    DbResult r = Db(c.args);
    EXPECT_EQ(r.status, c.status) << c.what << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << c.what;
    }
    EXPECT_EQ(FolderBytes(), before) << c.what;
  }
}

}  // namespace
}  // namespace qk
