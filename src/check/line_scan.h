// The question database and the question set read line by line by the
// rotation's own rule for a record line (store/record_lines): each line one
// whole record, or a finding in the words the rotation's log uses; what the
// line's bytes show besides (its line end, NUL bytes); and the first line at
// which tonight's rotation would stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "check/record_scan.h"
#include "store/record_lines.h"

namespace qk::check {

class Report;

// Bytes looked at in one go where lines are read straight from the bytes.
constexpr size_t kWindow = size_t{1} << 15;

// One line that holds something, as the scan saw it.
struct ScanLine {
  const RecordLine& l;
  // The bytes from the line's start to after its line end, when they are
  // few enough to be held (held false otherwise).
  std::string_view bytes;
  bool held = false;
  LineEnd line_end = LineEnd::kNone;
  size_t nuls = 0;
  // For a record: nothing was found that the rotation would stop at.
  bool taken = false;
  // Taken straight from the bytes: a record in one of the writers' forms
  // (see LineScan::ReadPlain).
  bool plain = false;
  // The fields as read (l.field holds them only for a line the readers
  // read): valid while the line is handed on.
  std::string_view field[3];
};

// The first line at which the rotation stops, as its log names it.
struct Refusal {
  int number = 0;  // 0: none
  uint64_t line = 0;
  std::string what;
};

class LineScan {
 public:
  // `set`: the records that tonight's set takes; with `writes_back`, the
  // rotation writes the records again and stops at one that would not read
  // back (the set's texts, the rest's texts and points). A record that the
  // data ends inside is kept as it stands after the set when writes_back,
  // refused otherwise.
  LineScan(Files& files, Os& os, Report& rep, const char* name, uint64_t set, bool writes_back);

  std::function<void(const ScanLine&)> on_line;
  // Every byte of the file in order from the first, as the scan reads it;
  // all_bytes tells, after the scan, that it saw the whole file.
  std::function<void(std::string_view)> on_bytes;
  bool all_bytes = false;

  // Raises the RunError of an opening or read that fails.
  void Run();

  // Where the scan stands between two lines: what a scan that takes over
  // there needs to know.
  struct Between {
    uint64_t at = 0;       // where the next line begins
    uint64_t line = 1;     // its number
    uint64_t after = 0;    // where the last line that held something ended
    uint64_t records = 0;  // the records before it
    bool last_line_open = false;
  };
  // A piece of the file from `from` (a line start) on, as Run would scan
  // it there, until the next line begins at `limit`: true when it does, with
  // `end` where the scan stands; false when the data ends first or a line
  // runs on past `limit` (what was found is then not the piece's to tell).
  // The findings are those after `from.records` records; the counts
  // (records, lines_ends) those of the piece. Call Finish only after Rest.
  bool Piece(const Between& from, uint64_t limit, Between* end);
  // From `from` on to the end, as Run would go on there.
  void Rest(const Between& from);
  // What a piece before this scan's found in the file's own counts.
  void TakeCounts(const LineScan& piece);
  // The same, a file that cannot be read reported so: gives the error
  // number, 0 when the file was read.
  int RunOrReport();

  uint64_t lines = 0, records = 0, data_end = 0, size = 0;
  bool last_line_open = false;  // the data ends inside the last line
  Refusal refusal;

 private:
  // A line taken straight from the bytes (see ReadPlain).
  enum class Plain { kLine, kOther, kShort };
  struct PlainFields {
    std::string_view field[3];
    int16_t points = 0;
    size_t length = 0;  // the line's bytes, its line end included
  };
  static Plain ReadPlain(std::string_view b, const uint64_t* stops, size_t from, PlainFields* f);
  // The lines from `st` on, until the next would begin at or after `limit`
  // (then true) or the data ends (false, the file's end told).
  bool Lines(const Between& from, uint64_t limit, Between* st);
  void Look(RecordLine& l, RawBytes& raw);
  void Hand(const RecordLine& l, ScanLine& s);
  bool Judge(const RecordLine& l);
  void Stop(const RecordLine& l, const std::string& what);
  void EmptyLines(uint64_t first, uint64_t last, uint64_t byte);

  Files& files_;
  Os& os_;
  Report& rep_;
  const char* name_;
  uint64_t set_;
  bool writes_back_;
  uint64_t records_seen_ = 0;
  LineEndCount line_ends_;
};

}  // namespace qk::check
