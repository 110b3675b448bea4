#include "check/line_scan.h"

#include <algorithm>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "check/report.h"
#include "files/files.h"

namespace qk::check {

namespace {

// Bytes of each field kept, and of a line held, for the looks at its form:
// a longer line is still judged by the rule, and its bytes streamed.
constexpr size_t kKept = size_t{1} << 16;
constexpr uint64_t kHeld = uint64_t{1} << 18;

LineEnd LineEndOf(char before_last, char last, uint64_t n) {
  if (n >= 2 && before_last == '\r' && last == '\n') return LineEnd::kCrLf;
  if (n >= 1 && last == '\n') return LineEnd::kLf;
  if (n >= 1 && last == '\r') return LineEnd::kCr;
  return LineEnd::kNone;
}

}  // namespace

LineScan::LineScan(Files& files, Os& os, Report& rep, const char* name, uint64_t set,
                   bool writes_back)
    : files_(files), os_(os), rep_(rep), name_(name), set_(set), writes_back_(writes_back) {}

void LineScan::Run() {
  TextFile in = files_.OpenTextFile(name_, FileMode::kInput);
  RawBytes raw(os_);
  raw.Open(files_.ResolveName(name_));
  size = raw.size();
  RecordLineOptions options;
  options.keep = kKept;
  options.number_points = writes_back_ ? set_ : 0;
  options.judge_later_points = true;
  RecordLineReader reader(files_, in, options);
  RecordLine l;
  uint64_t next_line = 1, after = 0;
  while (reader.Next(l)) {
    if (l.line > next_line) EmptyLines(next_line, l.line - 1, after);
    Look(l, raw);
    next_line = l.line + l.lines;
    after = static_cast<uint64_t>(l.end);
    last_line_open = !l.line_end;
  }
  // (an unfinished last record is counted in by where it ends)
  lines = std::max(reader.lines(), next_line - 1);
  if (lines >= next_line) {
    EmptyLines(next_line, lines, after);
    last_line_open = false;
  }
  records = reader.records();
  data_end = static_cast<uint64_t>(reader.data_end());
  line_ends_.ReportTo(rep_);
  files_.CloseAllFiles();
}

int LineScan::RunOrReport() {
  return ReadOrReport(files_, rep_, name_, [&] { Run(); });
}

// The line's bytes (held when few, streamed otherwise), then its fields.
void LineScan::Look(RecordLine& l, RawBytes& raw) {
  ScanLine s{l, {}, false, LineEnd::kNone, 0, false};
  const uint64_t begin = static_cast<uint64_t>(l.begin), end = static_cast<uint64_t>(l.end);
  char last[2] = {0, 0};
  auto note = [&](std::string_view piece) {
    s.nuls += static_cast<size_t>(std::count(piece.begin(), piece.end(), '\0'));
    for (char c : piece.substr(piece.size() > 2 ? piece.size() - 2 : 0)) {
      last[0] = last[1];
      last[1] = c;
    }
  };
  if (end - begin <= kHeld) {
    s.bytes = raw.Get(begin, end);
    s.held = true;
    note(s.bytes);
  } else {
    raw.Stream(begin, end, note);
  }
  s.line_end = l.line_end ? LineEndOf(last[0], last[1], end - begin) : LineEnd::kNone;
  const std::string where = Place(name_, l.line, begin);
  if (s.nuls)
    rep_.Finding(where + Plural(s.nuls, "NUL byte", "NUL bytes") + ": the readers drop " +
                 (s.nuls == 1 ? "it" : "them"));
  line_ends_.Note(s.line_end, where);
  if (s.line_end == LineEnd::kNone) rep_.Finding(where + "no line end: the data ends here");
  const bool stops = Judge(l);
  s.taken = l.verdict == LineVerdict::kRecord && !stops;
  if (on_line) on_line(s);
}

// The rule's verdict on the line: true when the rotation stops there.
bool LineScan::Judge(const RecordLine& l) {
  const std::string where = Place(name_, l.line, static_cast<uint64_t>(l.begin));
  switch (l.verdict) {
    case LineVerdict::kRefused:
      rep_.Finding(where + Glyphs(l.what));
      Stop(l, l.what);
      return true;
    case LineVerdict::kUnfinished:
      // Kept as it stands after the set; a set or the old set cannot take it.
      rep_.Finding(where + Glyphs(l.what));
      if (writes_back_ && records_seen_ >= set_) return false;
      Stop(l, l.what);
      return true;
    case LineVerdict::kRecord:
      break;
  }
  records_seen_ = l.index;
  if (!l.later_points_fault.empty()) rep_.Finding(where + Glyphs(l.later_points_fault));
  if (!writes_back_) return false;
  // The set's points are written in the number form, the rest's as read.
  const std::string& fault =
      !l.texts_fault.empty() || l.index <= set_ ? l.texts_fault : l.points_fault;
  if (fault.empty()) return false;
  rep_.Finding(where + Glyphs(fault));
  Stop(l, fault);
  return true;
}

void LineScan::Stop(const RecordLine& l, const std::string& what) {
  if (refusal.number) return;  // the rotation stops at the first
  refusal.number = l.fault == LineFault::kPointsOverflow ? kOverflow : kInputPastEnd;
  refusal.line = l.line;
  refusal.what = what;
}

void LineScan::EmptyLines(uint64_t first, uint64_t last, uint64_t byte) {
  const uint64_t n = last - first + 1;
  rep_.Finding(Place(name_, first, byte) +
               (n == 1 ? std::string("an empty line: a rotation passes over it")
                       : Num(n) + " empty lines: a rotation passes over them"));
}

}  // namespace qk::check
