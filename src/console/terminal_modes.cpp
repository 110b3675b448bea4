// The terminal's modes and size through termios and ioctl.
#include "console/terminal_modes.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qk {

// Only a successful tcsetattr sets raw_, so Leave restores saved_ only after the modes were really
// changed.
bool TerminalModes::Enter(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  if (!isatty(in_fd) || tcgetattr(in_fd, &saved_) != 0) return false;
  struct termios raw = saved_;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ISIG, Ctrl+C arrives as byte 3 and raises no signal.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  // With VTIME 0, a blocking read waits for one byte, however long that takes.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd, TCSAFLUSH, &raw) == 0) raw_ = true;
  return raw_;
}

void TerminalModes::Leave() {
  // TCSAFLUSH drops unread keys, so they don't reach the shell.
  if (raw_) tcsetattr(in_fd_, TCSAFLUSH, &saved_);
  raw_ = false;
}

bool TerminalSize(int fd, int* rows, int* cols) {
  struct winsize ws;
  // A size of zero counts as failure, leaving *rows and *cols untouched.
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

bool TakeResize() { return false; }  // the window's size is read at the start

bool IsTerminal(int fd) { return isatty(fd) != 0; }

void ShortWait(int seconds) { sleep(static_cast<unsigned>(seconds)); }

}  // namespace qk
