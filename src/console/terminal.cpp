/*
 * Switches the terminal between raw and saved modes, turns its signals into flags, and reads keys
 * with a time limit. The signal handlers set flags and write a byte to a pipe; the normal code
 * then takes the flags and polls the pipe along with the keyboard. A stop restores the saved modes
 * inside the handler, while raw mode comes back later through TakeRawModeRequest. That works only
 * after EnterRawMode has filled the saved and raw settings.
 */
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>

#include "base/run_error.h"
#include "console/keys.h"

namespace qk {
namespace {

int g_in_fd = -1;
int g_out_fd = -1;
struct termios g_saved;
struct termios g_raw;
bool g_raw_wanted = false;  // between EnterRawMode and LeaveRawMode
// Tells the terminal's present mode, while g_raw_wanted tells what the program wants: during a
// stop this is 0 and the other stays true.
volatile std::sig_atomic_t g_raw_active = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_continued = 0;
volatile std::sig_atomic_t g_need_raw = 0;
volatile std::sig_atomic_t g_park_row = 1;
// Read end first, write end second; -1 while there is no pipe.
int g_wake[2] = {-1, -1};

// Runs inside signal handlers, so it uses nothing but write. The pipe does not block, so a full
// one cannot hang the handler.
void Wake() {
  if (g_wake[1] < 0) return;
  char c = 1;
  ssize_t r = ::write(g_wake[1], &c, 1);
  (void)r;  // a full pipe already wakes the reader
}

// Writes n in decimal; only async-signal-safe calls.
size_t PutNumber(char* buf, int n) {
  char digits[12];
  size_t k = 0;
  // Terminal rows count from 1. The digits come out lowest first, 24 as '4' then '2', and are
  // reversed below.
  if (n < 1) n = 1;
  while (n > 0 && k < sizeof digits) {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  for (size_t i = 0; i < k; ++i) buf[i] = digits[k - 1 - i];
  return k;
}

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for keys wakes up
  sigaction(sig, &sa, nullptr);
}

// SIGTSTP, SIGTTIN, SIGTTOU: give the terminal back, then stop for real.
void OnStop(int sig) {
  // The handler can interrupt code between a failed call and its look at errno, so the value is
  // put back at the end.
  int saved_errno = errno;
  if (g_out_fd >= 0 && InForeground(g_out_fd)) {
    // Default attributes and cursor shape, autowrap on, the cursor shown
    // below the screen.
    static const char kReset[] = "\x1b[0m\x1b[0 q\x1b[?7h\x1b[?25h\x1b[";
    char seq[64];
    size_t n = sizeof kReset - 1;
    std::memcpy(seq, kReset, n);
    // Completes the escape sequence that kReset leaves open: park row 25 gives ESC [25;1H.
    n += PutNumber(seq + n, g_park_row);
    seq[n++] = ';';
    seq[n++] = '1';
    seq[n++] = 'H';
    ssize_t r = ::write(g_out_fd, seq, n);
    (void)r;
  }
  if (g_raw_active != 0) {
    if (InForeground(g_in_fd)) tcsetattr(g_in_fd, TCSADRAIN, &g_saved);
    g_raw_active = 0;
  }
  SetHandler(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A signal is blocked while its own handler runs, so without this the raise would stay pending
  // and the job would not stop here.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // the job stops here until it is continued
  SetHandler(sig, OnStop);
  g_need_raw = 1;
  g_continued = 1;
  Wake();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  g_need_raw = 1;
  g_continued = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  g_resized = 1;
  Wake();
  errno = saved_errno;
}

}  // namespace

bool InForeground(int fd) {
  if (fd < 0) return false;
  pid_t fg = tcgetpgrp(fd);
  // When the foreground group cannot be found out, the process counts as being in the foreground.
  return fg == -1 || fg == getpgrp();
}

bool EnterRawMode(int in_fd, bool output_raw) {
  if (!isatty(in_fd) || tcgetattr(in_fd, &g_saved) != 0) return false;
  g_raw = g_saved;
  g_raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  if (output_raw) g_raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Without ISIG, Ctrl+C arrives as a byte instead of raising SIGINT; without ICANON, keys arrive
  // without waiting for Enter.
  g_raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  g_raw.c_cflag |= CS8;
  g_raw.c_cc[VMIN] = 1;
  g_raw.c_cc[VTIME] = 0;
  // Keys typed before the start stay in the type-ahead buffer.
  if (tcsetattr(in_fd, TCSADRAIN, &g_raw) != 0) return false;
  // Recorded only once the terminal has accepted the mode, so a failed first call leaves
  // LeaveRawMode nothing to undo.
  g_in_fd = in_fd;
  g_raw_wanted = true;
  g_raw_active = 1;
  return true;
}

void LeaveRawMode() {
  // Makes a second call do nothing.
  if (!g_raw_wanted) return;
  g_raw_wanted = false;
  g_need_raw = 0;
  // Keys typed and not taken are dropped, so the shell does not run them.
  if (g_raw_active != 0 && InForeground(g_in_fd)) tcsetattr(g_in_fd, TCSAFLUSH, &g_saved);
  g_raw_active = 0;
}

bool RawModeActive() { return g_raw_active != 0; }

bool TakeRawModeRequest() {
  if (g_need_raw == 0 || !g_raw_wanted) return false;
  // The request stays set, so a later call in the foreground still fulfils it.
  if (!InForeground(g_in_fd)) return false;  // a background job leaves the terminal alone
  // Cleared before the mode is set, so a stop arriving in between can raise the request again.
  g_need_raw = 0;
  if (tcsetattr(g_in_fd, TCSADRAIN, &g_raw) == 0) g_raw_active = 1;
  return true;
}

void InstallTerminalSignals(int out_fd) {
  g_out_fd = out_fd;
  // The pipe comes before the handlers that write to it, and a repeated call keeps the one there
  // is.
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  SetHandler(SIGWINCH, OnResize);
  SetHandler(SIGCONT, OnContinue);
  SetHandler(SIGTSTP, OnStop);
  SetHandler(SIGTTIN, OnStop);
  SetHandler(SIGTTOU, OnStop);
}

void SetParkRow(int row) { g_park_row = row; }

int TakeDisplayEvents() {
  int events = 0;
  if (g_resized != 0) {
    // Cleared before the display acts on the event, so a further resize during the redraw is
    // reported by the next call.
    g_resized = 0;
    events |= kResized;
  }
  if (g_continued != 0) {
    g_continued = 0;
    events |= kContinued;
  }
  return events;
}

int TerminalWakeFd() { return g_wake[0]; }

void DrainTerminalWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  // Ends when the pipe is empty, since its non-blocking read then fails instead of waiting.
  while (::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

bool TerminalSize(int fd, int* rows, int* cols) {
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

bool IsTerminal(int fd) { return isatty(fd) != 0; }

long ReadTerminal(int fd, char* buf, size_t n, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  // Fixed once, so interrupted waits do not lengthen the total time.
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    struct pollfd pfd = {fd, POLLIN, 0};
    int r = ::poll(&pfd, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r;
    ssize_t got = ::read(fd, buf, n);
    if (got < 0 && errno == EINTR) continue;
    // End of input is -1 as well, because 0 already means that the time ran out.
    return got <= 0 ? -1 : static_cast<long>(got);
  }
}

void ShortWait(int seconds) { sleep(static_cast<unsigned>(seconds)); }

const double kLongestSleep = std::numeric_limits<double>::infinity();

void PrepareStandardStreams() { signal(SIGPIPE, SIG_IGN); }

// Keys from a terminal or a pipe: a poll on the descriptor and on the wake-up
// pipe of the terminal's signals, so that a resize or a continue ends the
// wait.
KeyInput::Status FdKeyInput::Fetch(std::deque<uint8_t>& out, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  // out may already hold keys from earlier, so only growth beyond this size counts as a result.
  const size_t before = out.size();
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  // These bytes go through the decoder ahead of anything read below, which keeps them first in
  // order.
  if (!early_.empty()) {
    decoder_.Feed(reinterpret_cast<const uint8_t*>(early_.data()), early_.size(), out);
    early_.clear();
  }
  for (;;) {
    // Repeated each round, because a poll cut short by a signal comes back here.
    CheckStopRequest();
    if (tty_) TakeRawModeRequest();  // the job was continued: raw mode again
    // Flushes an unfinished sequence first. Keys gained by that are returned as kGot, and the next
    // call with nothing new reports kEnded.
    if (ended_) {
      decoder_.Flush(out);
      return out.size() > before ? kGot : kEnded;
    }
    // Keys already decoded are held back while a sequence is incomplete, so that its remaining
    // bytes can still arrive.
    if (out.size() > before && !decoder_.Pending()) return kGot;
    int wait = NextKeyWait(decoder_.Pending(), tty_, timeout_ms, deadline);
    struct pollfd pfd[2] = {{fd_, POLLIN, 0}, {TerminalWakeFd(), POLLIN, 0}};
    int r = ::poll(pfd, pfd[1].fd >= 0 ? 2 : 1, wait);
    if (r < 0) {
      if (errno != EINTR) ended_ = true;
      continue;
    }
    if (pfd[1].fd >= 0 && (pfd[1].revents & POLLIN) != 0) {
      // A resize or a continue: the caller shows the screen again.
      DrainTerminalWake();
      if (tty_) TakeRawModeRequest();
      // Only the pipe was ready, so reading the keyboard now could block. The kTimeout returned
      // here may come before timeout_ms has passed.
      if ((pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        if (decoder_.Pending()) continue;
        return out.size() > before ? kGot : kTimeout;
      }
    }
    if (r == 0) {
      // Nothing followed in time, so the unfinished sequence is taken as it stands; if it yields
      // no key, the wait starts again.
      if (decoder_.Pending()) {
        decoder_.Flush(out);
        if (out.size() > before) return kGot;
        continue;
      }
      return kTimeout;
    }
    uint8_t buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) ended_ = true;
      continue;
    }
    if (n == 0) {
      // Going round again lets the ended_ branch flush what the decoder still holds.
      ended_ = true;
      continue;
    }
    decoder_.Feed(buf, static_cast<size_t>(n), out);
    if (out.size() > before && !decoder_.Pending()) return kGot;
  }
}

}  // namespace qk
