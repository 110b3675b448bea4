// The log of an unattended run: the real program with standard output to a
// file and standard error captured, its first and last lines, the
// standard-error lines, and the screen's lines in between unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "doubles/failing_os.h"
#include "doubles/stop_request.h"
#include "program/run_log.h"
#include "support/preamble.h"

namespace qk {
namespace {

// The length of "quorkeep: YYYY-MM-DD HH:MM:SS: " at the start of a line, 0
// when the line does not start so.
size_t StampLength(const std::string& line) {
  const std::string form = "quorkeep: 9999-99-99 99:99:99: ";
  if (line.size() < form.size()) return 0;
  for (size_t i = 0; i < form.size(); ++i) {
    bool ok = form[i] == '9' ? line[i] >= '0' && line[i] <= '9' : line[i] == form[i];
    if (!ok) return 0;
  }
  return form.size();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A line of the log's own, without its date and time; "<no stamp>" when it
// does not start with one.
std::string Unstamped(const std::string& line) {
  size_t n = StampLength(line);
  if (n == 0) return "<no stamp> " + line;
  return line.substr(n);
}

std::string Records(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i)
    s += "\"Question " + std::to_string(i) + "\xF0\",\"ANSWER" + std::to_string(i) + "\", 10\r\n";
  return s;
}

std::string Slot(const std::string& answered) {
  return "PLAYER ONE,  12 ,NYN," + answered + ",12/20\r\n";
}

struct Fixture {
  int records = 7;  // in QUORIX.DAT; -1: no database
  std::string finishers = "1";
  std::string set = "2";
  int slots_written = 3;  // of the 3 slots the configuration names; -1: no score file
  bool que = true;
  std::string dat;      // instead of the records, when not empty
  std::string old_set;  // instead of the old set's one line, when not empty
  void Write() const {
    test::WriteConfig("3", set, finishers);
    if (!dat.empty()) {
      WriteFileBytes("QUORIX.DAT", dat);
    } else if (records >= 0) {
      WriteFileBytes("QUORIX.DAT", Records(records));
    }
    if (que)
      WriteFileBytes("QUORIX.QUE", old_set.empty() ? "\"Old one\xF0\",\"OLD1\", 5\r\n" : old_set);
    if (slots_written >= 0) {
      std::string sco;
      for (int i = 0; i < slots_written; ++i) sco += Slot("2");
      WriteFileBytes("QUORIX.SCO", sco);
    }
  }
};

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The program in the current directory, standard input from /dev/null,
// standard output and error to files. stop_when: a text of the log at which
// it gets SIGTERM.
Outcome RunProgramWith(const std::vector<std::string>& args, const std::string& stop_when = "") {
  pid_t pid = fork();
  if (pid == 0) {
    int i = open("/dev/null", O_RDONLY);
    int o = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    test::ExecProgram(args);
  }
  if (!stop_when.empty()) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadFileBytes("run.out").find(stop_when) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = ReadFileBytes("run.out");
  o.err = ReadFileBytes("run.err");
  std::remove("run.out");
  std::remove("run.err");
  return o;
}

Outcome RunProgramFor(const std::string& switch_arg, const std::string& stop_when = "") {
  return RunProgramWith({"QUORIX.CFG", switch_arg}, stop_when);
}

// What the same run shows without a log of its own: the screen's lines.
std::string ScreenLines(const Fixture& f, const std::string& switch_arg) {
  TempDir dir;
  f.Write();
  Headless h;
  h.Run("QUORIX.CFG " + switch_arg);
  return h.log.captured();
}

// Checks one real run: exit status 0, the first and last lines, the lines of
// standard error, and the screen's lines between the first and the last.
void CheckRun(const std::string& name, const Fixture& f, const std::string& switch_arg,
              const std::string& end, const std::vector<std::string>& errors,
              const std::string& stop_when = "") {
  SCOPED_TRACE(name);
  std::string screen = ScreenLines(f, switch_arg);
  TempDir dir;
  f.Write();
  Outcome o = RunProgramFor(switch_arg, stop_when);
  EXPECT_EQ(o.status, 0);
  std::vector<std::string> out = Lines(o.out);
  ASSERT_GE(out.size(), 2u) << o.out;
  EXPECT_EQ(Unstamped(out.front()),
            std::string("start: ") + QK_BINARY + " QUORIX.CFG " + switch_arg);
  EXPECT_EQ(Unstamped(out.back()), "end: " + end);
  std::string middle;
  for (size_t i = 1; i + 1 < out.size(); ++i) {
    if (Unstamped(out[i]).rfind("WARNING: ", 0) == 0) continue;  // checked below
    middle += out[i] + "\n";
  }
  EXPECT_EQ(middle, screen);
  std::vector<std::string> err = Lines(o.err);
  ASSERT_EQ(err.size(), errors.size()) << o.err;
  for (size_t i = 0; i < err.size(); ++i) {
    EXPECT_EQ(Unstamped(err[i]), errors[i]);
    // A warning stands in the log as well, right before the last line.
    if (errors[i].rfind("WARNING: ", 0) == 0) {
      EXPECT_EQ(Unstamped(out[out.size() - 2]), errors[i]);
    }
  }
}

TEST(EventLog, EndingsOfTheNightlyRun) {
  const std::string kNothing = "; no file was changed";
  Fixture rotation;
  CheckRun("rotation", rotation, "/EVENT=Y",
           "rotation done: a new set of 2 questions, 5 left in QUORIX.DAT", {});

  Fixture too_few;
  too_few.finishers = "4";
  CheckRun("too few players", too_few, "/EVENT=Y",
           "not rotated: 3 players have completed the set, 4 needed" + kNothing, {});
  Fixture usage;
  CheckRun("usage screen", usage, "/EVENT=X",
           "usage screen: the command line was not understood; nothing was done", {});
}

// --help and --version print their text alone, with no log and no file
// touched; an absolute configuration name, as a crontab line gives it, runs
// the nightly event.
TEST(EventLog, HelpVersionAndAnAbsoluteName) {
  TempDir dir;
  Fixture().Write();
  const std::string abs = dir.path() + "/QUORIX.CFG";
  struct Case {
    std::vector<std::string> args;
    std::string first, last;  // lines of standard output
  } cases[] = {
      {{"--help"},
       "Usage: quorkeep CONFIG /EVENT=N     the main menu",
       "Manual pages: quorkeep(1), quorkeep-check(1), quorkeep-db(1)."},
      {{"--version"},
       "quorkeep " + kPackageVersion,
       "Copyright 2026 The quorkeep developers; MIT licence."},
      {{abs, "/EVENT=Y"},
       std::string("start: ") + QK_BINARY + " " + abs + " /EVENT=Y",
       "end: rotation done: a new set of 2 questions, 5 left in QUORIX.DAT"},
  };
  for (const Case& c : cases) {
    if (c.args.size() > 1 && test::RootStandsIn()) continue;  // it lists its own folder as /
    test::FolderState before = test::FolderBytes();
    Outcome o = RunProgramWith(c.args);
    std::vector<std::string> out = Lines(o.out);
    ASSERT_GE(out.size(), 2u) << o.out;
    bool logged = StampLength(out.front()) > 0;
    EXPECT_EQ(logged ? Unstamped(out.front()) : out.front(), c.first);
    EXPECT_EQ(logged ? Unstamped(out.back()) : out.back(), c.last);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // Only the run changes the folder.
    EXPECT_EQ(test::FolderBytes() == before, !logged) << c.first;
  }
}

TEST(EventLog, EveryFailureOfTheRotation) {
  const std::string kPlayers =
      "the rotation stopped checking the players in QUORIX.SCO; no file was changed";
  // A rotation writes only scratch files before its renames.
  const std::string kAfterArchive = "; no file was changed";
  const std::string kRefused = "; nothing was changed; quorkeep-check names every such line";
  const std::string kRepair =
      ", and 'quorkeep-db repair' moves each line that holds no whole record to QUORIX.BAD";
  struct Case {
    const char* name;
    std::function<void(Fixture&)> change;
    std::string report;  // the screen's row
    std::string error;   // in words
  } cases[] = {
      {"score file missing", [](Fixture& f) { f.slots_written = -1; }, "ERROR # 53   LINE # 600",
       "ERROR 53 (file not found) at line 600: " + kPlayers},
      {"score file short", [](Fixture& f) { f.slots_written = 1; }, "ERROR # 62   LINE # 600",
       "ERROR 62 (input past end of file) at line 600: " + kPlayers},
      {"question set missing", [](Fixture& f) { f.que = false; }, "ERROR # 53   LINE # 600",
       "ERROR 53 (file not found) at line 600: the rotation stopped saving the old set's answers "
       "and archive; no file was changed"},
      {"database missing", [](Fixture& f) { f.records = -1; }, "ERROR # 53   LINE # 601",
       "ERROR 53 (file not found) at line 601: the rotation stopped reading the new set from "
       "QUORIX.DAT" +
           kAfterArchive},
      {"database short", [](Fixture& f) { f.records = 1; }, "ERROR # 62   LINE # 601",
       "ERROR 62 (input past end of file) at line 601: the rotation stopped reading the new set "
       "from QUORIX.DAT (it holds fewer records than the set size of 2)" +
           kAfterArchive},
      {"points out of range",
       [](Fixture& f) { f.dat = "\"Q\xF0\",\"A\",99999\r\n\"R\xF0\",\"B\",5\r\n"; },
       "ERROR # 6   LINE # 601",
       "ERROR 6 (overflow) at line 601: the rotation refused QUORIX.DAT line 1: points "
       "\"99999\" outside -32768 to 32767: error 6 (overflow) when read" +
           kRefused + kRepair},
      // Lines that hold no whole record, or a record that would not read
      // back once written: the rotation names the line and changes nothing.
      {"a record of the set without its points",
       [](Fixture& f) { f.dat = "\"Q\xF0\",\"A\"\r\n" + Records(3); }, "ERROR # 62   LINE # 601",
       "ERROR 62 (input past end of file) at line 601: the rotation refused QUORIX.DAT line 1: "
       "2 fields, no points: the next record's question is read as the points" +
           kRefused + kRepair},
      {"a fourth field after the set",
       [](Fixture& f) { f.dat = Records(3) + "\"T\xF0\",\"C\",5,9\r\n" + Records(1); },
       "ERROR # 62   LINE # 601",
       "ERROR 62 (input past end of file) at line 601: the rotation refused QUORIX.DAT line 4: "
       "4 fields: the next record would begin with \"9\"" +
           kRefused + kRepair},
      {"a double quote in a question after the set",
       [](Fixture& f) { f.dat = Records(2) + "T\xF0\"x,\"C\",5\r\n"; }, "ERROR # 62   LINE # 601",
       "ERROR 62 (input past end of file) at line 601: the rotation refused QUORIX.DAT line 3: "
       "the question \"T\xF0\"x\" holds a double quote: written between double quotes, it "
       "would end there" +
           kRefused + kRepair},
      {"the old set's own line, a double quote inside quotes",
       [](Fixture& f) {
         f.old_set = "\"mountain is the highest above sea level?\xF0\"\",\"EVEREST\", 5\r\n";
       },
       "ERROR # 62   LINE # 600",
       "ERROR 62 (input past end of file) at line 600: the rotation refused QUORIX.QUE line 1: "
       "4 fields: the next record would begin with \"5\"" +
           kRefused},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.change(f);
    CheckRun(c.name, f, "/EVENT=Y", c.error, {c.error});
    // The report row itself is the screen's, as before.
    EXPECT_NE(ScreenLines(f, "/EVENT=Y").find(c.report + "\n"), std::string::npos) << c.name;
  }
}

// A stop is a failed night: its ending goes to standard error as well, in
// the form of an error report's line.
TEST(EventLog, StopBySignalDuringThePause) {
  Fixture f;
  f.finishers = "4";
  const std::string stopped =
      "stopped by SIGTERM after the player check (3 players have completed the set, 4 "
      "needed); no file was changed";
  CheckRun("SIGTERM", f, "/EVENT=Y", stopped, {stopped},
           "Not Enough Players Have Completed Questions!!");
}

TEST(EventLog, WarningBeforeTheDatabaseRunsDry) {
  // Set size 2: a warning while fewer than 4 records are left.
  struct Case {
    int records;  // before the rotation
    std::vector<std::string> errors;
  } cases[] = {
      {7, {}},  // 5 left
      {6, {}},  // 4 left: exactly two sets
      {5,
       {"WARNING: 3 questions left in QUORIX.DAT, enough for 1 more night at 2 a night; add or "
        "import questions"}},
      {3,
       {"WARNING: 1 question left in QUORIX.DAT, fewer than the 2 of the next night: its "
        "rotation will fail; add or import questions"}},
      {2,
       {"WARNING: 0 questions left in QUORIX.DAT, fewer than the 2 of the next night: its "
        "rotation will fail; add or import questions"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.records = c.records;
    CheckRun("records " + std::to_string(c.records), f, "/EVENT=Y",
             "rotation done: a new set of 2 questions, " + std::to_string(c.records - 2) +
                 " left in QUORIX.DAT",
             c.errors);
  }
}

// In one process: the log attached to the test display, standard error kept.
struct Logged {
  Headless h;
  RunLog log{h.log, -1, {"quorkeep", "QUORIX.CFG", "/EVENT=N"}};
  Logged() {
    h.program.log = &log;
    log.now = [] { return std::time_t{0}; };
  }
  std::vector<std::string> Own() const {
    std::vector<std::string> own;
    for (const std::string& l : Lines(h.log.captured()))
      if (l.rfind("quorkeep: ", 0) == 0) own.push_back(Unstamped(l));
    return own;
  }
};

// A run stopped in the middle of a rotation by a signal that arrives at the
// n-th rename.
class StopAtRename : public FailingOs {
 public:
  StopAtRename(Os& inner, int n) : FailingOs(inner), n_(n) {}
  int Rename(const std::string& from, const std::string& to) override {
    if (++count_ == n_) RequestStop(SIGHUP);
    return FailingOs::Rename(from, to);
  }
  int count() const { return count_; }

 private:
  int n_;
  int count_ = 0;
};

TEST(EventLog, EventEndingsInWords) {
  // In one process, so that the pauses cost nothing.
  const std::string refusal =
      "configuration line 11 (questions per set) reads 101, must be 0 to 100";
  struct Case {
    std::string set, finishers, end, errors;
  } cases[] = {
      {"3", "1.5", "not rotated: 0 players have completed the set, 1.5 needed; no file was changed",
       ""},
      {"2", "2", "rotation done: a new set of 2 questions, 5 left in QUORIX.DAT", ""},
      {"101", "1", "not rotated: " + refusal + "; no file was changed",
       "ERROR: " + refusal + "; the question set was not changed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Fixture f;
    f.set = c.set;
    f.finishers = c.finishers;
    f.Write();
    Logged l;
    EXPECT_EQ(l.h.Run("QUORIX.CFG /EVENT=Y"), 0);
    std::vector<std::string> own = l.Own();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[1], "end: " + c.end);
    std::vector<std::string> err = Lines(l.log.errors());
    EXPECT_EQ(err.empty() ? std::string() : Unstamped(err[0]), c.errors);
    EXPECT_LE(err.size(), 1u);
  }
}

TEST(EventLog, EndingsOfAMenuRun) {
  struct Case {
    const char* keys;
    std::string end;
  } cases[] = {
      {"5", "ended from the menu"},
      {"", "ended: the keys ran out"},
      {"25", "ended from the menu; 1 rotation done, 5 questions left in QUORIX.DAT"},
      {"3\x03", "ended by the Ctrl+C break"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Fixture f;
    f.Write();
    Logged l;
    l.h.keys.Add(c.keys);
    EXPECT_EQ(l.h.Run("QUORIX.CFG /EVENT=N"), 0);
    std::vector<std::string> own = l.Own();
    ASSERT_EQ(own.size(), 2u) << c.keys;
    EXPECT_EQ(own[0], "start: quorkeep QUORIX.CFG /EVENT=N");
    EXPECT_EQ(own[1], "end: " + c.end) << c.keys;
    EXPECT_EQ(l.log.errors(), "");
  }
}

TEST(EventLog, ASignalAtTheFirstRenameWaitsUntilEverythingIsInPlace) {
  TempDir dir;
  Fixture f;
  f.Write();
  StopAtRename os(RealOs(), 1);
  Headless h(os);
  RunLog log(h.log, -1, {"quorkeep"});
  h.program.log = &log;
  EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=Y"), 0);
  std::vector<std::string> lines = Lines(h.log.captured());
  const std::string stopped = "stopped by SIGHUP; no file was being changed";
  EXPECT_EQ(Unstamped(lines.back()), "end: " + stopped);
  // Every rename of the rotation ran: the four files it replaces, and the
  // kept set, score file and note (no answer file stood before).
  EXPECT_EQ(os.count(), 7);
  EXPECT_FALSE(test::FileExists("QUORIX.RO$"));
  std::vector<std::string> err = Lines(log.errors());
  ASSERT_EQ(err.size(), 1u) << log.errors();
  EXPECT_EQ(Unstamped(err[0]), stopped);
}

TEST(EventLog, WarningOfAMenuRotationStaysOffTheTerminal) {
  const std::string warning =
      "WARNING: 3 questions left in QUORIX.DAT, enough for 1 more night at 2 a night; add or "
      "import questions";
  for (bool terminal : {false, true}) {
    TempDir dir;
    Fixture f;
    f.records = 5;
    f.Write();
    Logged l;
    l.log.errors_on_terminal = terminal;
    l.h.keys.Add("25");
    EXPECT_EQ(l.h.Run("QUORIX.CFG /EVENT=N"), 0);
    std::vector<std::string> own = l.Own();
    ASSERT_EQ(own.size(), 3u) << l.h.log.captured();
    EXPECT_EQ(own[1], warning);
    std::vector<std::string> err = Lines(l.log.errors());
    if (terminal) {
      EXPECT_TRUE(err.empty());
    } else {
      ASSERT_EQ(err.size(), 1u);
      EXPECT_EQ(Unstamped(err[0]), warning);
    }
  }
}

TEST(EventLog, ErrorNamesInWords) {
  EXPECT_STREQ(ErrorName(kInputPastEnd), "input past end of file");
  EXPECT_STREQ(ErrorName(kPermissionDenied), "permission denied");
  EXPECT_STREQ(ErrorName(kPathFileAccessError), "path/file access error");
  EXPECT_STREQ(ErrorName(1), "unknown error");
  // Every number of the enumeration has a name of its own.
  const int numbers[] = {5, 6, 52, 53, 54, 55, 58, 61, 62, 63, 64, 67, 68, 70, 74, 75, 76};
  for (int n : numbers) EXPECT_STRNE(ErrorName(n), "unknown error") << n;
}

// A full disk under an import: the report's number and place as the screen
// has them, and words that say which lines reached QUORIX.DAT. The lines
// added go out a buffer at a time, the last ones at the closing. Here the
// disk is full from the first write of an import of `lines` valid lines:
// QUORIX.DAT stays as it was, standard error has one line, the log's last
// line says the same; `words` is that line without its time. With
// `fail_at` 2, the first write reaches the disk and *in_database gives the
// lines it added there.
void ImportOnAFullDisk(int lines, const std::string& report, std::string* words, int fail_at = 1,
                       long* in_database = nullptr) {
  TempDir dir;
  Fixture f;
  f.Write();
  const std::string dat = ReadFileBytes("QUORIX.DAT");
  std::string import;
  for (int i = 0; i < lines; ++i)
    import += "Which planet is known as the red planet?\\mars\\10\r\n";
  WriteFileBytes("IMPORT.TXT", import);
  FailingOs os(RealOs());
  Headless h(os);
  RunLog log(h.log, -1, {"quorkeep"});
  h.program.log = &log;
  h.keys.Add("3IMPORT.TXT\r5");
  os.FailAt(fail_at, ENOSPC, FailingOs::kWrite);
  EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
  ASSERT_TRUE(os.failed()) << lines;
  EXPECT_NE(h.log.captured().find(report + "\n"), std::string::npos) << h.log.captured();
  const std::string now = ReadFileBytes("QUORIX.DAT");
  if (in_database == nullptr) {
    EXPECT_EQ(now, dat) << lines;
  } else {
    ASSERT_EQ(now.compare(0, dat.size(), dat), 0);
    *in_database =
        static_cast<long>(std::count(now.begin() + static_cast<long>(dat.size()), now.end(), '\n'));
  }
  std::vector<std::string> err = Lines(log.errors());
  ASSERT_EQ(err.size(), 1u) << log.errors();
  *words = Unstamped(err[0]);
  EXPECT_EQ(Unstamped(Lines(h.log.captured()).back()), "end: " + *words);
}

TEST(EventLog, ImportOnAFullDiskAtTheClosingInWords) {
  std::string words;
  ASSERT_NO_FATAL_FAILURE(ImportOnAFullDisk(3, "ERROR # 61   LINE # 250", &words));
  EXPECT_EQ(words,
            "ERROR 61 (disk full) at line 250: the import stopped after the whole import file "
            "was read (3 lines added); 0 of them are in QUORIX.DAT, counted there; the other 3 "
            "are not");
}

// The buffer filled at some line of the file: that line and the count added
// are the same number, all lines being valid.
TEST(EventLog, ImportOnAFullDiskWhenTheBufferFillsInWords) {
  const int kLines = 6000;
  std::string words;
  ASSERT_NO_FATAL_FAILURE(ImportOnAFullDisk(kLines, "ERROR # 61   LINE # 711", &words));
  const std::string head = "ERROR 61 (disk full) at line 711: the import stopped at line ";
  ASSERT_EQ(words.rfind(head, 0), 0u) << words;
  std::string n = words.substr(head.size());
  n = n.substr(0, n.find(' '));
  EXPECT_GT(std::stoi(n), 1);
  EXPECT_LT(std::stoi(n), kLines);
  EXPECT_EQ(words, head + n + " of the import file (" + n +
                       " lines added); 0 of them are in QUORIX.DAT, counted there; the other " + n +
                       " are not; the rest of the import file is not imported");
}

// The first buffer reached the disk, the second did not: the words give the
// lines that QUORIX.DAT holds, as counted there.
TEST(EventLog, ImportOnAFullDiskAfterTheFirstBufferCountsWhatReachedTheDisk) {
  const int kLines = 12000;
  std::string words;
  long in_database = 0;
  ASSERT_NO_FATAL_FAILURE(
      ImportOnAFullDisk(kLines, "ERROR # 61   LINE # 711", &words, 2, &in_database));
  ASSERT_GT(in_database, 0);
  EXPECT_NE(words.find("); " + std::to_string(in_database) +
                       " of them are in QUORIX.DAT, counted there; the other "),
            std::string::npos)
      << words;
}

// Fails the flush of the file opened under one name, as a disk that loses
// the writes would.
class FlushFailsFor : public NamingOs {
 public:
  explicit FlushFailsFor(std::string name) : NamingOs(RealOs()), name_(std::move(name)) {}
  int Fsync(int fd) override {
    const std::string& path = NameOf(fd);
    if (path.size() >= name_.size() &&
        path.compare(path.size() - name_.size(), name_.size(), name_) == 0)
      return -EIO;
    return NamingOs::Fsync(fd);
  }

 private:
  std::string name_;
};

// A staged file that does not reach the disk stops the rotation in the step
// that wrote it, and nothing changes; a later step does not run, so no later
// error can stand in for it.
TEST(EventLog, AFlushThatFailsStopsTheStepThatWroteTheFile) {
  const std::string kNothing = "; no file was changed";
  struct Case {
    const char* staged;
    int records;
    std::string words;
  } cases[] = {
      {"QUORQUE.OL$", 7,
       "at line 600: the rotation stopped saving the old set's answers and archive"},
      {"LASTANS.DA$", 7,
       "at line 600: the rotation stopped saving the old set's answers and archive"},
      // The set would find the database short next.
      {"LASTANS.DA$", 1,
       "at line 600: the rotation stopped saving the old set's answers and archive"},
      {"QUORIX.QU$", 7, "at line 601: the rotation stopped writing the new QUORIX.QUE"},
      {"QUORIX.NEW", 7, "at line 601: the rotation stopped rewriting QUORIX.DAT"},
      {"QUORIX.SC$", 7, "at line 601: the rotation stopped resetting QUORIX.SCO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staged);
    TempDir dir;
    Fixture f;
    f.records = c.records;
    f.Write();
    const std::string dat = ReadFileBytes("QUORIX.DAT");
    FlushFailsFor os(c.staged);
    Headless h(os);
    RunLog log(h.log, -1, {"quorkeep"});
    h.program.log = &log;
    EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=Y"), 0);
    std::vector<std::string> err = Lines(log.errors());
    ASSERT_EQ(err.size(), 1u) << log.errors();
    EXPECT_EQ(Unstamped(err[0]), "ERROR 61 (disk full) " + c.words + kNothing);
    EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), dat);
    EXPECT_FALSE(test::FileExists(c.staged));
  }
}

TEST(EventLog, ErrorReportsOfTheMenu) {
  // The place, or the part of a rotation under way, says what stopped.
  TempDir dir;
  Fixture f;
  f.Write();
  Logged l;
  Program& p = l.h.program;
  EXPECT_EQ(DescribeError(p, kPathFileAccessError, 570, RotationStage::kNone),
            "ERROR 75 (path/file access error) at line 570: saving a question stopped opening "
            "QUORIX.DAT; the question was not saved, the database is unchanged");
  EXPECT_EQ(DescribeError(p, kDiskFull, 711, RotationStage::kNone),
            "ERROR 61 (disk full) at line 711: the import stopped; no line of it was added to "
            "QUORIX.DAT");
  EXPECT_EQ(DescribeError(p, kPermissionDenied, 600, RotationStage::kNone),
            "ERROR 70 (permission denied) at line 600: adding a question stopped before it was "
            "saved; no file was changed");
  EXPECT_EQ(DescribeError(p, kPermissionDenied, 600, RotationStage::kPlayerCheck),
            "ERROR 70 (permission denied) at line 600: the rotation stopped checking the players "
            "in QUORIX.SCO; no file was changed");
  EXPECT_EQ(DescribeError(p, kPermissionDenied, 600, RotationStage::kWaiting),
            "ERROR 70 (permission denied) at line 600: the rotation could not have the game "
            "folder, which another copy of the program holds; no file was changed");
  EXPECT_EQ(DescribeError(p, kDiskFull, 601, RotationStage::kCommit),
            "ERROR 61 (disk full) at line 601: the rotation stopped putting its new files in "
            "place; the next run of the program completes it");
  // A missing configuration file in a run with a log: the report reaches
  // standard error too.
  EXPECT_EQ(l.h.Run("NOSUCH.CFG /EVENT=Y"), 0);
  EXPECT_EQ(Unstamped(Lines(l.log.errors()).at(0)),
            "ERROR 53 (file not found) at line 103: start-up stopped (command line, "
            "configuration file, set size); no file was changed");
}

}  // namespace
}  // namespace qk
