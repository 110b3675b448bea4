// quorkeep: the maintenance program of the Quorix quiz door.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/terminal.h"
#include "files/files.h"
#include "files/identity.h"
#include "program/program.h"
#include "program/run_log.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  using namespace qk;
  // Before anything is opened: root becomes the game folder's owner.
  const FolderIdentity identity = TakeFolderOwnersIdentity(".");
  InstallStopSignals();
  PrepareStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version print their text and end, before the terminal is
  // touched or a log is begun; the status is 0, as on every other ending.
  const std::string info = InformationText(args);
  if (!info.empty()) {
    std::fwrite(info.data(), 1, info.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  // What the run did, said below the last screen once the terminal is
  // given back (when standard output is a terminal; a log has it already).
  std::vector<std::string> said;
  {
    RealClock clock;
    const bool keys_tty = IsTerminal(STDIN_FILENO);
    const bool screen_tty = IsTerminal(STDOUT_FILENO);
    // Keys come from the terminal whenever standard input is one, whatever
    // standard output is; the modes are given back when this block ends.
    RawModeScope raw(STDIN_FILENO, screen_tty);
    InstallTerminalSignals(screen_tty ? STDOUT_FILENO : -1);
    FdKeyInput keys(STDIN_FILENO, keys_tty);
    std::unique_ptr<Display> display;
    TerminalDisplay* terminal = nullptr;
    LogDisplay* log_display = nullptr;
    if (screen_tty) {
      auto t = std::make_unique<TerminalDisplay>(STDIN_FILENO, STDOUT_FILENO, clock);
      terminal = t.get();
      display = std::move(t);
    } else {
      auto l = std::make_unique<LogDisplay>(STDOUT_FILENO);
      log_display = l.get();
      display = std::move(l);
    }
    Console con(keys, clock, *display);
    if (terminal) keys.Preload(terminal->Start(con.screen()));
    Files files;
    Program program(con, files);
    program.identity = identity;
    // Standard output is a log: the run gets its first and last lines there,
    // and its error reports and warnings go to standard error as well.
    std::unique_ptr<RunLog> run_log;
    if (log_display) {
      run_log = std::make_unique<RunLog>(*log_display, STDERR_FILENO,
                                         std::vector<std::string>(argv, argv + argc));
      run_log->errors_on_terminal = IsTerminal(STDERR_FILENO);
      program.log = run_log.get();
    }
    RunProgram(program, args);
    if (screen_tty) said = EndOfRunLines(program);
  }
  for (const std::string& line : said) {
    const std::string text = "quorkeep: " + Cp437ToUtf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  return 0;
}
