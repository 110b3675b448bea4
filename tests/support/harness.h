// A headless program for flow tests: scripted keys, a fake clock, no
// display, and a temporary directory as the current directory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/os.h"
#include "shell/program.h"

namespace qk::test {

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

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

class Headless {
 public:
  explicit Headless(Os& os = RealOs());
  FakeClock clock;
  ScriptedKeyInput keys{&clock};
  LogDisplay log{-1};  // the printed text, for tests that read the log
  Console con{keys, clock, log};
  Files files;
  Program program{con, files};
  std::vector<int> pauses;

  // Row n of the screen without trailing blanks.
  std::string Row(int n) const;
  // Runs the program with a command line; returns its exit status.
  int Run(const std::string& command_line);
};

// A record line as the add dialog writes it (with CR LF).
std::string AddedLine(const std::string& stored, const std::string& answer, int points);

}  // namespace qk::test
