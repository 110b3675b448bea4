// The 80x25 screen model: cells of CP437 bytes, the cursor with its
// wrap-pending column 81, row breaks and the scrolling region rows 1 to 24.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qk {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kScrollBottom = 24;

// What the screen tells its display as it changes, so that a log display can
// follow the printed text. The terminal display only looks at the cells.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void OnPut(int row, int col, uint8_t ch) = 0;
  virtual void OnRowBreak(int from_row) = 0;
  virtual void OnClear() = 0;
  virtual void OnMove(int from_row, int to_row) = 0;
};

class Screen {
 public:
  Screen();

  uint8_t Cell(int row, int col) const { return cells_[Index(row, col)]; }
  std::string Row(int row) const;  // the 80 bytes of a row
  int row() const { return row_; }
  int col() const { return col_; }

  // The visible cursor and its shape (insert mode shows another shape).
  bool cursor_visible = false;
  bool insert_shape = false;

  void SetObserver(ScreenObserver* o) { observer_ = o; }

  // Cursor to column 1 of the next row; from row 24 or 25 the region scrolls
  // and the cursor goes to row 24. Returns true when it scrolled.
  bool RowBreak();
  // Puts a glyph at the cursor (a row break first at column 81), no control
  // codes interpreted.
  void PutGlyph(uint8_t ch);
  // Writes one character by the write rule (7, 9, 10, 13, 11, 12, 28 to 31
  // act; everything else is a glyph). Returns true when it was a beep.
  bool WriteChar(uint8_t ch);
  // Fills rows 1 to 24 with blanks, cursor to 1,1.
  void Clear();
  // Places the cursor, no checks (the console checks the range).
  void Place(int row, int col);

  // Change tracking for displays. A cell never written (nor cleared, nor
  // scrolled in) is not the model's: a terminal keeps what it shows there,
  // and the first write to it counts as a change even with the same byte.
  bool Dirty(int row, int col) const {
    return (dirty_rows_ >> row & 1u) != 0 && dirty_[Index(row, col)] != 0;
  }
  bool AnyDirty() const { return any_dirty_; }
  void ClearDirty();
  // Everything is to be drawn again (and so becomes the model's).
  void MarkAllDirty();

  // Counts beeps since the last TakeBeeps (the display sounds them).
  int TakeBeeps() {
    int b = beeps_;
    beeps_ = 0;
    return b;
  }
  void AddBeep() {
    ++beeps_;
    ++total_beeps_;
  }
  int total_beeps() const { return total_beeps_; }
  // How often the region has scrolled (ReadLine follows its text with it).
  long scrolls() const { return scrolls_; }

 private:
  static int Index(int row, int col) { return (row - 1) * kCols + (col - 1); }
  void Set(int row, int col, uint8_t ch);

  std::array<uint8_t, kRows * kCols> cells_;
  std::array<uint8_t, kRows * kCols> dirty_;
  std::array<uint8_t, kRows * kCols> written_;
  bool any_dirty_ = true;
  uint32_t dirty_rows_ = ~0u;  // bit r: row r has a changed cell
  int row_ = 1;
  int col_ = 1;
  int beeps_ = 0;
  int total_beeps_ = 0;
  long scrolls_ = 0;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace qk
