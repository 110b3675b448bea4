// The rotation, the import and the add dialog among other copies of the
// program and among what else stands in the game folder: the folder lock,
// scratch names that cannot be turned, data files behind links, owners and
// modes, read-only files.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles/failing_os.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kDat =
    "\"First question\xF0\",\"ONE\", 5\r\n"
    "\"Second question\xF0\",\"TWO\", 10\r\n"
    "\"Third question\xF0\",\"THREE\", 15\r\n";
const std::string kQue = "\"Old one\xF0\",\"OLD1\", 5\r\n";
const std::string kSco = "PLAYER ONE,  12 ,N,1,12/20\r\n";
const std::string kFreshSco = std::string(30, '.') + ", 0 ,NN, 0 ,00/00\r\n";

void Folder() {
  test::WriteConfig("1", "2", "0");
  WriteFileBytes("QUORIX.DAT", kDat);
  WriteFileBytes("QUORIX.QUE", kQue);
  WriteFileBytes("QUORIX.SCO", kSco);
  WriteFileBytes("QUORQUE.OLD", "earlier\r\n");
}

// The folder as a clean rotation leaves it.
void ExpectRotated() {
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"),
            "\"First question\xF0\",\"ONE\", 5\r\n\"Second question\xF0\",\"TWO\", 10\r\n");
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), "\"Third question\xF0\",\"THREE\",15\r\n");
  EXPECT_EQ(ReadFileBytes("QUORIX.SCO"), kFreshSco);
  EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"), "earlier\r\nOld one\xF0,OLD1,5\r\n");
  EXPECT_EQ(ReadFileBytes("LASTANS.DAT"), "OLD1" + std::string(26, ' '));
}

std::string RunMenu(Headless& h, const std::string& keys) {
  h.keys.Add(keys);
  h.Run("QUORIX.CFG /EVENT=N");
  h.con.Finish();
  return h.log.captured();
}

// Another copy's hold on the folder: flock on a descriptor of its own.
class OtherCopy {
 public:
  OtherCopy() : fd_(open(".", O_RDONLY | O_DIRECTORY)) { EXPECT_EQ(flock(fd_, LOCK_EX), 0); }
  ~OtherCopy() { close(fd_); }

 private:
  int fd_;
};

TEST(FolderLock, ACopyThatCannotHaveTheLockGivesUpWith70AndChangesNothing) {
  struct Case {
    const char* name;
    const char* command;
    std::string keys;
    double bound;
    const char* report;
    bool stale = false;  // a scratch file a stopped rotation left
  } cases[] = {
      {"menu rotation", "QUORIX.CFG /EVENT=N", "2", 5, "ERROR # 70   LINE # 600"},
      {"event rotation", "QUORIX.CFG /EVENT=Y", "", 600, "ERROR # 70   LINE # 600"},
      {"import", "QUORIX.CFG /EVENT=N", "3IMPORT.TXT\r", 5, "ERROR # 70   LINE # 250"},
      {"add dialog save", "QUORIX.CFG /EVENT=N",
       "1Which planet is known as the red planet?\rnmars\rn10\rny", 5, "ERROR # 70   LINE # 570"},
      {"clearing at start-up", "QUORIX.CFG /EVENT=N", "5", 5, "ERROR # 70   LINE # 601", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Folder();
    WriteFileBytes("IMPORT.TXT", "Which planet is known as the red planet?\\MARS\\10\r\n");
    if (c.stale) WriteFileBytes("QUORIX.NEW", "half a database");
    FolderState before = FolderBytes();
    OtherCopy other;
    Headless h;
    h.keys.Add(c.keys);
    EXPECT_EQ(h.Run(c.command), 0);
    h.con.Finish();
    EXPECT_NE(h.log.captured().find(c.report), std::string::npos) << c.name << h.log.captured();
    // The wait was silent and bounded by the mode.
    EXPECT_GE(h.clock.Now(), c.bound) << c.name;
    EXPECT_LT(h.clock.Now(), c.bound + 30) << c.name;
    EXPECT_EQ(FolderBytes(), before) << c.name;
  }
}

TEST(FolderLock, TheLockIsGivenBackAfterEachProcedure) {
  TempDir dir;
  Folder();
  WriteFileBytes("IMPORT.TXT", "Which planet is known as the red planet?\\MARS\\10\r\n");
  Headless h;
  // Import, save, rotation in one run; each would wait for an earlier hold.
  std::string log =
      RunMenu(h, "3IMPORT.TXT\r1Which planet is known as the red planet?\rnmars\rn10\rny0\r25");
  EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
  EXPECT_LT(h.clock.Now(), 5);  // no wait for a lock
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"),
            "\"Third question\xF0\",\"THREE\",15\r\n"
            "\"Which planet is known as the red planet?\xF0\",\"MARS\",10\r\n"
            "\"Which planet is known as the red planet?\xF0\",\"MARS\",10\r\n");
  int fd = open(".", O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // free again
  close(fd);
}

TEST(FolderLock, AFileSystemWithoutLocksWorksAsBeforeAndAFailingLockIsReported) {
  for (int err : {ENOLCK, EOPNOTSUPP, EIO}) {
    TempDir dir;
    Folder();
    FolderState before = FolderBytes();
    FailingOs os(RealOs());
    os.FailAt(1, err, FailingOs::kLock);
    os.sticky = true;
    Headless h(os);
    std::string log = RunMenu(h, "25");
    if (err == EIO) {
      EXPECT_NE(log.find("ERROR # 75   LINE # 600"), std::string::npos) << log;
      EXPECT_EQ(FolderBytes(), before);
    } else {
      EXPECT_EQ(log.find("ERROR #"), std::string::npos) << err << log;
      ExpectRotated();
    }
    EXPECT_TRUE(os.failed());
  }
}

TEST(RotationChecks, ValuesThatCannotBeWrittenChangeNothing) {
  struct Case {
    const char* slots;
    bool event;
    const char* report;
  } cases[] = {
      {"40000", false, "ERROR # 6   LINE # 601"},
      {"40000", true, "ERROR # 6   LINE # 600"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Folder();
    test::WriteConfig(c.slots, "2", "0");
    FolderState before = FolderBytes();
    Headless h;
    h.keys.Add("2");
    h.Run(std::string("QUORIX.CFG /EVENT=") + (c.event ? "Y" : "N"));
    h.con.Finish();
    EXPECT_NE(h.log.captured().find(c.report), std::string::npos) << h.log.captured();
    EXPECT_EQ(FolderBytes(), before) << c.slots;
  }
}

// A file outside the game folder that links in the folder point to.
class Outside {
 public:
  Outside() {
    char tmpl[] = "/tmp/qk_outside_XXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    close(fd);
    WriteFileBytes(path, "outside, keep me\r\n");
  }
  ~Outside() { std::remove(path.c_str()); }
  std::string path;
};

const char* const kScratchNames[] = {"QUORIX.NEW",  "QUORIX.QU$",  "QUORIX.SC$",
                                     "LASTANS.DA$", "QUORQUE.OL$", "QUORIX.RO$"};

TEST(ScratchNames, WhatStandsAtAScratchNameIsNeverFollowed) {
  enum Kind { kLinkOutside, kLinkDat, kLinkDevZero, kFifo, kFolder };
  for (const char* name : kScratchNames) {
    for (Kind kind : {kLinkOutside, kLinkDat, kLinkDevZero, kFifo, kFolder}) {
      TempDir dir;
      Outside outside;
      Folder();
      switch (kind) {
        case kLinkOutside:
          ASSERT_EQ(symlink(outside.path.c_str(), name), 0);
          break;
        case kLinkDat:
          ASSERT_EQ(symlink("QUORIX.DAT", name), 0);
          break;
        case kLinkDevZero:
          ASSERT_EQ(symlink("/dev/zero", name), 0);
          break;
        case kFifo:
          ASSERT_EQ(mkfifo(name, 0644), 0);
          break;
        case kFolder:
          ASSERT_EQ(mkdir(name, 0755), 0);
          break;
      }
      FolderState before = FolderBytes();
      Headless h;
      std::string log = RunMenu(h, "25");
      std::string what = std::string(name) + " kind " + std::to_string(kind) + "\n" + log;
      EXPECT_EQ(ReadFileBytes(outside.path), "outside, keep me\r\n") << what;
      if (kind == kFolder) {
        // A folder cannot be removed as a stale scratch file: refused.
        EXPECT_NE(log.find("ERROR # 75"), std::string::npos) << what;
        EXPECT_EQ(FolderBytes(), before) << what;
      } else {
        EXPECT_EQ(log.find("ERROR #"), std::string::npos) << what;
        ExpectRotated();
        EXPECT_FALSE(FileExists(name)) << what;
        struct stat st;
        for (const char* data : {"QUORIX.DAT", "QUORIX.QUE", "QUORIX.SCO", "LASTANS.DAT"}) {
          ASSERT_EQ(lstat(data, &st), 0);
          EXPECT_TRUE(S_ISREG(st.st_mode)) << data << " " << what;
        }
      }
    }
  }
}

TEST(DataNames, ANameThatIsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
  enum Kind { kFifo, kFolder, kLinkDevZero, kLinkDat };
  struct Case {
    const char* name;
    const char* place;
  } cases[] = {
      {"QUORIX.QUE", "600"}, {"LASTANS.DAT", "600"}, {"QUORQUE.OLD", "600"},
      {"QUORIX.DAT", "601"}, {"QUORIX.SCO", "601"},
  };
  for (const Case& c : cases) {
    for (Kind kind : {kFifo, kFolder, kLinkDevZero, kLinkDat}) {
      if (kind == kLinkDat && std::string(c.name) == "QUORIX.DAT") continue;
      for (bool event : {false, true}) {
        TempDir dir;
        Folder();
        std::remove(c.name);
        switch (kind) {
          case kFifo:
            ASSERT_EQ(mkfifo(c.name, 0644), 0);
            break;
          case kFolder:
            ASSERT_EQ(mkdir(c.name, 0755), 0);
            break;
          case kLinkDevZero:
            ASSERT_EQ(symlink("/dev/zero", c.name), 0);
            break;
          case kLinkDat:
            ASSERT_EQ(symlink("QUORIX.DAT", c.name), 0);
            break;
        }
        FolderState before = FolderBytes();
        Headless h;
        h.keys.Add("2");
        h.Run(std::string("QUORIX.CFG /EVENT=") + (event ? "Y" : "N"));
        h.con.Finish();
        const std::string& log = h.log.captured();
        // The score file is the first thing event mode reads; a link to the
        // database reads, and is refused where the score file is replaced.
        std::string place =
            event && kind != kLinkDat && std::string(c.name) == "QUORIX.SCO" ? "600" : c.place;
        std::string what =
            std::string(c.name) + " kind " + std::to_string(kind) + " event " + (event ? "Y" : "N");
        EXPECT_NE(log.find("ERROR # 75   LINE # " + place), std::string::npos) << what << log;
        EXPECT_EQ(FolderBytes(), before) << what;
      }
    }
  }
}

TEST(DataNames, ALinkTheSysopMadeStaysAndItsTargetIsReplacedKeepingOwnerAndMode) {
  TempDir dir;
  Folder();
  std::filesystem::create_directory("door");
  for (const char* name : {"QUORIX.QUE", "QUORIX.SCO", "QUORIX.DAT", "LASTANS.DAT"}) {
    std::string target = std::string("door/") + name;
    if (FileExists(name))
      std::rename(name, target.c_str());
    else
      WriteFileBytes(target, "");
    ASSERT_EQ(symlink(target.c_str(), name), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  }
  WriteFileBytes("door/LASTANS.DAT", std::string(60, 'x'));
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("door/QUORIX.SCO", 4242, 4343), 0);
  }
  Headless h;
  std::string log = RunMenu(h, "25");
  EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes("door/QUORIX.SCO"), kFreshSco);
  EXPECT_EQ(ReadFileBytes("door/QUORIX.DAT"), "\"Third question\xF0\",\"THREE\",15\r\n");
  EXPECT_EQ(ReadFileBytes("door/LASTANS.DAT"),
            "OLD1" + std::string(26, ' ') + std::string(30, 'x'));
  for (const char* name : {"QUORIX.QUE", "QUORIX.SCO", "QUORIX.DAT", "LASTANS.DAT"}) {
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
  struct stat st;
  ASSERT_EQ(stat("door/QUORIX.SCO", &st), 0);
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_gid, 4343u);
  }
  // No scratch file is left, here or next to the targets.
  for (const char* name : kScratchNames) {
    EXPECT_FALSE(FileExists(name)) << name;
    EXPECT_FALSE(FileExists(std::string("door/") + name)) << name;
  }
}

TEST(DataNames, ReplacedFilesKeepOwnerGroupAndMode) {
  TempDir dir;
  Folder();
  WriteFileBytes("LASTANS.DAT", "");
  const bool root = geteuid() == 0;
  const char* names[] = {"QUORIX.QUE", "QUORIX.SCO", "QUORIX.DAT", "LASTANS.DAT"};
  mode_t modes[] = {0604, 0660, 0600, 0640};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(chmod(names[i], modes[i]), 0);
    if (root) {
      ASSERT_EQ(chown(names[i], 5000 + i, 6000 + i), 0);
    }
  }
  Headless h;
  std::string log = RunMenu(h, "25");
  EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
  ExpectRotated();
  for (int i = 0; i < 4; ++i) {
    struct stat st;
    ASSERT_EQ(stat(names[i], &st), 0);
    EXPECT_EQ(st.st_mode & 07777, modes[i]) << names[i];
    if (root) {
      EXPECT_EQ(st.st_uid, static_cast<uid_t>(5000 + i)) << names[i];
      EXPECT_EQ(st.st_gid, static_cast<gid_t>(6000 + i)) << names[i];
    }
  }
}

TEST(DataNames, ReadOnlyRoundFilesAndDatabaseAreRefusedWith75) {
  for (const char* name : {"QUORIX.QUE", "QUORIX.SCO", "QUORIX.DAT"}) {
    TempDir dir;
    Folder();
    ASSERT_EQ(chmod(name, 0444), 0);
    FolderState before = FolderBytes();
    Headless h;
    std::string log = RunMenu(h, "2");
    EXPECT_NE(log.find("ERROR # 75   LINE # 601"), std::string::npos) << name << log;
    EXPECT_EQ(FolderBytes(), before) << name << Describe(FolderBytes());
  }
}

// The real program started as root in the current folder, keys from the
// file "keys", its log in the file "log"; in a folder another user owns it
// works as that user.
std::string RunAsRoot() {
  int status = test::RunRealProgram({"QUORIX.CFG", "/EVENT=N"}, "keys", "log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return ReadFileBytes("log");
}

// The real program started by root in a folder an ordinary user owns works
// as that user: the files keep owner, group and mode, and a read-only
// question set is refused.
TEST(DataNames, AsTheFoldersOwnerModesAreKeptAndReadOnlyIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start as root";
  const uid_t user = 65534;
  const gid_t group = 65534;
  for (bool read_only : {false, true}) {
    TempDir dir;
    Folder();
    WriteFileBytes("keys", "25");
    const char* names[] = {"QUORIX.QUE", "QUORIX.SCO", "QUORIX.DAT", "QUORQUE.OLD"};
    for (const char* name : names) {
      ASSERT_EQ(chown(name, user, group), 0);
      ASSERT_EQ(chmod(name, 0640), 0);
    }
    if (read_only) {
      ASSERT_EQ(chmod("QUORIX.QUE", 0440), 0);
    }
    ASSERT_EQ(chown(".", user, group), 0);
    FolderState before = FolderBytes();
    std::string log = RunAsRoot();
    EXPECT_NE(log.find("working as the game folder's owner (uid 65534, gid 65534"),
              std::string::npos)
        << log;
    if (read_only) {
      EXPECT_NE(log.find("ERROR # 75   LINE # 601"), std::string::npos) << log;
      FolderState now = FolderBytes();
      now.erase("log");
      before.erase("log");
      EXPECT_EQ(now, before) << Describe(now);
      continue;
    }
    EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
    ExpectRotated();
    for (const char* name : names) {
      struct stat st;
      ASSERT_EQ(stat(name, &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
      EXPECT_EQ(st.st_uid, user) << name;
      EXPECT_EQ(st.st_gid, group) << name;
    }
  }
}

// A rotation cut between its renames is completed by the next run, which
// root's cron starts as the folder's owner; an intent file of another user
// (root's, here) is left alone.
TEST(Intent, ARotationCutBetweenItsRenamesIsCompletedOnlyFromTheRunningUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start as root";
  const uid_t user = 65534;
  const gid_t group = 65534;
  for (uid_t intent_owner : {user, uid_t{0}}) {
    TempDir dir;
    Folder();
    WriteFileBytes("keys", "5");
    FailingOs os(RealOs());
    os.FailAt(2, EIO, FailingOs::kRename);  // the database's rename
    Headless h(os);
    std::string log = RunMenu(h, "2");
    EXPECT_NE(log.find("ERROR # 75   LINE # 601"), std::string::npos) << log;
    ASSERT_TRUE(FileExists("QUORIX.RO$"));
    for (const auto& e : std::filesystem::directory_iterator("."))
      ASSERT_EQ(lchown(e.path().c_str(), user, group), 0);
    ASSERT_EQ(chown(".", user, group), 0);
    ASSERT_EQ(chown("QUORIX.RO$", intent_owner, intent_owner), 0);
    FolderState cut = FolderBytes();
    log = RunAsRoot();
    EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
    if (intent_owner == user) {
      ExpectRotated();
      for (const char* name : kScratchNames) EXPECT_FALSE(FileExists(name)) << name;
    } else {
      EXPECT_NE(log.find("WARNING: QUORIX.RO$"), std::string::npos) << log;
      FolderState now = FolderBytes();
      now.erase("log");
      cut.erase("log");
      EXPECT_EQ(now, cut) << Describe(now);
    }
  }
}

// The calls on the files, in order: each open with its name, each flush.
class CallLog : public NamingOs {
 public:
  CallLog() : NamingOs(RealOs()) {}
  int Open(const std::string& path, int flags, int mode) override {
    calls.push_back("open " + path);
    return NamingOs::Open(path, flags, mode);
  }
  int Fsync(int fd) override {
    calls.push_back("flush " + NameOf(fd));
    return NamingOs::Fsync(fd);
  }
  std::vector<std::string> calls;
};

// Every staged file is on disk before the intent file that names it is
// written.
TEST(Intent, EveryStagedFileIsOnDiskBeforeTheIntentFile) {
  TempDir dir;
  Folder();
  CallLog os;
  Headless h(os);
  std::string log = RunMenu(h, "25");
  EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
  ExpectRotated();
  const auto at = [&](const std::string& call) {
    return std::find(os.calls.begin(), os.calls.end(), call) - os.calls.begin();
  };
  const auto intent = at("open QUORIX.RO$");
  ASSERT_LT(intent, static_cast<long>(os.calls.size()));
  for (const char* staged : {"QUORIX.QU$", "QUORIX.NEW", "QUORIX.SC$", "LASTANS.DA$", "QUORQUE.OL$",
                             "QUORIX.Q~$", "QUORIX.S~$", "QUORIX.U~$"})
    EXPECT_LT(at(std::string("flush ") + staged), intent) << staged;
}

// A seam that gives no second names, as some file systems do not.
class NoLinks : public ForwardingOs {
 public:
  NoLinks() : ForwardingOs(RealOs()) {}
  int Link(const std::string&, const std::string&) override { return -EPERM; }
};

// The old set, score file and answers are kept under their kept names: the
// very files where the system gives a second name (nothing copied), copies
// where it does not, or where the data name is a link to a file elsewhere
// (which gains no name in the game folder). The bytes are the old ones
// either way.
TEST(KeptFiles, AreTheOldFilesThemselvesWhereASecondNameIsGiven) {
  const char* const names[][2] = {
      {"QUORIX.QUE", "QUORIX.QU~"}, {"QUORIX.SCO", "QUORIX.SC~"}, {"LASTANS.DAT", "LASTANS.DA~"}};
  for (int seam = 0; seam < 3; ++seam) {
    SCOPED_TRACE(seam);
    TempDir dir;
    Folder();
    WriteFileBytes("LASTANS.DAT", std::string(30, 'A'));
    std::filesystem::create_directory("elsewhere");
    if (seam == 2) {  // the score file behind the sysop's link
      ASSERT_EQ(std::rename("QUORIX.SCO", "elsewhere/score"), 0);
      ASSERT_EQ(symlink("elsewhere/score", "QUORIX.SCO"), 0);
    }
    std::vector<std::string> old_bytes;
    std::vector<ino_t> old_inodes;
    for (const auto& n : names) {
      struct stat st;
      ASSERT_EQ(stat(n[0], &st), 0);
      old_inodes.push_back(st.st_ino);
      old_bytes.push_back(ReadFileBytes(n[0]));
    }
    NoLinks no_links;
    Headless real, copying(no_links);
    std::string log = RunMenu(seam == 1 ? copying : real, "25");
    EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i][1]);
      struct stat st;
      ASSERT_EQ(lstat(names[i][1], &st), 0);
      EXPECT_EQ(ReadFileBytes(names[i][1]), old_bytes[i]);
      const bool same = st.st_ino == old_inodes[i];
      EXPECT_EQ(same, seam == 0 || (seam == 2 && i != 1));
    }
  }
}

// An archive with a stray end-of-data byte inside has its lines moved when
// it is appended to; a failure at any call, then the next run, still leaves
// it exactly as before or as after, with the old set once.
TEST(Intent, AnArchiveWithAStrayEndOfDataByteGainsTheOldSetOnce) {
  auto folder = [] {
    Folder();
    std::string kept;  // more than the last 128 bytes follow the mark
    for (int i = 0; i < 10; ++i) kept += "kept after the mark, line " + std::to_string(i) + "\r\n";
    WriteFileBytes("QUORQUE.OLD", "earlier\r\n\x1A" + kept);
  };
  FolderState before, after;
  long calls = 0;
  {
    TempDir dir;
    folder();
    before = FolderBytes();
    FailingOs os(RealOs());
    Headless h(os);
    std::string log = RunMenu(h, "25");
    ASSERT_EQ(log.find("ERROR #"), std::string::npos) << log;
    calls = os.calls();
    after = FolderBytes();
    EXPECT_NE(after.at("QUORQUE.OLD"), before.at("QUORQUE.OLD"));
  }
  int completed = 0;
  for (long call = 1; call <= calls; ++call) {
    TempDir dir;
    folder();
    {
      FailingOs os(RealOs());
      os.FailAt(call, EIO);
      Headless h(os);
      RunMenu(h, "25");
    }
    Headless next;
    RunMenu(next, "5");
    FolderState now = FolderBytes();
    ASSERT_TRUE(now == before || now == after) << "call " << call << "\n" << Describe(now);
    if (now == after) ++completed;
  }
  EXPECT_GT(completed, 0);
}

// An intent file of another user, one that names other files than the
// data names stand for, or one whose archive does not stand as it says, is
// never followed: it and what it names are left alone.
TEST(Intent, AnIntentFileThatIsNotThisFoldersRotationIsNeverFollowed) {
  enum Case { kForeignOwner, kNamesOutside, kArchiveDoesNotFit };
  for (Case c : {kForeignOwner, kNamesOutside, kArchiveDoesNotFit}) {
    if (c == kForeignOwner && geteuid() != 0) continue;  // only root can give a file away
    TempDir dir;
    Outside outside;
    Folder();
    // Each right in every way but one.
    std::string que_target = c == kNamesOutside ? outside.path : "QUORIX.QUE";
    std::string scratch = c == kNamesOutside ? "/tmp/QUORIX.QU$" : "QUORIX.QU$";
    WriteFileBytes("QUORIX.QU$", "planted\r\n");
    WriteFileBytes("QUORQUE.OL$", "p\r\n");
    // The archive holds 9 bytes: cut to 0 and given 3, it could never stand so.
    std::string archive_size = c == kArchiveDoesNotFit ? "0" : "9";
    std::string intent = "QUORKEEP ROTATION 1\r\n1\r\n" + scratch + "\r\n" + que_target +
                         "\r\nQUORQUE.OLD\r\nQUORQUE.OL$\r\n" + archive_size + "\r\n\r\nEND\r\n";
    WriteFileBytes("QUORIX.RO$", intent);
    if (c == kForeignOwner) {
      ASSERT_EQ(chown("QUORIX.RO$", 4242, 4242), 0);
    }
    FolderState before = FolderBytes();
    Headless h;
    std::string log = RunMenu(h, "5");
    EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(outside.path), "outside, keep me\r\n");
    // Left alone, every file as it was.
    EXPECT_EQ(FolderBytes(), before) << c << "\n" << Describe(FolderBytes());
  }
}

// The same intent file, as this program writes it for this folder, is
// followed: the cases above differ from it in one point each.
TEST(Intent, AWholeIntentFileOfThisFolderIsFollowed) {
  TempDir dir;
  Folder();
  WriteFileBytes("QUORIX.QU$", "staged\r\n");
  WriteFileBytes("QUORQUE.OL$", "p\r\n");
  WriteFileBytes("QUORIX.RO$",
                 "QUORKEEP ROTATION 1\r\n1\r\nQUORIX.QU$\r\nQUORIX.QUE\r\nQUORQUE.OLD\r\n"
                 "QUORQUE.OL$\r\n9\r\n\r\nEND\r\n");
  Headless h;
  std::string log = RunMenu(h, "5");
  EXPECT_EQ(log.find("ERROR #"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes("QUORIX.QUE"), "staged\r\n");
  EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"), "earlier\r\np\r\n");
  for (const char* name : kScratchNames) EXPECT_FALSE(FileExists(name)) << name;
}

}  // namespace
}  // namespace qk
