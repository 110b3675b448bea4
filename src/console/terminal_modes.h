// The terminal's own side: its modes, its size, and whether a descriptor is
// one at all. POSIX termios here, the console API on Windows.
#pragma once

#if !defined(_WIN32)
#include <termios.h>
#endif

namespace qk {

// Raw keys in, and on Windows virtual-terminal output in UTF-8; what was set
// before is given back by Leave (and by the destructor), at every ending.
class TerminalModes {
 public:
  TerminalModes() = default;
  ~TerminalModes() { Leave(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  // False when the input is no terminal (the output modes are set anyway).
  bool Enter(int in_fd, int out_fd);
  void Leave();

 private:
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool raw_ = false;
#if defined(_WIN32)
  unsigned long in_mode_ = 0;
  unsigned long out_mode_ = 0;
  unsigned out_cp_ = 0;
  bool out_set_ = false;
#else
  struct termios saved_;
#endif
};

// The window's rows and columns; false when fd is no terminal.
bool TerminalSize(int fd, int* rows, int* cols);
// True when fd is a terminal (on Windows: a console, not a pipe or NUL).
bool IsTerminal(int fd);
// True once after the window has changed its size.
bool TakeResize();
// Waits about the given seconds, for a message to be read.
void ShortWait(int seconds);

}  // namespace qk
