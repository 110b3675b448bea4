#include "console/console.h"

#include <algorithm>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/display.h"
#include "console/keys.h"

namespace qk {
namespace {
constexpr size_t kMaxLine = 255;

bool IsWordChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsTypedChar(uint8_t c) {
  if (c >= 32) return true;
  switch (c) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
      return true;
    default:
      return false;
  }
}
}  // namespace

Console::Console(KeyInput& input, Clock& clock, Display& display)
    : input_(input), clock_(clock), display_(display) {
  screen_.SetObserver(&display_);
}

void Console::Changed() {
  display_.Refresh(screen_, false);
  CheckStopRequest();
}

void Console::Flush() { display_.Refresh(screen_, true); }
void Console::Finish() { display_.Finish(screen_); }

void Console::ClearScreen() {
  screen_.Clear();
  Changed();
}

void Console::MoveCursor(int row, int col) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) throw RunError(kIllegalFunctionCall);
  screen_.Place(row, col);
  Changed();
}

void Console::PrintText(const std::string& text) {
  if (text.empty()) return;
  if (static_cast<int>(text.size()) > kCols + 1 - screen_.col() && screen_.col() != 1)
    screen_.RowBreak();
  for (char c : text) screen_.WriteChar(static_cast<uint8_t>(c));
  Changed();
}

void Console::PrintLine(const std::string& text) {
  PrintText(text);
  screen_.RowBreak();
  Changed();
}

void Console::PrintNumber(long long value, bool row_break) {
  PrintText(ConsoleNumberForm(value));
  if (row_break) PrintLine();
}

void Console::PrintNumber(double value, bool row_break) {
  PrintText(ConsoleNumberForm(value));
  if (row_break) PrintLine();
}

void Console::TabTo(int column) {
  int target = column;
  if (column < 1) {
    target = 1;
  } else if (column > kCols) {
    target = column % kCols;
    if (target == 0) target = 1;
  }
  if (screen_.col() > target) screen_.RowBreak();
  while (screen_.col() < target) screen_.PutGlyph(' ');
  Changed();
}

void Console::Beep() {
  screen_.AddBeep();
  Changed();
}

bool Console::FetchInto(int timeout_ms) {
  if (timeout_ms != 0) display_.Refresh(screen_, true);
  KeyInput::Status st = input_.Fetch(typeahead_, timeout_ms);
  for (int b = input_.TakeBeeps(); b > 0; --b) screen_.AddBeep();
  return st != KeyInput::kEnded;
}

void Console::WaitForKey() {
  CheckStopRequest();
  while (typeahead_.empty()) {
    if (!FetchInto(-1) && typeahead_.empty()) throw ProgramEnd{EndCause::kInputEnded};
  }
}

uint8_t Console::TakeByte() {
  uint8_t b = typeahead_.front();
  typeahead_.pop_front();
  return b;
}

std::string Console::ReadKey() {
  WaitForKey();
  uint8_t b = TakeByte();
  if (b == 0 && !typeahead_.empty()) TakeByte();  // the scan code is not kept
  return std::string(1, static_cast<char>(b));
}

std::string Console::PollKey() {
  CheckStopRequest();
  if (typeahead_.empty()) FetchInto(0);
  if (typeahead_.empty()) return std::string();
  uint8_t b = TakeByte();
  std::string key(1, static_cast<char>(b));
  if (b == 0 && !typeahead_.empty()) key.push_back(static_cast<char>(TakeByte()));
  return key;
}

void Console::Pause(int seconds) {
  if (pause_log) pause_log->push_back(seconds);
  CheckStopRequest();
  if (typeahead_.empty()) FetchInto(0);
  if (!typeahead_.empty()) return;
  if (seconds <= 0 || seconds >= 131072) {
    WaitForKey();  // only a key ends it
    return;
  }
  double deadline = clock_.Now() + seconds;
  for (;;) {
    double left = deadline - clock_.Now();
    if (left <= 0) return;
    int ms = static_cast<int>(left * 1000.0 + 0.999);
    if (!FetchInto(ms)) {
      clock_.Sleep(deadline - clock_.Now());  // no key can come: wait the time
      return;
    }
    if (!typeahead_.empty()) return;
  }
}

void Console::Break(int end_row, int end_col) {
  typeahead_.clear();
  FetchInto(0);
  typeahead_.clear();
  screen_.Place(end_row, end_col);
  for (char c : std::string("*Break*")) screen_.PutGlyph(static_cast<uint8_t>(c));
  if (on_break) on_break();
  screen_.RowBreak();
  for (char c : std::string("Hit any key to return to system"))
    screen_.PutGlyph(static_cast<uint8_t>(c));
  screen_.cursor_visible = false;
  screen_.insert_shape = false;
  FetchInto(0);
  typeahead_.clear();
  try {
    ReadKey();
  } catch (const ProgramEnd&) {
  }
  screen_.RowBreak();
  throw ProgramEnd{EndCause::kBreak};
}

std::string Console::ReadLine(const std::string& prompt) {
  for (char c : prompt) screen_.WriteChar(static_cast<uint8_t>(c));
  std::string text;
  size_t pos = 0;
  bool insert = false;
  int r0 = screen_.row();
  int c0 = screen_.col();
  size_t shown = 0;
  int end_row = r0, end_col = c0;

  auto redraw = [&] {
    long scrolls = screen_.scrolls();
    auto follow = [&] {
      long d = screen_.scrolls() - scrolls;
      if (d > 0) {
        if (r0 <= kScrollBottom) r0 -= static_cast<int>(d);
        if (r0 < 1) r0 = 1;
        scrolls = screen_.scrolls();
      }
    };
    screen_.Place(r0, c0);
    int cur_row = r0, cur_col = c0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (screen_.col() > kCols) {
        screen_.RowBreak();
        follow();
      }
      if (i == pos) {
        cur_row = screen_.row();
        cur_col = screen_.col();
      }
      screen_.PutGlyph(static_cast<uint8_t>(text[i]));
    }
    end_row = screen_.row();
    end_col = screen_.col();
    if (pos >= text.size()) {
      cur_row = end_row;
      cur_col = end_col;
    }
    for (size_t k = text.size(); k < shown; ++k) {
      screen_.PutGlyph(' ');
      follow();
    }
    shown = text.size();
    screen_.Place(cur_row, cur_col);
    screen_.cursor_visible = true;
    screen_.insert_shape = insert;
  };

  auto type = [&](uint8_t c) {
    if (insert) {
      if (text.size() >= kMaxLine) return screen_.AddBeep();
      text.insert(text.begin() + static_cast<long>(pos), static_cast<char>(c));
    } else if (pos < text.size()) {
      text[pos] = static_cast<char>(c);
    } else {
      if (text.size() >= kMaxLine) return screen_.AddBeep();
      text.push_back(static_cast<char>(c));
    }
    ++pos;
  };
  auto word_left = [&] {
    while (pos > 0 && !IsWordChar(static_cast<uint8_t>(text[pos - 1]))) --pos;
    while (pos > 0 && IsWordChar(static_cast<uint8_t>(text[pos - 1]))) --pos;
  };
  auto word_right = [&] {
    while (pos < text.size() && IsWordChar(static_cast<uint8_t>(text[pos]))) ++pos;
    while (pos < text.size() && !IsWordChar(static_cast<uint8_t>(text[pos]))) ++pos;
  };

  for (;;) {
    redraw();
    Changed();
    WaitForKey();
    uint8_t k = TakeByte();
    if (k == 0) {
      uint8_t sc = typeahead_.empty() ? 0 : TakeByte();
      switch (sc) {
        case scan::kLeft:
          insert = false;
          if (pos > 0) --pos;
          break;
        case scan::kRight:
          insert = false;
          if (pos < text.size())
            ++pos;
          else
            type(' ');
          break;
        case scan::kHome:
          insert = false;
          pos = 0;
          break;
        case scan::kEnd:
          insert = false;
          pos = text.size();
          break;
        case scan::kCtrlLeft:
          insert = false;
          word_left();
          break;
        case scan::kCtrlRight:
          insert = false;
          word_right();
          break;
        case scan::kCtrlEnd:
          insert = false;
          text.erase(pos);
          break;
        case scan::kDel:
          if (pos < text.size()) text.erase(pos, 1);
          break;
        case scan::kIns:
          insert = !insert;
          break;
        default:
          if ((sc >= scan::kF1 && sc <= scan::kF10) || sc == scan::kF11 || sc == scan::kF12) break;
          screen_.AddBeep();
          break;
      }
      continue;
    }
    if (IsTypedChar(k)) {
      type(k);
      continue;
    }
    switch (k) {
      case 13:
        screen_.cursor_visible = false;
        screen_.insert_shape = false;
        screen_.RowBreak();
        Changed();
        return text;
      case 8:
        if (text.empty()) break;
        if (pos == 0) {
          text.erase(0, 1);
        } else {
          text.erase(pos - 1, 1);
          --pos;
        }
        break;
      case 29:
        insert = false;
        if (pos > 0) --pos;
        break;
      case 28:
        insert = false;
        if (pos < text.size())
          ++pos;
        else
          type(' ');
        break;
      case 11:
        insert = false;
        pos = 0;
        break;
      case 14:
        insert = false;
        pos = text.size();
        break;
      case 2:
        insert = false;
        word_left();
        break;
      case 6:
        insert = false;
        word_right();
        break;
      case 5:
        insert = false;
        text.erase(pos);
        break;
      case 27:
      case 21:
        insert = false;
        text.clear();
        pos = 0;
        break;
      case 18:
        insert = !insert;
        break;
      case 9: {
        size_t n = 8 - pos % 8;
        size_t after = insert ? text.size() + n : std::max(text.size(), pos + n);
        if (after > kMaxLine) {
          screen_.AddBeep();
          break;
        }
        for (size_t i = 0; i < n; ++i) type(' ');
        break;
      }
      case 3:
        screen_.cursor_visible = false;
        Break(end_row, end_col);
        break;
      case 10:
        insert = false;
        break;
      case 20:
        break;  // no function key label row here
      default:  // 7, 12, 30, 31
        screen_.AddBeep();
        break;
    }
  }
}

}  // namespace qk
