// The terminal's seam: POSIX termios, signals and the key source in
// terminal.cpp, the Windows console's side in terminal_win32.cpp.
//
// The keyboard's terminal through the job's life: raw mode while the program
// runs, line mode back while the job is stopped and at the end, and the
// signals a terminal sends (resize, stop, continue) turned into events that
// the display and the key input take at their next step.
#pragma once

#include <cstddef>

namespace qk {

// Puts the terminal on in_fd in raw mode (no echo, no line editing, no
// signal keys, CR as typed). output_raw: output processing off too (the
// terminal display places every byte itself); off, a log written to the
// same terminal keeps its line ends. False when in_fd is not a terminal.
// The modes are given back by LeaveRawMode, by a stop of the job, and by
// the destructor of RawModeScope.
bool EnterRawMode(int in_fd, bool output_raw);
void LeaveRawMode();
bool RawModeActive();

class RawModeScope {
 public:
  RawModeScope(int in_fd, bool output_raw) : active_(EnterRawMode(in_fd, output_raw)) {}
  ~RawModeScope() {
    if (active_) LeaveRawMode();
  }
  RawModeScope(const RawModeScope&) = delete;
  RawModeScope& operator=(const RawModeScope&) = delete;
  bool active() const { return active_; }

 private:
  bool active_;
};

// SIGWINCH, SIGCONT, SIGTSTP, SIGTTIN and SIGTTOU. A stop signal gives the
// terminal back (line mode; with a screen on out_fd, attributes reset, the
// cursor shown and parked on the park row) before the job stops; the
// continue that follows brings raw mode back and asks for a repaint.
// out_fd -1: nothing is written to the terminal on a stop.
void InstallTerminalSignals(int out_fd);
// Row where the terminal's cursor is left while the job is stopped.
void SetParkRow(int row);

// Events since the last take. kResized: the window changed its size;
// kContinued: the job went on after a stop (the terminal may show anything).
enum TerminalEvent { kResized = 1, kContinued = 2 };
int TakeDisplayEvents();
// True once after a continue: the key input puts raw mode back.
bool TakeRawModeRequest();
// Readable while a terminal event waits (a wait for keys polls it too);
// -1 without terminal signals.
int TerminalWakeFd();
void DrainTerminalWake();
// True when this process is the terminal's foreground job.
bool InForeground(int fd);

// The window's rows and columns; false when fd is no terminal.
bool TerminalSize(int fd, int* rows, int* cols);
// True when fd is a terminal (on Windows: a console, not a pipe or NUL).
bool IsTerminal(int fd);
// Up to n bytes typed on the terminal fd within timeout_ms: their count,
// 0 when none came in time, -1 when the terminal cannot be read.
long ReadTerminal(int fd, char* buf, size_t n, int timeout_ms);
// Waits the seconds (a warning stays readable).
void ShortWait(int seconds);
// The longest one sleep of the clock lasts before it looks for a stop
// request again: a signal cuts a sleep short on POSIX, nothing does on
// Windows.
extern const double kLongestSleep;
// Standard input and output as the program uses them: bytes as they are (no
// CR LF translation on Windows), and a reader gone from a pipe a failed
// write, not the end of the process (SIGPIPE ignored on POSIX).
void PrepareStandardStreams();

}  // namespace qk
