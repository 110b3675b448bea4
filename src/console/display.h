// Where the screen model is shown: nowhere (tests), as a plain-text log
// (standard output not a terminal), or on a real terminal.
#pragma once

#include <string>

#include "console/screen.h"
#include "console/terminal_modes.h"

namespace qk {

class Clock;

class Display : public ScreenObserver {
 public:
  void OnPut(int, int, uint8_t) override {}
  void OnRowBreak(int) override {}
  void OnClear() override {}
  void OnMove(int, int) override {}
  // Shows what changed. waiting: the program is about to wait, show it now;
  // otherwise a display may hold the update back for a while.
  virtual void Refresh(Screen& screen, bool waiting) = 0;
  // The program ends: show the last screen and give the output back.
  virtual void Finish(Screen& screen) = 0;
};

class NullDisplay : public Display {
 public:
  void Refresh(Screen& s, bool) override {
    s.ClearDirty();
    s.TakeBeeps();
  }
  void Finish(Screen& s) override { Refresh(s, true); }
};

// The printed text as UTF-8 lines: a row break, a clear or a move to another
// row ends a line; trailing blanks are trimmed, blank lines left out.
class LogDisplay : public Display {
 public:
  explicit LogDisplay(int fd) : fd_(fd) { line_.assign(kCols, ' '); }
  ~LogDisplay() override;
  void OnPut(int row, int col, uint8_t ch) override;
  void OnRowBreak(int) override { EndLine(); }
  void OnClear() override { EndLine(); }
  void OnMove(int, int) override { EndLine(); }
  void Refresh(Screen& screen, bool waiting) override;
  void Finish(Screen& screen) override;
  // For tests: what has been written (when fd is -1; -2 keeps nothing).
  const std::string& captured() const { return captured_; }

 private:
  void EndLine();
  void WriteOut();
  int fd_;
  std::string line_;
  int line_row_ = 0;
  bool used_ = false;
  std::string out_;
  std::string captured_;
};

// The 80x25 screen at the terminal's top-left, drawn with ANSI sequences in
// the default colours, only changed cells, one write per flush.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(int in_fd, int out_fd, Clock& clock);
  ~TerminalDisplay() override;
  // Raw mode, warning for a small terminal, cleared screen.
  void Start(Screen& screen);
  void Refresh(Screen& screen, bool waiting) override;
  void Finish(Screen& screen) override;

 private:
  void Render(Screen& screen);
  void Restore();
  int in_fd_;
  int out_fd_;
  Clock& clock_;
  TerminalModes modes_;
  bool started_ = false;
  double last_flush_ = -1.0;
  int term_rows_ = 25;
  bool cursor_shown_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool insert_shape_ = false;
  std::string buf_;
};

// Writes all bytes to a descriptor, retrying short writes and EINTR.
void WriteAll(int fd, const std::string& data);

}  // namespace qk
