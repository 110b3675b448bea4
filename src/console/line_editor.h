// The edit of one typed line: the text, the edit position and the insert
// switch, shown on the screen from where the typing started.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace qk {

class LineEditor {
 public:
  enum class Outcome { kGoOn, kDone, kBreak };

  // Starts an empty text at the screen's cursor, in overwrite mode.
  explicit LineEditor(Screen& screen);

  // Handles one key: a byte, or 0 and the scan code of an extended key.
  Outcome Handle(uint8_t byte, uint8_t scan_code);
  // Shows the text from where it started, the visible cursor at the edit
  // position, and blanks the cells a deletion gave up.
  void Redraw();

  const std::string& text() const { return text_; }
  // Where the text ends on the screen (the Ctrl+C break writes there).
  int end_row() const { return end_row_; }
  int end_col() const { return end_col_; }

 private:
  enum class Edit {
    kType,
    kEnter,
    kBreak,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kWordLeft,
    kWordRight,
    kEraseToEnd,
    kDelete,
    kBackspace,
    kClearLine,
    kToggleInsert,
    kTab,
    kInsertOff,
    kIgnore,
    kBeep,
  };
  static Edit EditOfByte(uint8_t byte);
  static Edit EditOfScanCode(uint8_t scan_code);
  // The edits that end insert mode (the cursor's moves, the erasures to the
  // end and of the line): true when edit was one of them.
  bool EndInsertAndMove(Edit edit);
  // The others: typing, deleting, the insert switch, the tab, the beep.
  void Change(Edit edit, uint8_t byte);

  void Type(uint8_t c);
  void WordLeft();
  void WordRight();

  Screen& screen_;
  std::string text_;
  size_t pos_ = 0;
  bool insert_ = false;
  int start_row_, start_col_;
  size_t shown_ = 0;  // characters on the screen after the last redraw
  int end_row_, end_col_;
};

}  // namespace qk
