#include "check/line_scan.h"

#include <algorithm>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "check/report.h"
#include "files/files.h"
#include "files/record_runs.h"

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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A record line in one of the writers' forms, plainly: the text between
// double quotes, the answer between them or bare, a blank before the points
// only after a quoted answer, the points one to four digits, CR LF; no
// double quote, control byte or NUL inside a field, and no field longer
// than the reader keeps. Three field reads give exactly these bytes, the
// number reader these digits, and the rule nothing to say about them: the
// line is whole as it stands. kShort: the bytes end before it is told.
LineScan::Plain LineScan::ReadPlain(std::string_view b, const uint64_t* stops, size_t from,
                                    PlainFields* f) {
  const size_t n = b.size();
  if (from >= n) return Plain::kShort;
  if (b[from] != '"') return Plain::kOther;
  size_t q = NextStop(stops, n, from + 1);
  if (q + 1 >= n) return Plain::kShort;
  if (b[q] != '"' || b[q + 1] != ',') return Plain::kOther;
  f->field[0] = b.substr(from + 1, q - from - 1);
  size_t p = q + 2, points = 0;
  if (p >= n) return Plain::kShort;
  if (b[p] == '"') {
    q = NextStop(stops, n, p + 1);
    if (q + 1 >= n) return Plain::kShort;
    if (b[q] != '"' || b[q + 1] != ',') return Plain::kOther;
    f->field[1] = b.substr(p + 1, q - p - 1);
    points = q + 2 < n && b[q + 2] == ' ' ? q + 3 : q + 2;
    q = NextStop(stops, n, points);
  } else {
    q = NextStop(stops, n, p);
    if (q + 1 >= n) return Plain::kShort;
    points = q;
    while (points > p && q - points < 5 && IsDigit(b[points - 1])) --points;
    if (points == p || b[points - 1] != ',') return Plain::kOther;
    const std::string_view answer = b.substr(p, points - 1 - p);
    if (answer.find(',') != std::string_view::npos ||
        (!answer.empty() && (answer.front() == ' ' || answer.back() == ' ')))
      return Plain::kOther;
    f->field[1] = answer;
  }
  if (q + 1 >= n) return Plain::kShort;
  if (b[q] != '\r' || b[q + 1] != '\n' || q <= points || q - points > 4) return Plain::kOther;
  f->field[2] = b.substr(points, q - points);
  int16_t value = 0;
  for (char c : f->field[2]) {
    if (!IsDigit(c)) return Plain::kOther;
    value = static_cast<int16_t>(value * 10 + (c - '0'));
  }
  f->points = value;
  f->length = q + 2 - from;
  return f->length <= kKept ? Plain::kLine : Plain::kOther;
}

LineScan::LineScan(Files& files, Os& os, Report& rep, const char* name, uint64_t set,
                   bool writes_back)
    : files_(files), os_(os), rep_(rep), name_(name), set_(set), writes_back_(writes_back) {}

void LineScan::Run() { Rest(Between{}); }

void LineScan::Rest(const Between& from) {
  Between end;
  Lines(from, UINT64_MAX, &end);
}

bool LineScan::Piece(const Between& from, uint64_t limit, Between* end) {
  return Lines(from, limit, end) && end->at == limit;
}

void LineScan::TakeCounts(const LineScan& piece) {
  records_seen_ = std::max(records_seen_, piece.records_seen_);
  line_ends_.Add(piece.line_ends_);
  if (!refusal.number) refusal = piece.refusal;
}

bool LineScan::Lines(const Between& from, uint64_t limit, Between* st) {
  TextFile in = files_.OpenTextFile(name_, FileMode::kInput);
  RawBytes raw(os_);
  raw.on_read = on_bytes;
  raw.Open(files_.ResolveName(name_), from.at);
  size = raw.size();
  RecordLineOptions options;
  options.keep = kKept;
  options.number_points = writes_back_ ? set_ : 0;
  options.judge_later_points = true;
  RecordLineReader reader(files_, in, options);
  if (from.at > 0) reader.TakeOver(static_cast<off_t>(from.at), from.line, from.records);
  records_seen_ = std::max(records_seen_, from.records);
  RecordLine l, plain;  // plain: a line taken straight from the bytes
  std::vector<uint64_t> stops(kWindow / 64);
  *st = from;
  uint64_t& next_line = st->line;
  uint64_t& after = st->after;
  uint64_t& at = st->at;          // where the next line begins
  uint64_t& taken = st->records;  // the records before it
  bool& open = st->last_line_open;
  for (;;) {
    // The lines in a plain form, as many as there are, then one line by the
    // readers, which also pass over empty lines and find the data's end.
    bool plain_before = false;
    for (;;) {
      const std::string_view b = raw.Get(at, std::min(at + kWindow, limit));
      FindStops(reinterpret_cast<const uint8_t*>(b.data()), b.size(), stops.data());
      size_t from_byte = 0;
      PlainFields f;
      Plain read;
      while ((read = ReadPlain(b, stops.data(), from_byte, &f)) == Plain::kLine) {
        plain.line = next_line;
        plain.begin = static_cast<off_t>(at + from_byte);
        plain.end = plain.begin + static_cast<off_t>(f.length);
        plain.index = ++taken;
        plain.points = f.points;
        for (int i = 0; i < 3; ++i) plain.length[i] = f.field[i].size();
        ScanLine s{plain, b.substr(from_byte, f.length),       true, LineEnd::kCrLf, 0, false,
                   true,  {f.field[0], f.field[1], f.field[2]}};
        Hand(plain, s);
        next_line = plain.line + 1;
        from_byte += f.length;
        plain_before = true;
      }
      at += from_byte;
      after = plain_before ? at : after;
      open = plain_before ? false : open;
      // A line cut by the window's end is looked at again from its start.
      if (read != Plain::kShort || from_byte == 0) break;
    }
    if (at >= limit) {
      files_.CloseAllFiles();
      return true;
    }
    if (plain_before) reader.TakeOver(static_cast<off_t>(at), next_line, taken);
    if (!reader.Next(l)) break;
    if (l.line > next_line) EmptyLines(next_line, l.line - 1, after);
    Look(l, raw);
    next_line = l.line + l.lines;
    after = static_cast<uint64_t>(l.end);
    open = !l.line_end;
    at = static_cast<uint64_t>(reader.next());
    taken = reader.records();
    if (at > limit) {  // the line ran on past the piece's end
      files_.CloseAllFiles();
      return true;
    }
  }
  if (limit != UINT64_MAX) {  // the data ended inside the piece
    files_.CloseAllFiles();
    return false;
  }
  // (an unfinished last record is counted in by where it ends)
  lines = std::max(reader.lines(), next_line - 1);
  last_line_open = open;
  if (lines >= next_line) {
    EmptyLines(next_line, lines, after);
    last_line_open = false;
  }
  records = reader.records();
  data_end = static_cast<uint64_t>(reader.data_end());
  line_ends_.ReportTo(rep_);
  files_.CloseAllFiles();
  all_bytes = on_bytes && raw.ReadRest();
  return false;
}

int LineScan::RunOrReport() {
  return ReadOrReport(files_, rep_, name_, [&] { Run(); });
}

// The line's bytes (held when few, streamed otherwise), then its fields.
void LineScan::Look(RecordLine& l, RawBytes& raw) {
  ScanLine s{l, {}, false, LineEnd::kNone, 0, false, false, {l.field[0], l.field[1], l.field[2]}};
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
  Hand(l, s);
}

// What the line's bytes show, the rule's verdict, and the line handed on.
void LineScan::Hand(const RecordLine& l, ScanLine& s) {
  const LinePlace where{name_, l.line, static_cast<uint64_t>(l.begin)};
  if (s.nuls)
    rep_.Finding(where() + Plural(s.nuls, "NUL byte", "NUL bytes") + ": the readers drop " +
                 (s.nuls == 1 ? "it" : "them"));
  if (s.line_end != LineEnd::kCrLf) line_ends_.Note(s.line_end, where());
  if (s.line_end == LineEnd::kNone) rep_.Finding(where() + "no line end: the data ends here");
  const bool stops = Judge(l);
  s.taken = l.verdict == LineVerdict::kRecord && !stops;
  if (on_line) on_line(s);
}

// The rule's verdict on the line: true when the rotation stops there.
bool LineScan::Judge(const RecordLine& l) {
  const LinePlace where{name_, l.line, static_cast<uint64_t>(l.begin)};
  switch (l.verdict) {
    case LineVerdict::kRefused:
      rep_.Finding(where() + Glyphs(l.what));
      Stop(l, l.what);
      return true;
    case LineVerdict::kUnfinished:
      // Kept as it stands after the set; a set or the old set cannot take it.
      rep_.Finding(where() + Glyphs(l.what));
      if (writes_back_ && records_seen_ >= set_) return false;
      Stop(l, l.what);
      return true;
    case LineVerdict::kRecord:
      break;
  }
  records_seen_ = l.index;
  if (!l.later_points_fault.empty()) rep_.Finding(where() + Glyphs(l.later_points_fault));
  if (!writes_back_) return false;
  // The set's points are written in the number form, the rest's as read.
  const std::string& fault =
      !l.texts_fault.empty() || l.index <= set_ ? l.texts_fault : l.points_fault;
  if (fault.empty()) return false;
  rep_.Finding(where() + Glyphs(fault));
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
