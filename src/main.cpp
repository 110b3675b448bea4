// quorkeep: the maintenance program of the Quorix quiz door.
#include <signal.h>
#include <unistd.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/terminal_modes.h"
#include "files/files.h"
#include "program/program.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  using namespace qk;
  InstallStopSignals();
#if defined(_WIN32)
  // Bytes in and out as they are: no CR LF translation by the C library.
  _setmode(STDIN_FILENO, _O_BINARY);
  _setmode(STDOUT_FILENO, _O_BINARY);
#else
  signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);

  RealClock clock;
  FdKeyInput keys(STDIN_FILENO, IsTerminal(STDIN_FILENO));
  std::unique_ptr<Display> display;
  TerminalDisplay* terminal = nullptr;
  if (IsTerminal(STDOUT_FILENO)) {
    auto t = std::make_unique<TerminalDisplay>(STDIN_FILENO, STDOUT_FILENO, clock);
    terminal = t.get();
    display = std::move(t);
  } else {
    display = std::make_unique<LogDisplay>(STDOUT_FILENO);
  }
  Console con(keys, clock, *display);
  if (terminal) terminal->Start(con.screen());
  Files files;
  Program program(con, files);
  return RunProgram(program, args);
}
