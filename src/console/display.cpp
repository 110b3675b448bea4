#include "console/display.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/cp437.h"
#include "console/clock.h"
#include "console/terminal.h"

namespace qk {

namespace {
// The escape sequences that place the terminal's cursor and set the rows
// that scroll.
std::string MoveTo(int row, int column) {
  char pos[24];
  std::snprintf(pos, sizeof pos, "\x1b[%d;%dH", row, column);
  return pos;
}
std::string ScrollRows(int top, int bottom) {
  char region[24];
  std::snprintf(region, sizeof region, "\x1b[%d;%dr", top, bottom);
  return region;
}
}  // namespace

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the display is gone; nothing sensible is left to do
    }
    done += static_cast<size_t>(n);
  }
}

LogDisplay::~LogDisplay() {
  EndLine();
  WriteOut();
}

void LogDisplay::OnPut(int row, int col, uint8_t ch) {
  if (used_ && row != line_row_) EndLine();
  line_row_ = row;
  used_ = true;
  line_[static_cast<size_t>(col - 1)] = static_cast<char>(ch);
}

void LogDisplay::EndLine() {
  if (!used_) return;
  size_t end = line_.find_last_not_of(' ');
  if (end != std::string::npos) {
    for (size_t i = 0; i <= end; ++i) AppendGlyphUtf8(out_, static_cast<uint8_t>(line_[i]));
    out_.push_back('\n');
  }
  line_.assign(kCols, ' ');
  used_ = false;
  if (out_.size() > 65536) WriteOut();
}

void LogDisplay::WriteOut() {
  if (out_.empty()) return;
  if (fd_ == -1) {
    captured_ += out_;
  } else if (fd_ >= 0) {
    WriteAll(fd_, out_);
  }
  out_.clear();
}

void LogDisplay::WriteOwnLine(const std::string& line) {
  EndLine();
  out_ += line;
  out_.push_back('\n');
  WriteOut();
}

void LogDisplay::Refresh(Screen& screen, bool waiting) {
  screen.ClearDirty();
  screen.TakeBeeps();
  if (waiting) WriteOut();
}

void LogDisplay::Finish(Screen& screen) {
  EndLine();
  Refresh(screen, true);
}

TerminalDisplay::TerminalDisplay(int in_fd, int out_fd, Clock& clock)
    : in_fd_(in_fd), out_fd_(out_fd), clock_(clock) {}

TerminalDisplay::~TerminalDisplay() { Restore(); }

int RowBelowScreen(const Screen& screen) {
  int last = 0;
  for (int r = 1; r <= kRows; ++r)
    if (screen.Row(r).find_first_not_of(' ') != std::string::npos) last = r;
  return last + 1 > screen.row() ? last + 1 : screen.row();
}

bool TerminalDisplay::ReadSize() {
  int rows = 0, cols = 0;
  if (TerminalSize(out_fd_, &rows, &cols)) {
    term_rows_ = rows;
    term_cols_ = cols;
  }
  // No screen of the program writes row 25 unless it is placed there, so
  // 24 rows are enough.
  small_ = term_rows_ < kScrollBottom || term_cols_ < kCols;
  return !small_;
}

std::string TerminalDisplay::Start(Screen& screen) {
  if (!ReadSize()) {
    std::fprintf(stderr,
                 "quorkeep: this terminal is %dx%d; the screen needs 80x24 and will not show "
                 "whole\n",
                 term_cols_, term_rows_);
    if (IsTerminal(STDERR_FILENO)) ShortWait(2);  // readable before the screen is drawn
  }
  started_ = true;
  // Default colours, no autowrap, hidden cursor; nothing is cleared.
  WriteAll(out_fd_, "\x1b[0m\x1b[?7l\x1b[?25l");
  std::string typed;
  AskCursor(screen, typed);
  scrolls_ = screen.scrolls();
  // Only what the program writes from now on is drawn.
  screen.ClearDirty();
  SetParkRow(RowBelowScreen(screen));
  return typed;
}

// Asks the terminal for its cursor position (ESC [ 6 n, answered with
// ESC [ row ; col R) and places the model's cursor there. Without an answer
// in time, the cursor stays at row 1, column 1. Other bytes that arrive
// meanwhile are keys and go to typed.
void TerminalDisplay::AskCursor(Screen& screen, std::string& typed) {
  if (!RawModeActive() || !IsTerminal(in_fd_)) return;
  WriteAll(out_fd_, "\x1b[6n");
  const double deadline = clock_.Now() + kReportWaitMs / 1000.0;
  int row = 0, col = 0;
  for (;;) {
    // Look for a complete answer in what has come.
    size_t esc = typed.find("\x1b[");
    while (esc != std::string::npos) {
      size_t i = esc + 2;
      int n[2] = {0, 0};
      int k = 0;
      bool digits = false;
      while (i < typed.size() && ((typed[i] >= '0' && typed[i] <= '9') || typed[i] == ';')) {
        if (typed[i] == ';') {
          if (++k > 1) break;
        } else if (n[k] < 10000) {
          n[k] = n[k] * 10 + (typed[i] - '0');
          digits = true;
        }
        ++i;
      }
      if (i < typed.size() && typed[i] == 'R' && k == 1 && digits) {
        row = n[0];
        col = n[1];
        typed.erase(esc, i + 1 - esc);
        break;
      }
      esc = typed.find("\x1b[", esc + 1);
    }
    if (row > 0) break;
    double left = deadline - clock_.Now();
    if (left <= 0) return;
    char buf[256];
    long n = ReadTerminal(in_fd_, buf, sizeof buf, static_cast<int>(left * 1000.0) + 1);
    if (n <= 0) return;
    typed.append(buf, static_cast<size_t>(n));
  }
  if (row > kRows) {
    // Below row 25 of a tall terminal: its rows move up until the cursor
    // stands on row 25, as on a console of 25 rows.
    WriteAll(out_fd_, MoveTo(term_rows_, 1) + std::string(static_cast<size_t>(row - kRows), '\n'));
    row = kRows;
  }
  if (col < 1) col = 1;
  if (col > kCols) col = kCols + 1;
  screen.Place(row < 1 ? 1 : row, col);
}

void TerminalDisplay::Repaint(Screen& screen) {
  ReadSize();
  buf_ = "\x1b[0m\x1b[0 q\x1b[?7l\x1b[?25l\x1b[H\x1b[2J";
  WriteAll(out_fd_, buf_);
  cursor_shown_ = false;
  insert_shape_ = false;
  cursor_row_ = cursor_col_ = 0;
  clear_pending_ = false;
  scrolls_ = screen.scrolls();
  screen.MarkAllDirty();
}

void TerminalDisplay::Render(Screen& screen) {
  buf_.clear();
  int beeps = screen.TakeBeeps();
  FollowScroll(screen);
  if (clear_pending_) {
    // Rows 1 to 24 cleared, to the terminal's last column; row 25 stays.
    buf_ += MoveTo(kScrollBottom, 1) + "\x1b[2K\x1b[1J";
    clear_pending_ = false;
    cursor_row_ = 0;
  }
  if (screen.AnyDirty()) DrawChanges(screen);
  for (int i = 0; i < beeps && i < 3; ++i) buf_ += "\a";
  FollowCursor(screen);
  if (!buf_.empty()) WriteAll(out_fd_, buf_);
}

void TerminalDisplay::FollowScroll(Screen& screen) {
  long scrolled = screen.scrolls() - scrolls_;
  scrolls_ = screen.scrolls();
  if (scrolled > 0 && term_rows_ < kScrollBottom) {
    Repaint(screen);  // no region to scroll on so small a terminal
  } else if (scrolled > 0) {
    // The terminal scrolls rows 1 to 24 with the model, so that what the
    // model has not written moves as its rows do.
    int n = scrolled > kScrollBottom ? kScrollBottom : static_cast<int>(scrolled);
    buf_ += ScrollRows(1, kScrollBottom) + MoveTo(kScrollBottom, 1);
    buf_.append(static_cast<size_t>(n), '\n');
    buf_ += "\x1b[r";
    cursor_row_ = 0;
  }
}

void TerminalDisplay::DrawChanges(Screen& screen) {
  if (cursor_shown_) {
    buf_.insert(0, "\x1b[?25l");
    cursor_shown_ = false;
  }
  int cols = term_cols_ < kCols ? term_cols_ : kCols;
  for (int r = 1; r <= kRows && r <= term_rows_; ++r) {
    int c = 1;
    while (c <= cols) {
      if (!screen.Dirty(r, c)) {
        ++c;
        continue;
      }
      buf_ += MoveTo(r, c);
      while (c <= cols && screen.Dirty(r, c)) {
        AppendGlyphUtf8(buf_, screen.Cell(r, c));
        ++c;
      }
    }
  }
  screen.ClearDirty();
  SetParkRow(RowBelowScreen(screen));
  if (small_) {
    // A notice on the terminal's last row while it is too small.
    char note[96];
    int len =
        std::snprintf(note, sizeof note, "quorkeep: this terminal is %dx%d; the screen needs 80x24",
                      term_cols_, term_rows_);
    if (len > term_cols_) len = term_cols_;
    buf_ += MoveTo(term_rows_, 1) + "\x1b[7m";
    buf_.append(note, static_cast<size_t>(len > 0 ? len : 0));
    buf_ += "\x1b[0m";
  }
}

// The terminal's cursor follows the model's, shown or not.
void TerminalDisplay::FollowCursor(Screen& screen) {
  if (!buf_.empty() || screen.row() != cursor_row_ || screen.col() != cursor_col_) {
    buf_ += MoveTo(screen.row(), screen.col() > kCols ? kCols : screen.col());
    cursor_row_ = screen.row();
    cursor_col_ = screen.col();
  }
  if (screen.cursor_visible) {
    if (screen.insert_shape != insert_shape_) {
      buf_ += screen.insert_shape ? "\x1b[2 q" : "\x1b[0 q";
      insert_shape_ = screen.insert_shape;
    }
    if (!cursor_shown_) buf_ += "\x1b[?25h";
    cursor_shown_ = true;
  } else if (cursor_shown_) {
    buf_ += "\x1b[?25l";
    cursor_shown_ = false;
  }
}

void TerminalDisplay::Refresh(Screen& screen, bool waiting) {
  int events = TakeDisplayEvents();
  if (events != 0) {
    // The terminal may show anything now: a new size, the shell's lines.
    TakeRawModeRequest();
    Repaint(screen);
    waiting = true;
  }
  if (!waiting) {
    double now = clock_.Now();
    if (last_flush_ >= 0 && now - last_flush_ < 1.0 / 30) return;
    last_flush_ = now;
  } else {
    last_flush_ = clock_.Now();
  }
  Render(screen);
}

void TerminalDisplay::Finish(Screen& screen) {
  screen.cursor_visible = false;
  Render(screen);
  // The shell prompt goes below the last screen.
  int target = RowBelowScreen(screen);
  WriteAll(out_fd_, target <= term_rows_ ? MoveTo(target, 1) : MoveTo(term_rows_, 1) + "\r\n");
  Restore();
}

void TerminalDisplay::Restore() {
  if (!started_) return;
  started_ = false;
  WriteAll(out_fd_, std::string(insert_shape_ ? "\x1b[0 q" : "") + "\x1b[?7h\x1b[?25h");
}

}  // namespace qk
