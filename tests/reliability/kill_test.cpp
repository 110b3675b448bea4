// The real program killed with SIGKILL at many moments of a rotation: the
// database must stand whole after every kill, and the next rotation must run.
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
#include "store/question_record.h"
#include "support/harness.h"

namespace qk {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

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
  };
  bool ok = true;
  reset();
  const std::unordered_set<std::string> original = Questions("QUORIX.DAT", &ok);
  ASSERT_EQ(original.size(), static_cast<size_t>(kRecords));

  // The length of a whole rotation, to spread the kills over it.
  auto t0 = std::chrono::steady_clock::now();
  Wait(Start("/EVENT=Y", "none", "log"));
  double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_NE(ReadFileBytes("log").find("Rewriting question database"), std::string::npos);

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

    // A rotation from the menu afterwards completes.
    Wait(Start("/EVENT=N", "menu_keys", "log2"));
    std::string log = ReadFileBytes("log2");
    ASSERT_NE(log.find("Rewriting question database"), std::string::npos) << log;
    ASSERT_EQ(log.find("ERROR #"), std::string::npos) << log;
  }
  EXPECT_GT(killed_running, kills / 2);  // most kills hit a running rotation
  std::printf("kills: %d moments over %.3f s, %d during the rotation\n", kills, whole,
              killed_running);
}

}  // namespace
}  // namespace qk
