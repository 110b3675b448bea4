// Root's nightly event in a game folder that the door's user owns and
// plants links and intent files in: the program works as that user, so
// nothing outside the folder changes, whatever the folder holds; a folder
// of root's that others may write is refused before anything is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/preamble.h"

namespace qk {
namespace {

// The last test looks for this number as text, "uid 65534", in the programs' messages, so a change
// here must be made there too.
constexpr uid_t kDoorUser = 65534;
constexpr uid_t kThirdUser = 4242;

// A scratch folder outside the game folder, with files of other users and
// a folder only root may enter.
class Outside {
 public:
  // mkdtemp makes the folder with mode 0700. It is opened to 0755 so that the door's user can
  // reach the names inside, and each file is then guarded by its own owner and mode and not by the
  // folder's.
  Outside() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char tmpl[] = "/tmp/qk_outside_XXXXXX";
    path = mkdtemp(tmpl);
    EXPECT_EQ(chmod(path.c_str(), 0755), 0);
    WriteFileBytes(path + "/third", "third user's file\r\n");
    EXPECT_EQ(chown((path + "/third").c_str(), kThirdUser, kThirdUser), 0);
    EXPECT_EQ(chmod((path + "/third").c_str(), 0644), 0);
    WriteFileBytes(path + "/shadow", "root only\r\n");
    EXPECT_EQ(chmod((path + "/shadow").c_str(), 0600), 0);
    EXPECT_EQ(mkdir((path + "/rootonly").c_str(), 0700), 0);
  }
  ~Outside() { std::filesystem::remove_all(path); }
  // The content of rootonly goes in under a key of its own, so a file made there, such as the link
  // target evil, makes the state differ.
  FolderState State() const {
    FolderState s = FolderBytes(path);
    s["rootonly/"] = test::Describe(FolderBytes(path + "/rootonly"));
    return s;
  }
  std::string path;
};

// The names are relative, so a TempDir must stand before this is called. The config asks for 0
// finishers, so the one player's score cannot hold the event back.
void GameFolder() {
  test::WriteConfig("1", "1", "0");
  WriteFileBytes("QUORIX.DAT", "\"A question for tonight?\xF0\",\"YES\", 5\r\n");
  WriteFileBytes("QUORIX.QUE",
                 "\"Old one\xF0\nevil::0:0:root:/root:/bin/sh\n\xF0\",\"OLD1\", 5\r\n");
  WriteFileBytes("QUORIX.SCO", "PLAYER ONE,  12 ,N,1,12/20\r\n");
  WriteFileBytes("keys", "");
}

// lchown changes a link itself. chown would follow it and give the file outside to the door's
// user, spoiling the very state the tests compare. An ASSERT that fails here leaves only this
// helper, not the test that called it.
void GiveToDoorUser() {
  for (const auto& e : std::filesystem::directory_iterator("."))
    ASSERT_EQ(lchown(e.path().c_str(), kDoorUser, kDoorUser), 0);
  ASSERT_EQ(chown(".", kDoorUser, kDoorUser), 0);
}

// The program runs as a process of its own, so its change of user leaves the test as root. Exit
// status 0 is expected even where the log holds an ERROR line, so callers must read the returned
// log.
std::string RunEvent() {
  int status = test::RunRealProgram({"QUORIX.CFG", "/EVENT=Y"}, "keys", "log", "errors");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return ReadFileBytes("log");
}

TEST(Root, LinksAtDataNamesReachNothingOutsideTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Outside outside;
  const struct {
    const char* name;
    std::string target;
  } kLinks[] = {
      {"QUORQUE.OLD", outside.path + "/third"}, {"LASTANS.DAT", outside.path + "/shadow"},
      {"QUORIX.QUE", outside.path + "/shadow"}, {"QUORIX.DAT", outside.path + "/rootonly/evil"},
      {"QUORIX.SCO", outside.path + "/third"},
  };
  for (const auto& link : kLinks) {
    TempDir dir;
    GameFolder();
    // Two of the names, QUORQUE.OLD and LASTANS.DAT, are not made by GameFolder; remove just
    // returns false for them.
    std::filesystem::remove(link.name);
    std::filesystem::create_symlink(link.target, link.name);
    GiveToDoorUser();
    const FolderState before = outside.State();
    std::string log = RunEvent();
    EXPECT_NE(log.find("working as the game folder's owner"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR #"), std::string::npos) << link.name << "\n" << log;
    EXPECT_EQ(outside.State(), before) << link.name;
  }
}

TEST(Root, ALinkSwappedInAndOutDuringTheRunReachesNothingOutside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Outside outside;
  for (const char* name : {"QUORQUE.OLD", "LASTANS.DAT", "QUORIX.RO$"}) {
    TempDir dir;
    GameFolder();
    GiveToDoorUser();
    const FolderState before = outside.State();
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const std::string target = outside.path + "/shadow";
      while (!stop) {
        // symlink fails while something stands at the name, perhaps a file the program has just
        // made; the loop then tries again until the name is free.
        if (symlink(target.c_str(), name) != 0) continue;
        usleep(50);
        // This takes away whatever stands at the name, the program's own file included, so the
        // runs may end in different ways. Only the state outside is judged, besides the exit
        // status.
        unlink(name);
        usleep(50);
      }
    });
    for (int run = 0; run < 5; ++run) RunEvent();
    // The thread uses names relative to the current folder, which the whole process shares, so it
    // must be stopped and joined before the TempDir goes. Destroying a thread not yet joined would
    // end the test program.
    stop = true;
    swapper.join();
    EXPECT_EQ(outside.State(), before) << name;
  }
}

TEST(Root, ARootFolderThatOthersMayWriteIsRefusedBeforeAnythingIsOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // Write permission for everybody, for the group alone, and for everybody with the sticky bit:
  // the last shows that the sticky bit does not excuse the folder.
  for (mode_t mode : {mode_t{0777}, mode_t{0775}, mode_t{01777}}) {
    TempDir dir;
    GameFolder();
    ASSERT_EQ(chmod(".", mode), 0);
    const FolderState before = FolderBytes();
    std::string log = RunEvent();
    EXPECT_NE(log.find("ERROR # 75   LINE # 103"), std::string::npos) << log;
    EXPECT_NE(ReadFileBytes("errors").find("chown -R USER FOLDER"), std::string::npos);
    FolderState now = FolderBytes();
    // The run's own output lands in the folder it is judged by, so both files are dropped before
    // the comparison.
    now.erase("log");
    now.erase("errors");
    EXPECT_EQ(now, before) << mode;
    ASSERT_EQ(chmod(".", 0700), 0);
  }
}

// The check and quorkeep-db follow the same rule: as the owner in the
// owner's folder, and not at all in a folder of root's that others may write.
TEST(Root, TheOtherCommandsWorkAsTheFoldersOwnerAndRefuseAFolderOthersMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const char* binary : {QK_CHECK_BINARY, QK_DB_BINARY})
    for (bool door_user : {true, false}) {
      TempDir dir;
      GameFolder();
      if (door_user) {
        GiveToDoorUser();
      } else {
        ASSERT_EQ(chmod(".", 0777), 0);
      }
      pid_t pid = fork();
      if (pid == 0) {
        // The child opens its output files while still root, after the folder was given away. The
        // program can go on writing through these descriptors after it changes user, as permission
        // is checked at the open.
        int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, 1);
        dup2(err, 2);
        // Made a std::string so that the characters are compared; two char pointers would compare
        // addresses.
        const char* arg = binary == std::string(QK_DB_BINARY) ? "list" : "-q";
        test::ExecBinary(binary, {arg});
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      const std::string err = ReadFileBytes("err");
      if (door_user) {
        EXPECT_NE(err.find("working as the game folder's owner (uid 65534"), std::string::npos)
            << err;
        EXPECT_NE(ReadFileBytes("out"), "") << binary;
      } else {
        // Unlike the main program, which exits with 0 after a refusal, these commands exit with 1.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(err.find("chmod go-w FOLDER"), std::string::npos) << err;
        EXPECT_EQ(ReadFileBytes("out"), "");
        ASSERT_EQ(chmod(".", 0700), 0);
      }
    }
}

}  // namespace
}  // namespace qk
