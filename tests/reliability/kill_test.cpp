// The real program killed with SIGKILL at many moments of a rotation: the
// database must stand whole after every kill, the next run must leave the
// folder as before or as after the whole rotation, and the next rotation
// must run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/run_error.h"
#include "files/files.h"
#include "store/database_append.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

bool LongForm() { return std::getenv("QK_LONG") != nullptr; }

// Starts the program in the current directory, stdin and stdout redirected.
pid_t Start(const std::string& args, const std::string& in, const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(i, 0);
    dup2(o, 1);
    dup2(o, 2);
    test::ExecProgram({"QUORIX.CFG", args});
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Every question of a file, read record by record; ok is false when the
// file does not read back whole.
std::unordered_set<std::string> Questions(const std::string& path, bool* ok) {
  std::unordered_set<std::string> out;
  *ok = true;
  if (!FileExists(path)) return out;
  Files files;
  try {
    TextFile f = files.OpenTextFile(path, FileMode::kInput);
    while (!files.EndOfFile(f)) {
      QuestionRecord r = ReadQuestionRecord(files, f);
      out.insert(r.text + "|" + r.answer);
    }
  } catch (const RunError&) {
    *ok = false;
  }
  files.CloseAllQuietly();
  return out;
}

std::string Database(int n) {
  std::string dat;
  dat.reserve(static_cast<size_t>(n) * 110);
  for (int i = 1; i <= n; ++i) {
    std::string q = "Question number " + std::to_string(i) + ", which river, city or planet is it";
    dat += "\"" + q + "\xF0\",";
    dat += i % 2 ? "\"ANSWER " + std::to_string(i) + "\", 10\r\n"
                 : "ANSWER" + std::to_string(i) + ",5\r\n";
  }
  return dat;
}

TEST(Kills, DatabaseSurvivesEveryMoment) {
  TempDir dir;
  const int kRecords = 200000;
  const std::string dat = Database(kRecords);
  const std::string que = "\"Old question\xF0\",\"OLD\", 5\r\n";
  test::WriteConfig("0", "20", "0");
  WriteFileBytes("none", "");
  WriteFileBytes("menu_keys", "25");
  auto reset = [&] {
    WriteFileBytes("QUORIX.DAT", dat);
    WriteFileBytes("QUORIX.QUE", que);
    WriteFileBytes("QUORIX.SCO", "");
    std::remove("QUORQUE.OLD");
    std::remove("LASTANS.DAT");
    std::remove("QUORIX.NEW");
    for (const char* kept : {"QUORIX.QU~", "QUORIX.SC~", "LASTANS.DA~", "QUORIX.UN~"})
      std::remove(kept);
  };
  bool ok = true;
  reset();
  const std::unordered_set<std::string> original = Questions("QUORIX.DAT", &ok);
  ASSERT_EQ(original.size(), static_cast<size_t>(kRecords));

  // The data files only: the logs and key files of the test stand beside them.
  auto data = [] {
    test::FolderState f = test::FolderBytes();
    for (const char* name : {"log", "log2", "none", "menu_keys", "exit_keys"}) f.erase(name);
    return f;
  };
  WriteFileBytes("exit_keys", "5");
  const test::FolderState before = data();

  // The length of a whole rotation, to spread the kills over it: the
  // shortest of three, the first one often meeting a cold cache.
  double whole = 1e9;
  for (int run = 0; run < 3; ++run) {
    if (run) reset();
    auto t0 = std::chrono::steady_clock::now();
    Wait(Start("/EVENT=Y", "none", "log"));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (took < whole) whole = took;
  }
  ASSERT_NE(ReadFileBytes("log").find("Rewriting question database"), std::string::npos);
  const test::FolderState after = data();
  ASSERT_NE(before, after);
  int as_before = 0, as_after = 0;

  const int kills = LongForm() ? 300 : 16;
  int killed_running = 0;
  for (int k = 1; k <= kills; ++k) {
    reset();
    double at = whole * 1.1 * k / (kills + 1);
    pid_t pid = Start("/EVENT=Y", "none", "log");
    struct timespec ts = {static_cast<time_t>(at),
                          static_cast<long>((at - static_cast<long>(at)) * 1e9)};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    int status = Wait(pid);
    if (WIFSIGNALED(status)) ++killed_running;

    ASSERT_TRUE(FileExists("QUORIX.DAT")) << "kill " << k;
    bool dat_ok = true, que_ok = true;
    std::unordered_set<std::string> now = Questions("QUORIX.DAT", &dat_ok);
    ASSERT_TRUE(dat_ok) << "QUORIX.DAT does not read back after kill " << k;
    for (const std::string& q : Questions("QUORIX.QUE", &que_ok)) now.insert(q);
    ASSERT_TRUE(que_ok) << "QUORIX.QUE does not read back after kill " << k;
    for (const std::string& q : original)
      ASSERT_TRUE(now.count(q)) << "lost " << q << " at kill " << k;

    // The next run, in any mode, completes a rotation cut between its
    // renames: the folder is then exactly as before or as after the whole
    // rotation, every file whole, the archive holding the old set once.
    Wait(Start("/EVENT=N", "exit_keys", "log2"));
    ASSERT_EQ(ReadFileBytes("log2").find("ERROR #"), std::string::npos) << ReadFileBytes("log2");
    test::FolderState state = data();
    if (state == before)
      ++as_before;
    else if (state == after)
      ++as_after;
    else
      FAIL() << "kill " << k << " left a folder neither before nor after:\n"
             << test::Describe(state);

    // A rotation from the menu afterwards completes.
    Wait(Start("/EVENT=N", "menu_keys", "log2"));
    std::string log = ReadFileBytes("log2");
    ASSERT_NE(log.find("Rewriting question database"), std::string::npos) << log;
    ASSERT_EQ(log.find("ERROR #"), std::string::npos) << log;
  }
  EXPECT_GT(killed_running, kills / 2);  // most kills hit a running rotation
  std::printf("kills: %d moments over %.3f s, %d during the rotation, %d as before, %d as after\n",
              kills, whole, killed_running, as_before, as_after);
}

// Every line of the database is one whole record, and the file ends in a
// line end: nothing the next writer could glue onto.
::testing::AssertionResult EveryLineWhole(const std::string& dat) {
  size_t at = 0;
  long n = 0;
  while (at < dat.size()) {
    size_t end = dat.find("\r\n", at);
    if (end == std::string::npos)
      return ::testing::AssertionFailure() << "unfinished last line: " << dat.substr(at, 80);
    std::string line = dat.substr(at, end - at);
    // Written by the program: the text ends in the line-break marker.
    size_t close = line.find('"', 1);
    if (!IsWholeRecordLine(line) || close == std::string::npos || line[close - 1] != '\xF0')
      return ::testing::AssertionFailure() << "line " << n + 1 << " is no record: " << line;
    at = end + 2;
    ++n;
  }
  return ::testing::AssertionSuccess();
}

// After a stop, a save appends one whole line (after cutting off what a
// kill in the middle of a write may have left) and a rotation runs.
void NextSaveAndRotationWork(const std::string& where) {
  std::string before = ReadFileBytes("QUORIX.DAT");
  before.resize(before.rfind("\r\n") == std::string::npos ? 0 : before.rfind("\r\n") + 2);
  WriteFileBytes("save_keys", "1Which planet is known as the red planet?\rnmars\rn10\rny0\r5");
  Wait(Start("/EVENT=N", "save_keys", "log3"));
  std::string log = ReadFileBytes("log3");
  ASSERT_EQ(log.find("ERROR #"), std::string::npos) << where << log;
  ASSERT_EQ(ReadFileBytes("QUORIX.DAT"),
            before + "\"Which planet is known as the red planet?\xF0\",\"MARS\", 10\r\n")
      << where;
  ASSERT_TRUE(EveryLineWhole(ReadFileBytes("QUORIX.DAT"))) << where;
  Wait(Start("/EVENT=N", "menu_keys", "log4"));
  log = ReadFileBytes("log4");
  ASSERT_NE(log.find("Rewriting question database"), std::string::npos) << where << log;
  ASSERT_EQ(log.find("ERROR #"), std::string::npos) << where << log;
}

// The real program stopped at many moments of a run that writes to the
// database (the keys in `keys`), by SIGKILL and by SIGTERM: the database
// holds whole records only.
void StopsLeaveWholeRecords(const char* what, const char* keys) {
  test::WriteConfig("0", "20", "0");
  WriteFileBytes("menu_keys", "25");
  const std::string dat = Database(2000);
  auto reset = [&] {
    WriteFileBytes("QUORIX.DAT", dat);
    WriteFileBytes("QUORIX.QUE", "");
    WriteFileBytes("QUORIX.SCO", "");
    std::remove("QUORQUE.OLD");
    std::remove("LASTANS.DAT");
    std::remove("QUORIX.NEW");
  };
  const int kills = LongForm() ? 40 : 6;
  reset();
  auto t0 = std::chrono::steady_clock::now();
  Wait(Start("/EVENT=N", keys, "log"));
  double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(EveryLineWhole(ReadFileBytes("QUORIX.DAT"))) << what;
  int stopped_running = 0, fragments = 0;
  for (int signal : {SIGKILL, SIGTERM}) {
    for (int k = 1; k <= kills; ++k) {
      reset();
      double at = whole * 0.9 * k / (kills + 1);
      std::remove("log");
      pid_t pid = Start("/EVENT=N", keys, "log");
      // From the program's first output on: its signal handlers are in place.
      for (int i = 0; i < 5000 && (!FileExists("log") || ReadFileBytes("log").empty()); ++i)
        usleep(1000);
      struct timespec ts = {static_cast<time_t>(at),
                            static_cast<long>((at - static_cast<long>(at)) * 1e9)};
      nanosleep(&ts, nullptr);
      kill(pid, signal);
      int status = Wait(pid);
      if (WIFSIGNALED(status) || (WIFEXITED(status) && signal == SIGTERM)) ++stopped_running;
      if (signal == SIGTERM) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      std::string where = std::string(what) + " signal " + std::to_string(signal) + " at " +
                          std::to_string(at) + " s: ";
      std::string now = ReadFileBytes("QUORIX.DAT");
      ASSERT_EQ(now.compare(0, dat.size(), dat), 0) << where << "the old records changed";
      // SIGTERM lets the write in progress finish; SIGKILL in the middle of
      // one may leave part of a line, which the next opening cuts off.
      if (signal == SIGTERM) {
        ASSERT_TRUE(EveryLineWhole(now)) << where;
      } else if (!EveryLineWhole(now)) {
        ++fragments;
      }
      NextSaveAndRotationWork(where);
    }
  }
  EXPECT_GT(stopped_running, 0) << what;
  std::printf("%s: %d stops over %.3f s, %d kills left part of a line\n", what, 2 * kills, whole,
              fragments);
}

TEST(Kills, ImportLeavesWholeRecords) {
  TempDir dir;
  const int kLines = 300000;
  std::string import;
  import.reserve(static_cast<size_t>(kLines) * 70);
  for (int i = 1; i <= kLines; ++i)
    import += "Imported question number " + std::to_string(i) + ", which one\\ANS" +
              std::to_string(i % 977) + "\\" + (i % 3 ? "10" : "5") + "\r\n";
  WriteFileBytes("IMPORT.TXT", import);
  WriteFileBytes("import_keys", "3IMPORT.TXT\r5");
  StopsLeaveWholeRecords("import", "import_keys");
}

TEST(Kills, SavesLeaveWholeRecords) {
  TempDir dir;
  std::string saves = "1";
  for (int i = 1; i <= 400; ++i)
    saves += "Saved question number " + std::to_string(i) + " of the run\rnans\rn15\rny";
  saves += "0\r5";
  WriteFileBytes("save_run_keys", saves);
  StopsLeaveWholeRecords("saves", "save_run_keys");
}

}  // namespace
}  // namespace qk
