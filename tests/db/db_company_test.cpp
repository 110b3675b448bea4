// The real quorkeep-db killed at many moments of its rewrites, and at work
// beside an import and a nightly rotation: after every kill the folder is
// as before or as after the whole change (once the next holder of the lock
// has completed what a kill cut between its renames), and every question
// stands in exactly one of the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/files.h"
#include "rotation/round_files.h"
#include "support/harness.h"

namespace qk {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

bool LongForm() { return std::getenv("QK_LONG") != nullptr; }

// Starts a program in the current folder; standard input from `in` (or a
// pipe, whose write end is given back), output to `log`.
pid_t Start(const char* binary, const std::vector<std::string>& args, const std::string& log,
            const std::string& in = "/dev/null", int* keys = nullptr) {
  int fds[2] = {-1, -1};
  if (keys) {
    EXPECT_EQ(pipe(fds), 0);
  }
  pid_t pid = fork();
  if (pid == 0) {
    int i = keys ? fds[0] : open(in.c_str(), O_RDONLY);
    int o = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(i, 0);
    dup2(o, 1);
    dup2(o, 2);
    if (keys) close(fds[1]);
    if (binary == nullptr) test::ExecProgram(args);  // quorkeep itself
    test::ExecBinary(binary, args);
    _exit(127);
  }
  if (keys) {
    close(fds[0]);
    *keys = fds[1];
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

void Sleep(double seconds) {
  struct timespec ts = {static_cast<time_t>(seconds),
                        static_cast<long>((seconds - static_cast<long>(seconds)) * 1e9)};
  nanosleep(&ts, nullptr);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Question(const std::string& tag, int i) {
  return tag + " question number " + std::to_string(i) + " which river city or planet";
}

// The lines of a file, each with its line end, counted.
std::map<std::string, int> LinesOf(const std::string& path) {
  std::map<std::string, int> out;
  if (!FileExists(path)) return out;
  std::string bytes = ReadFileBytes(path);
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find("\r\n", at);
    end = end == std::string::npos ? bytes.size() : end + 2;
    ++out[bytes.substr(at, end - at)];
    at = end;
  }
  return out;
}

// The data files only.
test::FolderState Data() {
  test::FolderState f = test::FolderBytes();
  for (auto it = f.begin(); it != f.end();)
    it = it->first.rfind("log", 0) == 0 ? f.erase(it) : std::next(it);
  return f;
}

TEST(DbKills, EveryMomentOfEachRewrite) {
  TempDir dir;
  const int kRecords = 300000;
  // Every 97th record asks an earlier question again (dedupe has work), in
  // the three writers' forms; a copy of the database with a few lines that
  // hold no whole record, for repair.
  std::string dat, damaged;
  dat.reserve(static_cast<size_t>(kRecords) * 90);
  for (int i = 1; i <= kRecords; ++i) {
    std::string q = Question("Db", i % 97 == 0 ? i / 2 : i);
    std::string line = i % 3 == 0   ? "\"" + q + "\xF0\",\"ANS " + std::to_string(i) + "\", 10\r\n"
                       : i % 3 == 1 ? "\"" + q + "\xF0\",ANS" + std::to_string(i) + ",5\r\n"
                                    : "\"" + q + "\xF0\",\"ANS" + std::to_string(i) + "\",15\r\n";
    dat += line;
    damaged += i % 20011 == 0 ? "\"" + q + "\xF0\",\"ANS\"\r\n" : line;
  }
  test::WriteConfig("0", "20", "0");
  WriteFileBytes("QUORIX.QUE", "");
  struct Run {
    const char* what;
    std::vector<std::string> args;
    const std::string& dat;
    const char* grown;  // the file that gains the lines taken out
  } runs[] = {
      {"delete", {"delete", "1-3", "150000", "299990-300000"}, dat, "QUORIX.DEL"},
      {"move", {"move", "200000-200100", "--to", "7"}, dat, nullptr},
      {"dedupe", {"dedupe"}, dat, "QUORIX.DEL"},
      {"repair", {"repair"}, damaged, "QUORIX.BAD"},
  };
  const int kills = LongForm() ? 60 : 10;
  for (const Run& run : runs) {
    auto reset = [&] {
      WriteFileBytes("QUORIX.DAT", run.dat);
      WriteFileBytes("QUORIX.DEL", "\"Deleted long ago\xF0\",\"OLD\",5\r\n");
      std::remove("QUORIX.BAD");
    };
    reset();
    const test::FolderState before = Data();
    double whole = 1e9;
    for (int i = 0; i < 2; ++i) {
      reset();
      auto t0 = std::chrono::steady_clock::now();
      int status = Wait(Start(QK_DB_BINARY, run.args, "log"));
      whole = std::min(whole, Seconds(t0));
      ASSERT_EQ(ExitCode(status), 0) << run.what << ReadFileBytes("log");
    }
    const test::FolderState after = Data();
    ASSERT_NE(before, after) << run.what;
    // Every line stands once, in the database or in the file that keeps it.
    if (run.grown) {
      std::map<std::string, int> now;
      for (const char* name : {"QUORIX.DAT", "QUORIX.DEL", "QUORIX.BAD"})
        for (const auto& [line, n] : LinesOf(name)) now[line] += n;
      WriteFileBytes("log_original", run.dat + "\"Deleted long ago\xF0\",\"OLD\",5\r\n");
      EXPECT_EQ(now, LinesOf("log_original")) << run.what;
    }
    int as_before = 0, as_after = 0, killed = 0;
    for (int k = 1; k <= kills; ++k) {
      // A kill that came after the run had ended is tried again a little
      // earlier: on a loaded machine the runs vary in length.
      for (int attempt = 0; attempt < 4; ++attempt) {
        reset();
        pid_t pid = Start(QK_DB_BINARY, run.args, "log");
        // More of the moments near the end, where the staged files are put
        // in place.
        Sleep(whole * 1.1 * std::sqrt(static_cast<double>(k) / (kills + 1)));
        kill(pid, SIGKILL);
        const bool landed = WIFSIGNALED(Wait(pid));
        // The next holder of the lock completes what the kill cut short.
        Wait(Start(QK_DB_BINARY, {"init"}, "log2"));
        test::FolderState state = Data();
        if (state == before) {
          ++as_before;
        } else if (state == after) {
          ++as_after;
        } else {
          FAIL() << run.what << ": kill " << k
                 << " left the folder neither as before nor as after:\n"
                 << test::Describe(state) << ReadFileBytes("log2");
        }
        if (landed) {
          ++killed;
          break;
        }
        whole *= 0.85;  // the runs have got quicker than the measured one
      }
    }
    EXPECT_GE(killed, kills / 2) << run.what;
    std::printf("%s: %d kills over %.3f s, %d during the run, %d as before, %d as after\n",
                run.what, kills, whole, killed, as_before, as_after);
  }
}

// An undo killed at many moments: after the next holder of the lock has
// completed what a kill cut short, the folder is exactly as the rotation
// left it or exactly as before the rotation.
TEST(DbKills, EveryMomentOfAnUndo) {
  TempDir dir;
  const int kRecords = 300000;
  std::string dat;
  dat.reserve(static_cast<size_t>(kRecords) * 90);
  for (int i = 1; i <= kRecords; ++i)
    dat += "\"" + Question("Undo", i) + "\xF0\",\"ANS" + std::to_string(i) + "\",15\r\n";
  test::WriteConfig("0", "20", "0");
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "\"Old question\xF0\",\"OLD\", 5\r\n");
  WriteFileBytes("QUORIX.SCO", "");
  WriteFileBytes("QUORQUE.OLD", "Older,O,5\r\n\x1A\r\n");
  ASSERT_EQ(ExitCode(Wait(Start(nullptr, {"QUORIX.CFG", "/EVENT=Y"}, "log"))), 0);
  const test::FolderState rotated = Data();
  auto reset = [&] {
    for (const auto& [name, bytes] : Data())
      if (!rotated.count(name)) std::remove(name.c_str());
    for (const auto& [name, bytes] : rotated) WriteFileBytes(name, bytes);
  };
  // The shortest of three undos: a short run, so the kills are spread evenly
  // over it.
  double whole = 1e9;
  for (int i = 0; i < 3; ++i) {
    reset();
    auto t0 = std::chrono::steady_clock::now();
    int status = Wait(Start(QK_DB_BINARY, {"undo", "--yes"}, "log"));
    whole = std::min(whole, Seconds(t0));
    ASSERT_EQ(ExitCode(status), 0) << ReadFileBytes("log");
  }
  const test::FolderState undone = Data();
  ASSERT_EQ(undone.at("QUORIX.DAT"), dat);
  const int kills = LongForm() ? 60 : 10;
  int as_before = 0, as_after = 0, killed = 0;
  for (int k = 1; k <= kills; ++k) {
    reset();
    pid_t pid = Start(QK_DB_BINARY, {"undo", "--yes"}, "log");
    Sleep(whole * k / (kills + 1));
    kill(pid, SIGKILL);
    if (WIFSIGNALED(Wait(pid))) ++killed;
    Wait(Start(QK_DB_BINARY, {"init"}, "log2"));
    test::FolderState state = Data();
    if (state == rotated) {
      ++as_before;
    } else if (state == undone) {
      ++as_after;
    } else {
      FAIL() << "kill " << k << " left the folder neither as before nor as after the undo:\n"
             << test::Describe(state) << ReadFileBytes("log2");
    }
  }
  EXPECT_GE(killed, kills / 2);
  std::printf("undo: %d kills over %.3f s, %d during the run, %d as before, %d as after\n", kills,
              whole, killed, as_before, as_after);
}

// Every question with the number of times it stands in the database, the
// question set, the lines the archive gained and QUORIX.DEL.
std::map<std::string, int> Everything() {
  std::map<std::string, int> out;
  for (const char* name : {"QUORIX.DAT", "QUORIX.QUE", "QUORIX.DEL"}) {
    if (!FileExists(name)) continue;
    Files files;
    TextFile f = files.OpenTextFile(name, FileMode::kInput);
    while (!files.EndOfFile(f)) {
      std::string text = files.ReadField(f);
      files.ReadField(f);
      files.ReadField(f);
      ++out[text];
    }
    files.CloseAllFiles();
  }
  if (FileExists("QUORQUE.OLD")) {
    Files files;
    TextFile f = files.OpenTextFile("QUORQUE.OLD", FileMode::kInput);
    while (!files.EndOfFile(f)) {
      std::string line = files.ReadTextLine(f);
      std::string_view question;
      if (ArchiveLineQuestion(line, &question)) ++out[std::string(question)];
    }
    files.CloseAllFiles();
  }
  return out;
}

TEST(DbCompany, DeleteBesideAnImportAndTheNightlyRotation) {
  TempDir dir;
  const int kRecords = 300000;
  test::WriteConfig("0", "20", "0");
  std::string dat;
  std::map<std::string, int> expected;
  for (int i = 1; i <= kRecords; ++i) {
    dat += "\"" + Question("Db", i) + "\xF0\",\"ANS\", 10\r\n";
    ++expected[Question("Db", i) + "\xF0"];
  }
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "\"Old one\xF0\",\"OLD1\", 5\r\n\"Old two\xF0\",\"OLD2\", 15\r\n");
  ++expected["Old one\xF0"];
  ++expected["Old two\xF0"];
  WriteFileBytes("QUORIX.SCO", "");
  std::string import;
  for (int i = 1; i <= 100000; ++i) {
    import += Question("Imported", i) + "\\ANS\\5\r\n";
    ++expected[Question("Imported", i) + "\xF0"];
  }
  WriteFileBytes("IMPORT.TXT", import);
  WriteFileBytes("log_import_keys", "3IMPORT.TXT\r5");

  pid_t importing = Start(nullptr, {"QUORIX.CFG", "/EVENT=N"}, "log_import", "log_import_keys");
  Sleep(0.05);
  pid_t rotating = Start(nullptr, {"QUORIX.CFG", "/EVENT=Y"}, "log_event");
  pid_t deleting = Start(QK_DB_BINARY, {"--wait", "120", "delete", "1-10", "5000"}, "log_db");
  EXPECT_EQ(ExitCode(Wait(deleting)), 0) << ReadFileBytes("log_db");
  EXPECT_EQ(ExitCode(Wait(importing)), 0);
  EXPECT_EQ(ExitCode(Wait(rotating)), 0);
  EXPECT_NE(ReadFileBytes("log_event").find("Rewriting question database"), std::string::npos);
  EXPECT_NE(ReadFileBytes("log_db").find("quorkeep-db: 11 records deleted"), std::string::npos)
      << ReadFileBytes("log_db");
  std::map<std::string, int> now = Everything();
  EXPECT_EQ(now.size(), expected.size());
  for (const auto& [q, n] : expected) ASSERT_EQ(now[q], n) << q;
}

TEST(DbCompany, ALockedFolderIsRefused) {
  TempDir dir;
  test::WriteConfig("0", "20", "0");
  WriteFileBytes("QUORIX.DAT", "\"" + Question("Db", 1) + "\xF0\",\"ANS\", 10\r\n");
  WriteFileBytes("QUORIX.QUE", "");
  // An import stopped at its first line, which it refuses: it holds the
  // folder until the sysop answers.
  WriteFileBytes("IMPORT.TXT", "no backslash here\r\n");
  int keys = -1;
  pid_t importing = Start(nullptr, {"QUORIX.CFG", "/EVENT=N"}, "log_import", "", &keys);
  ASSERT_EQ(write(keys, "3IMPORT.TXT\r", 12), 12);
  auto t0 = std::chrono::steady_clock::now();
  while (ReadFileBytes("log_import").find("INVALID FORMAT!") == std::string::npos &&
         Seconds(t0) < 30)
    Sleep(0.01);
  const test::FolderState before = Data();
  int status = Wait(Start(QK_DB_BINARY, {"--wait", "0.3", "delete", "1"}, "log_db"));
  EXPECT_EQ(ExitCode(status), 1);
  EXPECT_EQ(ReadFileBytes("log_db"),
            "quorkeep-db: the game folder is in use: another copy is changing it; nothing was "
            "changed\n");
  EXPECT_EQ(Data(), before);
  ASSERT_EQ(write(keys, "E5", 2), 2);
  close(keys);
  EXPECT_EQ(ExitCode(Wait(importing)), 0);
  EXPECT_EQ(ExitCode(Wait(Start(QK_DB_BINARY, {"delete", "1"}, "log_db"))), 0);
}

}  // namespace
}  // namespace qk
