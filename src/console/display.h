// Where the screen model is shown: as a plain-text log (standard output not
// a terminal), or on a real terminal.
#pragma once

#include <string>

#include "console/screen.h"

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

// A display that shows nothing: the screen model's changes and beeps are
// taken and dropped (quorkeep-db, whose output is lines of its own).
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
  // A line of the log's own (the run's first and last lines, a warning),
  // not of the screen: the screen's pending line is ended first, and the
  // line is written at once, bytes unchanged.
  void WriteOwnLine(const std::string& line);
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
// the default colours, only changed cells, one write per flush. It starts
// where the terminal's cursor stands and clears nothing: cells the program
// has not written show what the terminal showed, and scrolling rows 1 to 24
// scrolls the terminal's own rows. A resize or a continue after a stop
// repaints the whole terminal from the model.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(int in_fd, int out_fd, Clock& clock);
  ~TerminalDisplay() override;
  // Warning for a small terminal; asks the terminal where its cursor is and
  // starts the model's cursor there. Returns the bytes read from the
  // keyboard meanwhile that were not the answer (keys typed ahead).
  std::string Start(Screen& screen);
  void OnClear() override { clear_pending_ = true; }
  void Refresh(Screen& screen, bool waiting) override;
  void Finish(Screen& screen) override;
  // How long Start waits for the cursor position report.
  static constexpr int kReportWaitMs = 300;

 private:
  void Render(Screen& screen);
  // The pieces of a render, each appending to buf_: the rows scrolled since
  // the last one, the changed cells (and the notice of a small terminal),
  // the cursor's place, shape and visibility.
  void FollowScroll(Screen& screen);
  void DrawChanges(Screen& screen);
  void FollowCursor(Screen& screen);
  void Repaint(Screen& screen);
  bool ReadSize();  // false when the terminal is smaller than 80x24
  void AskCursor(Screen& screen, std::string& typed);
  void Restore();
  int in_fd_;
  int out_fd_;
  Clock& clock_;
  bool started_ = false;
  double last_flush_ = -1.0;
  int term_rows_ = 25;
  int term_cols_ = 80;
  bool small_ = false;
  bool clear_pending_ = false;
  long scrolls_ = 0;
  bool cursor_shown_ = false;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool insert_shape_ = false;
  std::string buf_;
};

// The row below what the screen shows (below its last non-blank row and at
// least the cursor's row): where the shell's prompt goes after the program.
int RowBelowScreen(const Screen& screen);

// Writes all bytes to a descriptor, retrying short writes and EINTR.
void WriteAll(int fd, const std::string& data);

}  // namespace qk
