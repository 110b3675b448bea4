// The console operations over the screen model, the key input, the clock and
// the display.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "base/run_error.h"
#include "console/screen.h"

namespace qk {

class KeyInput;
class Clock;
class Display;

class Console {
 public:
  Console(KeyInput& input, Clock& clock, Display& display);

  Screen& screen() { return screen_; }
  Clock& clock() { return clock_; }

  void ClearScreen();
  void MoveCursor(int row, int col);  // RunError 5 outside 1..25, 1..80
  void PrintText(const std::string& text);
  void PrintLine(const std::string& text = std::string());
  void PrintNumber(long long value, bool row_break);
  void PrintNumber(int value, bool row_break) {
    PrintNumber(static_cast<long long>(value), row_break);
  }
  void PrintNumber(double value, bool row_break);
  void TabTo(int column);
  std::string ReadLine(const std::string& prompt = std::string());
  std::string ReadKey();
  std::string PollKey();
  void Pause(int seconds);
  void Beep();
  // Blocks until a key is in the type-ahead buffer, so that a loop over
  // PollKey never spins. Ends the program when no key can come any more.
  void WaitForKey();

  // Shows what is pending (the program ends or is about to wait).
  void Flush();
  void Finish();

  // Run by the Ctrl+C break of ReadLine before its last prompt: closes the
  // open files.
  std::function<void()> on_break;

 private:
  void Changed();
  bool FetchInto(int timeout_ms);  // false when the input has ended
  uint8_t TakeByte();
  void Break(int end_row, int end_col);

  KeyInput& input_;
  Clock& clock_;
  Display& display_;
  Screen screen_;
  std::deque<uint8_t> typeahead_;
};

}  // namespace qk
