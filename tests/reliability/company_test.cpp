// Copies of the real program at work on one game folder at the same time:
// every question must end up exactly once in the database, the question set
// or the lines the archive gained; no copy may hang, and a copy that gives up
// reports 70 and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/files.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

constexpr int kRecords = 300000;  // wide windows for the other copy

struct Copy {
  pid_t pid = -1;
  int keys = -1;  // the write end of its standard input
  std::string log;
};

// Starts the program in the current folder; keys go in through a pipe.
Copy Start(const std::string& mode, const std::string& log) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Copy c;
  c.log = log;
  c.pid = fork();
  if (c.pid == 0) {
    int o = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fds[0], 0);
    dup2(o, 1);
    dup2(o, 2);
    close(fds[1]);
    test::ExecProgram({"QUORIX.CFG", mode});
  }
  close(fds[0]);
  c.keys = fds[1];
  return c;
}

void Type(const Copy& c, const std::string& keys) {
  EXPECT_EQ(write(c.keys, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void Pause10ms() {
  struct timespec ts = {0, 10 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// Bounded polling until the copy's log shows the text.
bool WaitForLog(const Copy& c, const std::string& text, double seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFileBytes(c.log).find(text) != std::string::npos) return true;
    Pause10ms();
  }
  return false;
}

// Bounded polling until the copy has the game folder open (it is at the
// folder lock).
bool WaitAtLock(const Copy& c, double seconds = 60) {
  std::string here = std::filesystem::current_path().string();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(c.pid) + "/fd", ec)) {
      std::error_code ec2;
      if (std::filesystem::read_symlink(e.path(), ec2).string() == here) return true;
    }
    Pause10ms();
  }
  return false;
}

// Waits for the copy to end, at most the bound; a copy that hangs is killed
// and the test fails.
void Finish(Copy& c, double seconds = 120) {
  close(c.keys);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      ADD_FAILURE() << "a copy hung: " << ReadFileBytes(c.log);
      return;
    }
    Pause10ms();
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFileBytes(c.log);
}

bool Running(const Copy& c) {
  int status;
  return waitpid(c.pid, &status, WNOHANG) == 0;
}

std::string Question(const std::string& tag, int i) {
  return "Question " + tag + " number " + std::to_string(i) + " which river city or planet";
}

void MakeFolder() {
  test::WriteConfig("0", "20", "0");
  std::string dat;
  dat.reserve(static_cast<size_t>(kRecords) * 80);
  for (int i = 1; i <= kRecords; ++i)
    dat += "\"" + Question("db", i) + "\xF0\",\"ANSWER " + std::to_string(i) + "\", 10\r\n";
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "\"Old one\xF0\",\"OLD1\", 5\r\n\"Old two\xF0\",\"OLD2\", 15\r\n");
  WriteFileBytes("QUORIX.SCO", "");
}

// Every question of the folder with the number of times it stands there:
// the database and the question set record by record, the archive line by
// line (no question of these tests holds a comma). Records must read whole.
std::map<std::string, int> Everything() {
  std::map<std::string, int> out;
  for (const char* name : {"QUORIX.DAT", "QUORIX.QUE"}) {
    Files files;
    try {
      TextFile f = files.OpenTextFile(name, FileMode::kInput);
      while (!files.EndOfFile(f)) {
        QuestionRecord r = ReadQuestionRecord(files, f);
        ++out[r.text + "|" + r.answer];
      }
    } catch (const RunError& e) {
      ADD_FAILURE() << name << " does not read back whole: error " << e.number;
    }
    files.CloseAllQuietly();
  }
  std::string arc = ReadFileBytes("QUORQUE.OLD");
  size_t at = 0;
  while (at < arc.size()) {
    size_t end = arc.find("\r\n", at);
    std::string line = arc.substr(at, end - at);
    at = end + 2;
    size_t c2 = line.rfind(','), c1 = line.rfind(',', c2 - 1);
    ++out[line.substr(0, c1) + "|" + line.substr(c1 + 1, c2 - c1 - 1)];
  }
  return out;
}

// Every question once: the database's, the old set's and those added.
void ExpectEachOnce(const std::vector<std::string>& added) {
  std::map<std::string, int> all = Everything();
  std::map<std::string, int> want;
  for (int i = 1; i <= kRecords; ++i)
    want[Question("db", i) + "\xF0|ANSWER " + std::to_string(i)] = 1;
  want["Old one\xF0|OLD1"] = 1;
  want["Old two\xF0|OLD2"] = 1;
  for (const std::string& q : added) want[q] = 1;
  EXPECT_EQ(all.size(), want.size());
  for (const auto& [q, n] : want) {
    auto it = all.find(q);
    if (it == all.end() || it->second != n) {
      ADD_FAILURE() << q << " stands " << (it == all.end() ? 0 : it->second) << " times";
      return;
    }
  }
}

// A copy's screen log without an error report; with the rotation's rewrite.
void ExpectNoError(const std::string& log_file) {
  std::string text = ReadFileBytes(log_file);
  EXPECT_EQ(text.find("ERROR #"), std::string::npos) << log_file << ": " << text;
}
void ExpectRotated(const std::string& log_file) {
  std::string text = ReadFileBytes(log_file);
  EXPECT_NE(text.find("Rewriting question database"), std::string::npos)
      << log_file << ": " << text;
  ExpectNoError(log_file);
}

std::string ImportFile(const std::string& tag, int n, std::vector<std::string>* added) {
  std::string f;
  for (int i = 1; i <= n; ++i) {
    f += Question(tag, i) + "\\answer " + std::to_string(i) + "\\10\r\n";
    added->push_back(Question(tag, i) + "\xF0|ANSWER " + std::to_string(i));
  }
  return f;
}

TEST(Company, AnEventRotationWaitsForAnImportThatWaitsAtARefusedLine) {
  TempDir dir;
  MakeFolder();
  std::vector<std::string> added;
  std::string first = ImportFile("first", 5, &added);
  std::string second = ImportFile("second", 5, &added);
  WriteFileBytes("IMPORT.TXT", first + "a line without its two backslashes\r\n" + second);
  Copy import = Start("/EVENT=N", "import.log");
  Type(import, "3IMPORT.TXT\r");
  ASSERT_TRUE(WaitForLog(import, "Press ENTER to Continue")) << ReadFileBytes("import.log");

  Copy event = Start("/EVENT=Y", "event.log");
  ASSERT_TRUE(WaitAtLock(event));
  // The import holds the folder: the rotation has not begun.
  EXPECT_TRUE(Running(event));
  EXPECT_EQ(ReadFileBytes("event.log").find("Creating file"), std::string::npos);

  Type(import, "\r");
  ASSERT_TRUE(WaitForLog(import, "IMPORT Complete"));
  Type(import, "5");
  Finish(import);
  Finish(event);
  ExpectNoError("import.log");
  ExpectRotated("event.log");
  ExpectEachOnce(added);
}

TEST(Company, TwoRotationsStartedTogether) {
  TempDir dir;
  MakeFolder();
  Copy a = Start("/EVENT=Y", "a.log");
  Copy b = Start("/EVENT=Y", "b.log");
  Finish(a);
  Finish(b);
  // With line 13 at 0 both rotate, one after the other.
  for (const char* log : {"a.log", "b.log"}) ExpectRotated(log);
  ExpectEachOnce({});
  EXPECT_EQ(Everything().size(), static_cast<size_t>(kRecords) + 2);
}

TEST(Company, SavesDuringARotation) {
  TempDir dir;
  MakeFolder();
  std::vector<std::string> questions;
  std::vector<Copy> savers;
  Copy rotation = Start("/EVENT=Y", "rotation.log");
  for (int i = 1; i <= 6; ++i) {
    std::string q = "Which planet is known as the red planet, saver " + std::to_string(i) + "?";
    // question, review N, answer, keep, points, keep, save; leave; exit.
    Copy c = Start("/EVENT=N", "saver" + std::to_string(i) + ".log");
    Type(c, "1" + q + "\rnmars\rn10\rny0\r5");
    questions.push_back(q + "\xF0|MARS");
    savers.push_back(c);
  }
  Finish(rotation);
  std::vector<std::string> added;
  for (size_t i = 0; i < savers.size(); ++i) {
    Finish(savers[i]);
    ExpectNoError(savers[i].log);
    added.push_back(questions[i]);
  }
  ExpectRotated("rotation.log");
  ExpectEachOnce(added);
}

TEST(Company, TwoImportsTogether) {
  TempDir dir;
  MakeFolder();
  std::vector<std::string> added_a, added_b;
  WriteFileBytes("A.TXT", ImportFile("alpha", 30000, &added_a));
  WriteFileBytes("B.TXT", ImportFile("beta", 30000, &added_b));
  Copy a = Start("/EVENT=N", "a.log");
  Copy b = Start("/EVENT=N", "b.log");
  // The key after the file name ends the closing pause; 5 leaves.
  Type(a, "3A.TXT\r 5");
  Type(b, "3B.TXT\r 5");
  Finish(a);
  Finish(b);
  std::vector<std::string> added;
  for (auto [log, lines] : {std::pair{"a.log", &added_a}, std::pair{"b.log", &added_b}}) {
    std::string text = ReadFileBytes(log);
    if (text.find("ERROR # 70   LINE # 250") != std::string::npos) continue;  // gave up
    EXPECT_NE(text.find("IMPORT Complete"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR #"), std::string::npos) << text;
    added.insert(added.end(), lines->begin(), lines->end());
  }
  EXPECT_FALSE(added.empty());
  ExpectEachOnce(added);
}

}  // namespace
}  // namespace qk
