#include "console/display.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/cp437.h"
#include "console/clock.h"

namespace qk {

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

void TerminalDisplay::Start(Screen& screen) {
  int rows = 0, cols = 0;
  if (TerminalSize(out_fd_, &rows, &cols)) {
    term_rows_ = rows;
    if (rows < kRows || cols < kCols) {
      std::fprintf(stderr,
                   "quorkeep: this terminal is %dx%d; the screen needs 80x25 and will not "
                   "show whole\n",
                   cols, rows);
      if (IsTerminal(2)) ShortWait(2);  // readable before the screen is cleared
    }
  }
  modes_.Enter(in_fd_, out_fd_);
  started_ = true;
  // Default colours, no autowrap, hidden cursor, cleared terminal.
  WriteAll(out_fd_, "\x1b[0m\x1b[?7l\x1b[?25l\x1b[H\x1b[2J");
  screen.MarkAllDirty();
}

void TerminalDisplay::Render(Screen& screen) {
  buf_.clear();
  int beeps = screen.TakeBeeps();
  if (screen.AnyDirty()) {
    if (cursor_shown_) {
      buf_ += "\x1b[?25l";
      cursor_shown_ = false;
    }
    for (int r = 1; r <= kRows && r <= term_rows_; ++r) {
      int c = 1;
      while (c <= kCols) {
        if (!screen.Dirty(r, c)) {
          ++c;
          continue;
        }
        char pos[24];
        std::snprintf(pos, sizeof pos, "\x1b[%d;%dH", r, c);
        buf_ += pos;
        while (c <= kCols && screen.Dirty(r, c)) {
          AppendGlyphUtf8(buf_, screen.Cell(r, c));
          ++c;
        }
      }
    }
    screen.ClearDirty();
  }
  for (int i = 0; i < beeps && i < 3; ++i) buf_ += "\a";
  // The terminal's cursor follows the model's, shown or not.
  if (!buf_.empty() || screen.row() != cursor_row_ || screen.col() != cursor_col_) {
    int col = screen.col() > kCols ? kCols : screen.col();
    char pos[24];
    std::snprintf(pos, sizeof pos, "\x1b[%d;%dH", screen.row(), col);
    buf_ += pos;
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
  if (!buf_.empty()) WriteAll(out_fd_, buf_);
}

void TerminalDisplay::Refresh(Screen& screen, bool waiting) {
  if (TakeResize()) {
    // A new window size: the whole screen again, at the top-left.
    int rows = 0, cols = 0;
    if (TerminalSize(out_fd_, &rows, &cols)) term_rows_ = rows;
    WriteAll(out_fd_, "\x1b[0m\x1b[H\x1b[2J");
    screen.MarkAllDirty();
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
  int last = 0;
  for (int r = 1; r <= kRows; ++r)
    if (screen.Row(r).find_first_not_of(' ') != std::string::npos) last = r;
  int target = last + 1 > screen.row() ? last + 1 : screen.row();
  std::string tail;
  if (target <= term_rows_) {
    char pos[24];
    std::snprintf(pos, sizeof pos, "\x1b[%d;1H", target);
    tail = pos;
  } else {
    char pos[24];
    std::snprintf(pos, sizeof pos, "\x1b[%d;1H\r\n", term_rows_);
    tail = pos;
  }
  WriteAll(out_fd_, tail);
  Restore();
}

void TerminalDisplay::Restore() {
  if (!started_) return;
  started_ = false;
  WriteAll(out_fd_, std::string(insert_shape_ ? "\x1b[0 q" : "") + "\x1b[?7h\x1b[?25h");
  modes_.Leave();
}

}  // namespace qk
