// A headless program for flow tests: scripted keys, a fake clock, no
// display, and a temporary directory as the current directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "doubles/scripted_keys.h"
#include "files/files.h"
#include "files/os.h"
#include "program/program.h"

namespace qk::test {

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The error number a call raises, or 0 when it raises none.
int ErrorOf(const std::function<void()>& f);

// Writes the bytes to a file and reads them back by a pattern: F a text
// field, I an integer field, L a line (shown in brackets); with note_end,
// "<end>" or "<more>" last, as EndOfFile then says.
std::vector<std::string> ReadByPattern(const std::string& bytes, const std::string& pattern,
                                       bool note_end = false);

// Every entry of a folder: a regular file with its bytes, a link with its
// target, and any other kind by its kind (read without opening it).
using FolderState = std::map<std::string, std::string>;
FolderState FolderBytes(const std::string& dir = ".");
std::string Describe(const FolderState& f);

// Makes a temporary directory the current one for the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// The log display, which can also keep a copy of the screen each time the
// program waits (for a key or a pause).
class TestDisplay : public LogDisplay {
 public:
  explicit TestDisplay(bool capture = true) : LogDisplay(capture ? -1 : -2) {}
  void Refresh(Screen& screen, bool waiting) override {
    if (waiting && keep_screens) {
      std::vector<std::string> rows;
      for (int r = 1; r <= kRows; ++r) rows.push_back(screen.Row(r));
      if (screens.empty() || screens.back() != rows) screens.push_back(rows);
    }
    LogDisplay::Refresh(screen, waiting);
  }
  bool keep_screens = false;
  std::vector<std::vector<std::string>> screens;
};

#if !defined(_WIN32)
// In a child process: replaces it with the real program (under the emulator
// of a cross build, when there is one) and the given arguments.
[[noreturn]] void ExecProgram(const std::vector<std::string>& args);
// The same for another of the built programs (quorkeep-check, quorkeep-db).
[[noreturn]] void ExecBinary(const std::string& binary, const std::vector<std::string>& args);
// Runs the real program in the current folder: standard input from the file
// keys, standard output to the file log, standard error to the file errors
// (or nowhere when empty). Gives the wait status.
int RunRealProgram(const std::vector<std::string>& args, const std::string& keys,
                   const std::string& log, const std::string& errors = "");
#endif

// Whether the tests run under an emulator whose library prefix (qemu-user's
// -L) stands in for "/" when a program lists that folder: there an absolute
// name that is matched folder by folder (an upper-cased one) is not found.
bool RootStandsIn();

class Headless {
 public:
  explicit Headless(Os& os = RealOs(), bool capture_log = true);
  FakeClock clock;  // notes the pauses too (clock.pauses)
  ScriptedKeyInput keys{&clock};
  TestDisplay log;  // the printed text, for tests that read the log
  Console con{keys, clock, log};
  Files files;
  Program program{con, files};

  // Row n of a kept screen (see TestDisplay) without trailing blanks.
  std::string KeptRow(size_t screen, int n) const;
  // Row n of the screen without trailing blanks.
  std::string Row(int n) const;
  // Runs the program with a command line; returns its exit status.
  int Run(const std::string& command_line);
};

// A QUORIX.CFG of 13 lines with the slot count (8), set size (11) and
// minimum finishers (13) given, placeholders elsewhere.
void WriteConfig(const std::string& slots, const std::string& set_size,
                 const std::string& finishers);

// A record line as the add dialog writes it (with CR LF).
std::string AddedLine(const std::string& stored, const std::string& answer, int points);

}  // namespace qk::test
