/*
 * Keeps the screen as arrays of cells and moves the cursor as text is written. WriteChar
 * interprets control codes and hands the rest to PutGlyph, which breaks the row if needed and
 * stores through Set. Changes are tracked per cell, per row and for the whole screen, and the
 * three have to be updated together. An observer, if set, hears of the changes as they happen.
 */
#include "console/screen.h"

#include <algorithm>

namespace qk {

Screen::Screen() {
  cells_.fill(' ');
  dirty_.fill(1);
  written_.fill(0);
}

std::string Screen::Row(int row) const {
  return std::string(reinterpret_cast<const char*>(&cells_[Index(row, 1)]), kCols);
}

void Screen::Set(int row, int col, uint8_t ch) {
  int i = Index(row, col);
  if (cells_[i] != ch || written_[i] == 0) {
    cells_[i] = ch;
    written_[i] = 1;
    dirty_[i] = 1;
    // Dirty needs the row's bit as well as the cell's mark, and ClearDirty returns at once while
    // any_dirty_ is false.
    dirty_rows_ |= 1u << row;
    any_dirty_ = true;
  }
}

bool Screen::RowBreak() {
  int from = row_;
  bool scrolled = false;
  if (row_ >= kScrollBottom) {
    // The changes move up with the rows (a terminal scrolls its own rows
    // the same way); the new row 24 is blank and counts as changed.
    const int last = (kScrollBottom - 1) * kCols;
    // Copying forward is valid for this overlap, as the target lies before the source. Row 25 is
    // outside the range and keeps its cells.
    std::copy(cells_.begin() + kCols, cells_.begin() + kScrollBottom * kCols, cells_.begin());
    std::copy(dirty_.begin() + kCols, dirty_.begin() + kScrollBottom * kCols, dirty_.begin());
    std::copy(written_.begin() + kCols, written_.begin() + kScrollBottom * kCols, written_.begin());
    std::fill(cells_.begin() + last, cells_.begin() + kScrollBottom * kCols, uint8_t(' '));
    std::fill(dirty_.begin() + last, dirty_.begin() + kScrollBottom * kCols, uint8_t(1));
    std::fill(written_.begin() + last, written_.begin() + kScrollBottom * kCols, uint8_t(1));
    const uint32_t region = ((1u << kScrollBottom) - 1) << 1;  // bits of rows 1 to 24
    // Shifting right moves row 10's bit to row 9. Row 24 is set as the new blank row, and row 25
    // keeps its own bit.
    dirty_rows_ = (((dirty_rows_ >> 1) | 1u << kScrollBottom) & region) | (dirty_rows_ & ~region);
    any_dirty_ = true;
    row_ = kScrollBottom;
    scrolled = true;
    ++scrolls_;
  } else {
    ++row_;
  }
  col_ = 1;
  if (observer_) observer_->OnRowBreak(from);
  return scrolled;
}

void Screen::PutGlyph(uint8_t ch) {
  // The break waits for the next glyph, so filling column 80 of row 24 does not scroll by itself.
  if (col_ > kCols) RowBreak();
  Set(row_, col_, ch);
  if (observer_) observer_->OnPut(row_, col_, ch);
  ++col_;
}

bool Screen::WriteChar(uint8_t ch) {
  switch (ch) {
    case 7:
      AddBeep();
      return true;
    case 9:
      // Writes at least one blank: column 1 leads to 9, and 9 to 17. From column 81 the first
      // blank breaks the row.
      do {
        PutGlyph(' ');
      } while (col_ <= kCols && (col_ - 1) % 8 != 0);
      return false;
    case 10:
    case 13:
      RowBreak();
      return false;
    case 11:
      Place(1, 1);
      return false;
    case 12:
      Clear();
      return false;
    case 28:
      // Column 80 and the pending column 81 both go on to the next row; on rows 24 and 25 the
      // cursor stays.
      if (col_ >= kCols) {
        if (row_ != kScrollBottom) {
          if (row_ < kRows) Place(row_ + 1, 1);
        }
      } else {
        Place(row_, col_ + 1);
      }
      return false;
    case 29:
      if (col_ <= 1) {
        if (row_ != 1) Place(row_ - 1, kCols);
      } else {
        Place(row_, std::min(col_ - 1, kCols));
      }
      return false;
    case 30:
      if (row_ > 1 && row_ <= kScrollBottom) Place(row_ - 1, col_);
      return false;
    case 31:
      if (row_ < kScrollBottom) Place(row_ + 1, col_);
      return false;
    default:
      PutGlyph(ch);
      return false;
  }
}

void Screen::Clear() {
  for (int r = 1; r <= kScrollBottom; ++r)
    for (int c = 1; c <= kCols; ++c) Set(r, c, ' ');
  if (observer_) observer_->OnClear();
  // Set directly rather than through Place, so the observer gets OnClear without an OnMove.
  row_ = 1;
  col_ = 1;
}

void Screen::Place(int row, int col) {
  if (observer_ && row != row_) observer_->OnMove(row_, row);
  row_ = row;
  col_ = col;
}

void Screen::ClearDirty() {
  if (!any_dirty_) return;
  for (int r = 1; r <= kRows; ++r)
    if (dirty_rows_ >> r & 1u) std::fill_n(dirty_.begin() + Index(r, 1), kCols, uint8_t(0));
  dirty_rows_ = 0;
  any_dirty_ = false;
}

void Screen::MarkAllDirty() {
  dirty_.fill(1);
  written_.fill(1);
  dirty_rows_ = ~0u;
  any_dirty_ = true;
}

}  // namespace qk
