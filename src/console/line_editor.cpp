/*
 * Edits one typed line in two steps: Handle turns a key into an edit and applies it to text_, pos_
 * and insert_, and Redraw later paints the result from the remembered start. Handle offers the
 * edit to EndInsertAndMove first and passes it to Change only when it was declined there. Handle
 * does not touch the cells, so Redraw has to follow it for an edit to show. The edits keep pos_
 * between 0 and text_.size().
 */
#include "console/line_editor.h"

#include <algorithm>

#include "console/keys.h"

namespace qk {

namespace {

// Checked wherever the text can grow, in Type and in the tab. A full line still takes overwriting,
// moves and deletions.
constexpr size_t kMaxLine = 255;

// ASCII letters and digits only, whatever the locale: an underscore or a byte above 127 separates
// words.
bool IsWordChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// The cursor at construction is both start and end, so end_row() and end_col() hold a valid place
// before the first Redraw. A prompt has to be printed before this runs.
LineEditor::LineEditor(Screen& screen)
    : screen_(screen),
      start_row_(screen.row()),
      start_col_(screen.col()),
      end_row_(screen.row()),
      end_col_(screen.col()) {}

LineEditor::Edit LineEditor::EditOfByte(uint8_t byte) {
  // Decided before the switch, so 127 and the bytes from 128 up are typed as text.
  if (byte >= 32) return Edit::kType;
  // clang-format off
  switch (byte) {
    case key::kEnter:        return Edit::kEnter;
    case key::kCtrlC:        return Edit::kBreak;
    case key::kCursorLeft:   return Edit::kLeft;
    case key::kCursorRight:  return Edit::kRight;
    case key::kCtrlK:        return Edit::kHome;
    case key::kCtrlN:        return Edit::kEnd;
    case key::kCtrlB:        return Edit::kWordLeft;
    case key::kCtrlF:        return Edit::kWordRight;
    case key::kCtrlE:        return Edit::kEraseToEnd;
    case key::kBackspace:    return Edit::kBackspace;
    case key::kEsc:
    case key::kCtrlU:        return Edit::kClearLine;
    case key::kCtrlR:        return Edit::kToggleInsert;
    case key::kTab:          return Edit::kTab;
    case key::kLineFeed:     return Edit::kInsertOff;
    case key::kCtrlT:        return Edit::kIgnore;  // no function key label row here
    case key::kBell:
    case key::kCtrlL:
    case key::kCursorUp:
    case key::kCursorDown:   return Edit::kBeep;
    default:                 return Edit::kType;  // typed as text, shown as its glyph
  }
  // clang-format on
}

LineEditor::Edit LineEditor::EditOfScanCode(uint8_t scan_code) {
  // clang-format off
  switch (scan_code) {
    case scan::kLeft:       return Edit::kLeft;
    case scan::kRight:      return Edit::kRight;
    case scan::kHome:       return Edit::kHome;
    case scan::kEnd:        return Edit::kEnd;
    case scan::kCtrlLeft:   return Edit::kWordLeft;
    case scan::kCtrlRight:  return Edit::kWordRight;
    case scan::kCtrlEnd:    return Edit::kEraseToEnd;
    case scan::kDel:        return Edit::kDelete;
    case scan::kIns:        return Edit::kToggleInsert;
    case scan::kF11:
    case scan::kF12:        return Edit::kIgnore;
    default:
      // The range test relies on the codes of F1 to F10 being consecutive.
      return scan_code >= scan::kF1 && scan_code <= scan::kF10 ? Edit::kIgnore : Edit::kBeep;
  }
  // clang-format on
}

LineEditor::Outcome LineEditor::Handle(uint8_t byte, uint8_t scan_code) {
  Edit edit = byte == 0 ? EditOfScanCode(scan_code) : EditOfByte(byte);
  if (edit == Edit::kEnter) return Outcome::kDone;
  if (edit == Edit::kBreak) return Outcome::kBreak;
  // A true result means the edit is complete; running Change as well would only reach its default
  // branch.
  if (!EndInsertAndMove(edit)) Change(edit, byte);
  return Outcome::kGoOn;
}

bool LineEditor::EndInsertAndMove(Edit edit) {
  switch (edit) {
    case Edit::kLeft:
      if (pos_ > 0) --pos_;
      break;
    case Edit::kRight:
      // At the end of the text the move appends a blank: "AB" with pos_ 2 becomes "AB " with pos_
      // 3. On a full line Type beeps instead.
      if (pos_ >= text_.size()) {
        insert_ = false;
        Type(' ');
        return true;
      }
      ++pos_;
      break;
    case Edit::kHome:
      pos_ = 0;
      break;
    case Edit::kEnd:
      pos_ = text_.size();
      break;
    case Edit::kWordLeft:
      WordLeft();
      break;
    case Edit::kWordRight:
      WordRight();
      break;
    case Edit::kEraseToEnd:
      // pos_ may equal the size here; erase then removes nothing and does not throw.
      text_.erase(pos_);
      break;
    case Edit::kClearLine:
      text_.clear();
      pos_ = 0;
      break;
    case Edit::kInsertOff:
      break;
    default:
      return false;
  }
  insert_ = false;
  return true;
}

void LineEditor::Change(Edit edit, uint8_t byte) {
  switch (edit) {
    case Edit::kType:
      Type(byte);
      break;
    case Edit::kDelete:
      if (pos_ < text_.size()) text_.erase(pos_, 1);
      break;
    case Edit::kBackspace:
      if (text_.empty()) break;
      // At the start there is nothing to the left, so the first character goes: "ABC" at 0 becomes
      // "BC", still at 0. At 2 it becomes "AC" with pos_ 1.
      if (pos_ == 0) {
        text_.erase(0, 1);
      } else {
        text_.erase(pos_ - 1, 1);
        --pos_;
      }
      break;
    case Edit::kToggleInsert:
      insert_ = !insert_;
      break;
    case Edit::kTab: {
      // Tab stops count from the start of the text, not from the screen column: pos_ 10 gives 6
      // blanks up to 16, and pos_ 16 gives a full 8.
      size_t n = 8 - pos_ % 8;
      // Overwriting grows the text only past its end. With 20 characters and pos_ 10, the result
      // is 20 when overwriting and 26 when inserting.
      size_t after = insert_ ? text_.size() + n : std::max(text_.size(), pos_ + n);
      // Tested before the first blank, so a tab is done whole or not at all.
      if (after > kMaxLine) {
        screen_.AddBeep();
        break;
      }
      for (size_t i = 0; i < n; ++i) Type(' ');
      break;
    }
    case Edit::kBeep:
      screen_.AddBeep();
      break;
    default:  // kIgnore; the others are not changes
      break;
  }
}

// Each path that stores a character moves pos_ on by one; a refusal beeps and leaves text and
// position alone.
void LineEditor::Type(uint8_t c) {
  if (insert_) {
    if (text_.size() >= kMaxLine) return screen_.AddBeep();
    text_.insert(text_.begin() + static_cast<long>(pos_), static_cast<char>(c));
  } else if (pos_ < text_.size()) {
    text_[pos_] = static_cast<char>(c);
  } else {
    if (text_.size() >= kMaxLine) return screen_.AddBeep();
    text_.push_back(static_cast<char>(c));
  }
  ++pos_;
}

// Skips separators, then the word before them: in "AB, CD" position 6 goes to 4, and 4 goes to 0.
void LineEditor::WordLeft() {
  while (pos_ > 0 && !IsWordChar(static_cast<uint8_t>(text_[pos_ - 1]))) --pos_;
  while (pos_ > 0 && IsWordChar(static_cast<uint8_t>(text_[pos_ - 1]))) --pos_;
}

// Leaves the current word, then its separators: in "AB, CD" position 0 goes to 4, and 4 goes to
// the end at 6.
void LineEditor::WordRight() {
  while (pos_ < text_.size() && IsWordChar(static_cast<uint8_t>(text_[pos_]))) ++pos_;
  while (pos_ < text_.size() && !IsWordChar(static_cast<uint8_t>(text_[pos_]))) ++pos_;
}

void LineEditor::Redraw() {
  // When the text scrolls the region, its start moves up with it.
  long scrolls = screen_.scrolls();
  auto follow = [&] {
    long d = screen_.scrolls() - scrolls;
    if (d > 0) {
      // A start on row 25 lies outside the scrolling region and stays. Otherwise two scrolls take
      // row 23 to 21, held at 1 because Place checks no range.
      if (start_row_ <= kScrollBottom) start_row_ -= static_cast<int>(d);
      if (start_row_ < 1) start_row_ = 1;
      scrolls = screen_.scrolls();
    }
  };
  screen_.Place(start_row_, start_col_);
  int cur_row = start_row_, cur_col = start_col_;
  for (size_t i = 0; i < text_.size(); ++i) {
    // PutGlyph would break the row itself, but only after the cursor's cell had been noted as
    // column 81 of the row before.
    if (screen_.col() > kCols) {
      screen_.RowBreak();
      follow();
    }
    if (i == pos_) {
      cur_row = screen_.row();
      cur_col = screen_.col();
    }
    screen_.PutGlyph(static_cast<uint8_t>(text_[i]));
  }
  end_row_ = screen_.row();
  end_col_ = screen_.col();
  if (pos_ >= text_.size()) {
    cur_row = end_row_;
    cur_col = end_col_;
  }
  // With 10 characters shown before and 7 now, three blanks cover the rest. The end was noted
  // above, so they do not count as text.
  for (size_t k = text_.size(); k < shown_; ++k) {
    screen_.PutGlyph(' ');
    follow();
  }
  shown_ = text_.size();
  screen_.Place(cur_row, cur_col);
  screen_.cursor_visible = true;
  screen_.insert_shape = insert_;
}

}  // namespace qk
