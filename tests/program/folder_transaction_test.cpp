// The folder transaction on its own: a change of some of the files it may
// replace, put in place whole, taken back whole when it fails before its
// renames, and completed by the next holder of the lock when a failure cuts
// it between them.
#include "program/folder_transaction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/run_error.h"
#include "doubles/failing_os.h"
#include "support/preamble.h"

namespace qk {
namespace {

void Folder() {
  test::WriteConfig("1", "1", "0");
  WriteFileBytes("QUORIX.DAT", "old database\r\n");
  WriteFileBytes("QUORIX.QUE", "old set\r\n");
  WriteFileBytes("QUORQUE.OLD", "archive\r\n");
}

// Stages a new database and a new set (the set only when asked), then commits.
void Change(Files& files, bool with_set) {
  FolderTransaction tx(files);
  TextFile dat = tx.Stage(Replaced::kDatabase, files.ResolveTarget("QUORIX.DAT"));
  files.WriteText(dat, "new database\r\n");
  if (with_set) {
    TextFile que = tx.Stage(Replaced::kQuestionSet, files.ResolveTarget("QUORIX.QUE"));
    files.WriteText(que, "new set\r\n");
  }
  files.CloseAllFiles();
  tx.Commit();
}

TEST(FolderTransaction, ReplacesOnlyTheFilesItStagedAndLeavesNoScratch) {
  TempDir dir;
  Folder();
  FolderState before = FolderBytes();
  Headless h;
  Change(h.files, false);
  FolderState after = FolderBytes();
  EXPECT_EQ(after["QUORIX.DAT"], "new database\r\n");
  after["QUORIX.DAT"] = before["QUORIX.DAT"];
  EXPECT_EQ(after, before) << Describe(after);
}

TEST(FolderTransaction, AFailureBeforeTheRenamesLeavesEveryFileAsItWas) {
  TempDir dir;
  Folder();
  FolderState before = FolderBytes();
  FailingOs os(RealOs());
  os.FailAt(1, ENOSPC, FailingOs::kFsync);  // the staged files' flush
  Headless h(os);
  EXPECT_THROW(Change(h.files, true), RunError);
  EXPECT_EQ(FolderBytes(), before) << Describe(FolderBytes());
}

TEST(FolderTransaction, AChangeCutBetweenItsRenamesIsCompletedByTheNextHolder) {
  for (long cut : {1, 2}) {
    TempDir dir;
    Folder();
    {
      FailingOs os(RealOs());
      os.FailAt(cut, EIO, FailingOs::kRename);
      Headless h(os);
      EXPECT_THROW(Change(h.files, true), RunError) << "rename " << cut;
    }
    EXPECT_TRUE(FileExists("QUORIX.RO$")) << "rename " << cut;
    Headless next;
    CompletePendingTransaction(next.program);
    FolderState after = FolderBytes();
    EXPECT_EQ(after["QUORIX.DAT"], "new database\r\n") << "rename " << cut;
    EXPECT_EQ(after["QUORIX.QUE"], "new set\r\n") << "rename " << cut;
    EXPECT_EQ(after["QUORQUE.OLD"], "archive\r\n") << "rename " << cut;
    EXPECT_EQ(after.size(), 4u) << Describe(after);  // the three and the configuration
  }
}

// A database rewrite whose taken-out lines go to QUORIX.DEL: the lines are
// appended once, whether the change runs through or a failure cuts it after
// the rename of the database (the next holder then appends them).
TEST(FolderTransaction, TheLinesAGrownFileGainsAreAppendedOnce) {
  for (bool cut : {false, true}) {
    TempDir dir;
    Folder();
    WriteFileBytes("QUORIX.DEL", "deleted before\r\n");
    {
      FailingOs os(RealOs());
      Headless h(os);
      Files& files = h.files;
      FolderTransaction tx(files);
      TextFile dat = tx.Stage(Replaced::kDatabase, files.ResolveTarget("QUORIX.DAT"));
      files.WriteText(dat, "new database\r\n");
      Files::Target del = files.ResolveTarget("QUORIX.DEL");
      TextFile gained = tx.StageAppendedLines(Grown::kDeleted, del);
      files.WriteText(gained, "old record\r\n");
      tx.EndArchiveLines(gained, true);
      files.CloseAllFiles();
      if (cut) {
        os.FailAt(2, EIO, FailingOs::kWrite);  // the intent file's write goes, the append's fails
        EXPECT_THROW(tx.Commit(), RunError);
        EXPECT_TRUE(os.failed());
      } else {
        tx.Commit();
      }
    }
    if (cut) {
      EXPECT_TRUE(test::FileExists("QUORIX.RO$"));
      EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), "new database\r\n");
      Headless next;
      CompletePendingTransaction(next.program);
      CompletePendingTransaction(next.program);
    }
    FolderState after = FolderBytes();
    EXPECT_EQ(after["QUORIX.DAT"], "new database\r\n") << cut;
    EXPECT_EQ(after["QUORIX.DEL"], "deleted before\r\nold record\r\n") << cut;
    EXPECT_EQ(after.size(), 5u) << test::Describe(after);
  }
}

}  // namespace
}  // namespace qk
