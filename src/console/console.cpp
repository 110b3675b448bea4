/*
 * Turns console operations into changes of the screen model and offers the model to the display
 * after them. Keys pass through one type-ahead queue, filled by FetchInto and emptied a byte at a
 * time by TakeByte, so reading a key, polling, pausing and line editing share what was typed
 * early. Waiting for a key after the input has ended throws ProgramEnd, while a timed pause sleeps
 * out its time.
 */
#include "console/console.h"

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/line_editor.h"

namespace qk {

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
  // Text too long for the rest of the row starts on a new one, unless the cursor is in column 1
  // already: from column 71 ten characters fit, eleven break the row.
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
    // A column past the right edge wraps round: 85 becomes 5, and 160, with remainder 0, becomes
    // 1.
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
  // What is pending must be visible before the program blocks; a mere poll leaves the display
  // alone.
  if (timeout_ms != 0) display_.Refresh(screen_, true);
  KeyInput::Status st = input_.Fetch(typeahead_, timeout_ms);
  for (int b = input_.TakeBeeps(); b > 0; --b) screen_.AddBeep();
  return st != KeyInput::kEnded;
}

void Console::WaitForKey() {
  CheckStopRequest();
  while (typeahead_.empty()) {
    // Bytes that came together with the end of the input are still used first.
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
  // A zero byte begins a two-byte key; left in the queue, its second byte would be read as a key
  // of its own.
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
  const double deadline = clock_.PauseEnd(seconds);
  CheckStopRequest();
  if (typeahead_.empty()) FetchInto(0);
  // A key typed before the pause ends it at once and stays queued for the next read.
  if (!typeahead_.empty()) return;
  if (seconds <= 0 || seconds >= 131072) {
    WaitForKey();  // only a key ends it
    return;
  }
  for (;;) {
    double left = deadline - clock_.Now();
    if (left <= 0) return;
    // Rounded up, so that 0.2 ms left waits 1 ms and does not become a zero timeout that spins.
    int ms = static_cast<int>(left * 1000.0 + 0.999);
    if (!FetchInto(ms)) {
      clock_.Sleep(deadline - clock_.Now());  // no key can come: wait the time
      return;
    }
    if (!typeahead_.empty()) return;
  }
}

void Console::Break(int end_row, int end_col) {
  // Keys typed before the break are dropped, so that they cannot answer the prompt below.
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
  // A ProgramEnd from this wait is swallowed, so that the cause thrown below is kBreak.
  try {
    ReadKey();
  } catch (const ProgramEnd&) {
  }
  screen_.RowBreak();
  throw ProgramEnd{EndCause::kBreak};
}

std::string Console::ReadLine(const std::string& prompt) {
  for (char c : prompt) screen_.WriteChar(static_cast<uint8_t>(c));
  LineEditor editor(screen_);
  for (;;) {
    editor.Redraw();
    Changed();
    WaitForKey();
    uint8_t byte = TakeByte();
    uint8_t scan_code = 0;
    if (byte == 0 && !typeahead_.empty()) scan_code = TakeByte();
    switch (editor.Handle(byte, scan_code)) {
      case LineEditor::Outcome::kGoOn:
        break;
      case LineEditor::Outcome::kDone:
        screen_.cursor_visible = false;
        screen_.insert_shape = false;
        screen_.RowBreak();
        Changed();
        return editor.text();
      case LineEditor::Outcome::kBreak:
        screen_.cursor_visible = false;
        // Break does not return: it throws ProgramEnd.
        Break(editor.end_row(), editor.end_col());
    }
  }
}

}  // namespace qk
