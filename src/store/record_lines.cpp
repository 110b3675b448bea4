#include "store/record_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "base/text.h"

namespace qk {

namespace {

constexpr const char* kFieldNames[3] = {"question", "answer", "points"};
constexpr size_t kExcerpt = 40;
// Fields counted on a line that holds too many, for the words.
constexpr size_t kCountedFields = 1000;

std::string Num(uint64_t n) { return std::to_string(n); }

std::string Fields(uint64_t n) { return Num(n) + (n == 1 ? " field" : " fields"); }

// The names of fields from..to-1, joined: "answer or points", "question and answer".
std::string Names(size_t from, size_t to, const char* last_joint, size_t shift = 0) {
  std::string s;
  for (size_t i = from; i < to; ++i) {
    if (i > from) s += i + 1 == to ? last_joint : ", ";
    s += kFieldNames[i - shift];
  }
  return s;
}

bool HoldsLineEnd(std::string_view v) {
  return std::memchr(v.data(), '\r', v.size()) != nullptr ||
         std::memchr(v.data(), '\n', v.size()) != nullptr;
}

// A points field of one to four digits, as the plain form leaves it (no
// blank, comma or line end in it), is read whole by the number reader, as
// its value: the common case, taken without reading it again.
bool SmallNumber(std::string_view points, int16_t* value) {
  if (points.empty() || points.size() > 4) return false;
  int v = 0;
  for (char c : points) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = static_cast<int16_t>(v);
  return true;
}

void Keep(std::string& head, std::string_view v, size_t keep, bool* cut) {
  head.assign(v.substr(0, keep));
  if (v.size() > keep) *cut = true;
}

// What a value holds, as ReadField notes it of a field it reads.
FieldRead FactsOf(std::string_view v) {
  FieldRead r;
  r.length = v.size();
  if (v.empty()) return r;
  r.first = v.front();
  r.last = v.back();
  r.line_ends = HoldsLineEnd(v);
  r.quotes = v.find('"') != std::string_view::npos;
  r.commas = v.find(',') != std::string_view::npos;
  r.blanks = v.find(' ') != std::string_view::npos;
  return r;
}

}  // namespace

std::string RewriteFault(const RecordLine& l) {
  // A field longer than the reader keeps is written again as it is read,
  // a piece at a time, and is not judged here.
  if (l.verdict != LineVerdict::kRecord || l.cut) return {};
  for (int i = 0; i < 2; ++i)
    if (!RewriteFormReadsBack(l.field[i], "", ""))
      return std::string("the ") + kFieldNames[i] + " " + QuotedExcerpt(l.field[i]) +
             " holds a double quote: written between quotes it would not read back";
  if (!RewriteFormReadsBack("", "", l.field[2]))
    return "points " + QuotedExcerpt(l.field[2]) + ": written bare they would not read back";
  return {};
}

std::string QuotedExcerpt(std::string_view bytes) {
  return '"' + EscapedText(bytes, kExcerpt, false) + '"';
}

RecordLineReader::RecordLineReader(Files& files, TextFile in, RecordLineOptions options)
    : files_(files), in_(in), options_(options) {}

// The lines that blanks from `from` to `to` end: counted, and the start of
// the line they leave off in.
void RecordLineReader::PassBlanks(off_t from, off_t to, off_t* line_start) {
  files_.SkipInputTo(in_, from);
  while (files_.InputPosition(in_) < to) {
    files_.ReadTextLine(in_, 0, &scratch_length_);
    off_t at = files_.InputPosition(in_);
    if (at > to) break;
    ++line_;
    *line_start = at;
  }
  files_.SkipInputTo(in_, to);
}

// Where the line that begins at `from` ends, after its line end.
off_t RecordLineReader::LineEndFrom(off_t from) {
  files_.SkipInputTo(in_, from);
  files_.ReadTextLine(in_, 0, &scratch_length_);
  return files_.InputPosition(in_);
}

// The lines of the file from `from` (a line start) to `to`.
uint64_t RecordLineReader::LinesIn(off_t from, off_t to) {
  uint64_t n = 0;
  files_.SkipInputTo(in_, from);
  while (files_.InputPosition(in_) < to && !files_.EndOfFile(in_)) {
    files_.ReadTextLine(in_, 0, &scratch_length_);
    ++n;
  }
  return n;
}

// True when the byte before `end` is a line end's.
bool RecordLineReader::EndsInLineEnd(off_t end) {
  if (end <= 0) return false;
  files_.SkipInputTo(in_, end - 1);
  std::string_view last = files_.ReadRawInput(in_, 1);
  return last == "\r" || last == "\n";
}

void RecordLineReader::StartAt(off_t offset, uint64_t line) {
  next_ = offset;
  line_ = line;
}

void RecordLineReader::Refuse(RecordLine& l, LineFault fault, std::string what) {
  l.verdict = LineVerdict::kRefused;
  l.fault = fault;
  l.what = std::move(what);
}

// The three fields with ReadField, each saying how it ended.
void RecordLineReader::ReadSlowly(RecordLine& l, off_t* p3, size_t* fields, FieldRead::End* last,
                                  bool* data_ran_out, int* spans, FieldRead reads[3]) {
  *fields = 0;
  *data_ran_out = false;
  *spans = -1;
  for (size_t i = 0; i < 3; ++i) {
    if (i == 2) *p3 = files_.InputPosition(in_);
    FieldRead& read = reads[i];
    try {
      files_.ReadField(in_, l.field[i], options_.keep, &read);
    } catch (const RunError& e) {
      if (e.number != kInputPastEnd) throw;
      *data_ran_out = true;  // only blanks were left where the field would begin
      return;
    }
    ++*fields;
    if (read.length > options_.keep) l.cut = true;
    if (read.line_ends && *spans < 0) *spans = static_cast<int>(i);
    *last = read.end;
    if (read.end == FieldRead::kData) {
      if (i < 2) *data_ran_out = true;
      return;
    }
    if (i < 2 && read.end == FieldRead::kLineEnd) return;
  }
}

bool RecordLineReader::Next(RecordLine& l) {
  if (files_.InputPosition(in_) != next_) files_.SkipInputTo(in_, next_);
  if (files_.EndOfFile(in_)) {
    data_end_ = next_;
    return false;
  }
  off_t begin = next_;
  files_.SkipBlankLines(in_);
  const off_t start = files_.InputPosition(in_);
  if (start > begin) PassBlanks(begin, start, &begin);
  if (files_.EndOfFile(in_)) {
    data_end_ = next_ = start;
    return false;
  }

  l.verdict = LineVerdict::kRecord;
  l.fault = LineFault::kNone;
  l.what.clear();
  l.line = line_;
  l.lines = 1;
  l.begin = begin;
  l.line_end = true;
  l.index = 0;
  l.cut = false;
  l.points = 0;
  l.texts_fault.clear();
  l.points_fault.clear();
  l.later_points_fault.clear();
  for (std::string& f : l.field) f.clear();
  for (uint64_t& n : l.length) n = 0;

  // Most lines stand whole in the read buffer in a plain form.
  off_t p3 = 0, end = 0;
  int spans = -1;  // the first field that holds a line end
  bool whole = false;
  std::string_view plain[3];
  std::string_view plain_points;  // the points as they stand, from the plain form
  if (files_.ReadPlainRecord(in_, plain)) {
    plain_points = plain[2];
    end = files_.InputPosition(in_);
    p3 = start + (plain[2].data() - (plain[0].data() - 1));
    // The plain form's fields all read back as they stand when written again.
    for (int i = 0; i < 3; ++i) {
      Keep(l.field[i], plain[i], options_.keep, &l.cut);
      l.length[i] = plain[i].size();
      if (spans < 0 && i < 2 && HoldsLineEnd(plain[i])) spans = i;
    }
    whole = true;
  } else {
    size_t fields = 0;
    FieldRead::End last = FieldRead::kData;
    bool data_ran_out = false;
    FieldRead reads[3];
    ReadSlowly(l, &p3, &fields, &last, &data_ran_out, &spans, reads);
    for (int i = 0; i < 3; ++i) l.length[i] = reads[i].length;
    end = files_.InputPosition(in_);
    if (data_ran_out) {
      // The data ends inside the record: on the last line, an unfinished
      // record; over more lines, a quoted field that never closed.
      if (spans >= 0) {
        Refuse(l, LineFault::kRunsOn,
               std::string("the ") + kFieldNames[spans] +
                   " field runs on past the line end, to the end of the data");
      } else {
        l.verdict = LineVerdict::kUnfinished;
        l.fault = LineFault::kCutShort;
        l.what = Fields(fields) + " at the end of the data: the record is cut short";
        l.line_end = false;
        l.end = end;
        next_ = end;
        return true;
      }
    } else if (fields < 3) {
      std::string what = Fields(fields) + ", no " + Names(fields, 3, " or ") +
                         ": the next record's " + Names(fields, 3, " and ", fields) +
                         (3 - fields == 1 ? " is" : " are") + " read as the " +
                         Names(fields, 3, " and ");
      if (spans >= 0)
        Refuse(l, LineFault::kRunsOn,
               std::string("the ") + kFieldNames[spans] +
                   " field runs on past the line end, to byte " + Num(static_cast<uint64_t>(end)));
      else
        Refuse(l, LineFault::kTooFewFields, what);
    } else if (last == FieldRead::kComma || last == FieldRead::kNext) {
      // Count what follows on the line, for the words.
      std::string next_field, extra;
      FieldRead read;
      uint64_t n = 3;
      for (FieldRead::End e = last;
           (e == FieldRead::kComma || e == FieldRead::kNext) && n < kCountedFields; ++n) {
        try {
          files_.ReadField(in_, n == 3 ? next_field : extra, n == 3 ? kExcerpt + 1 : 0, &read);
        } catch (const RunError& err) {
          if (err.number != kInputPastEnd) throw;
          break;
        }
        e = read.end;
      }
      if (spans >= 0)
        Refuse(l, LineFault::kRunsOn,
               std::string("the ") + kFieldNames[spans] +
                   " field runs on past the line end, to byte " + Num(static_cast<uint64_t>(end)));
      else
        Refuse(l, LineFault::kTooManyFields,
               (n >= kCountedFields ? "more than " + Num(kCountedFields) : Num(n)) +
                   " fields: the next record would begin with " + QuotedExcerpt(next_field));
    } else {
      whole = true;
      l.line_end = last == FieldRead::kLineEnd;
      l.texts_fault = QuotedFieldFault(kFieldNames[0], reads[0], l.field[0]);
      if (l.texts_fault.empty())
        l.texts_fault = QuotedFieldFault(kFieldNames[1], reads[1], l.field[1]);
      l.points_fault = BareFieldFault(kFieldNames[2], reads[2], l.field[2], false);
    }
  }

  const bool plays = records_ + 1 <= options_.number_points;
  if (whole && (plays || options_.judge_later_points) && !SmallNumber(plain_points, &l.points)) {
    ReadPoints(l, p3, end, plays);
    whole = l.verdict == LineVerdict::kRecord;
  }

  if (whole) {
    l.index = ++records_;
    if (spans >= 0) l.lines = LinesIn(begin, end);
    l.end = end;
    line_ += l.lines;
    next_ = end;
  } else {
    // Reading goes on at the next line.
    l.end = LineEndFrom(begin);
    l.line_end = EndsInLineEnd(l.end);
    line_ += 1;
    next_ = l.end;
  }
  return true;
}

size_t RecordLineReader::NextRun(const std::function<void(const RunRecord&)>& each) {
  if (files_.InputPosition(in_) != next_) files_.SkipInputTo(in_, next_);
  if (run_lines_.empty()) run_lines_.resize(kRunLines);
  size_t lines = 0;
  const std::string_view run = files_.ReadRecordRun(in_, run_lines_.data(), kRunLines, &lines);
  auto view = [&](size_t from, size_t to) { return run.substr(from, to - from); };
  RunRecord r;
  size_t given = 0, begin = 0;
  for (; given < lines; ++given) {
    const RunLine& at = run_lines_[given];
    const std::string_view fields[3] = {view(begin + 1, at.text_end),
                                        view(at.answer, at.answer_end),
                                        view(at.points, at.points_end)};
    // Points that only the number reader judges are left to Next.
    const bool plays = records_ + 1 <= options_.number_points;
    r.points = 0;
    if ((plays || options_.judge_later_points) && !SmallNumber(fields[2], &r.points)) break;
    r.cut = false;
    for (int i = 0; i < 3; ++i) {
      r.length[i] = fields[i].size();
      r.field[i] = fields[i].substr(0, options_.keep);
      r.cut = r.cut || fields[i].size() > options_.keep;
    }
    r.line = line_++;
    r.begin = next_;
    next_ += static_cast<off_t>(at.end - begin);
    r.end = next_;
    r.index = ++records_;
    begin = at.end;
    each(r);
  }
  if (given < lines) files_.SkipInputTo(in_, next_);
  return given;
}

void ToRecordLine(const RunRecord& r, RecordLine& l) {
  // Member by member, so that the texts' room is used again.
  l.verdict = LineVerdict::kRecord;
  l.fault = LineFault::kNone;
  l.what.clear();
  l.lines = 1;
  l.line_end = true;
  l.texts_fault.clear();
  l.points_fault.clear();
  l.later_points_fault.clear();
  l.line = r.line;
  l.begin = r.begin;
  l.end = r.end;
  l.index = r.index;
  for (int i = 0; i < 3; ++i) {
    l.field[i].assign(r.field[i]);
    l.length[i] = r.length[i];
  }
  l.cut = r.cut;
  l.points = r.points;
}

// The points as the number reader takes them: a fault refuses the line
// when the record plays, and is noted otherwise.
void RecordLineReader::ReadPoints(RecordLine& l, off_t p3, off_t end, bool plays) {
  files_.SkipInputTo(in_, p3);
  LineFault fault = LineFault::kNone;
  std::string what;
  try {
    l.points = files_.ReadIntegerField(in_);
    if (files_.InputPosition(in_) != end) {
      fault = LineFault::kPointsLeftOver;
      what = "points " + QuotedExcerpt(l.field[2]) + " read as " + std::to_string(l.points) +
             " by the number reader: the rest is left for the next record";
    }
  } catch (const RunError& e) {
    if (e.number != kOverflow) throw;
    fault = LineFault::kPointsOverflow;
    what = "points " + QuotedExcerpt(l.field[2]) + " outside -32768 to 32767: error " +
           Num(kOverflow) + " (" + ErrorName(kOverflow) + ") when read";
  }
  if (fault == LineFault::kNone) return;
  if (plays) {
    Refuse(l, fault, std::move(what));
  } else {
    l.later_points_fault = std::move(what);
  }
}

std::string QuotedFieldFault(const char* name, const FieldRead& read, std::string_view head) {
  if (!read.quotes) return {};
  return std::string("the ") + name + " " + QuotedExcerpt(head) +
         " holds a double quote: written between double quotes, it would end there";
}

std::string BareFieldFault(const char* name, const FieldRead& read, std::string_view head,
                           bool number_reader) {
  std::string shown = std::string("the ") + name + " " + QuotedExcerpt(head);
  if (read.commas || read.line_ends)
    return shown +
           " hold a comma or a line end: written bare, they would not read back as one "
           "field";
  if (read.length > 0 &&
      (read.first == ' ' || read.first == '\t' || read.first == '"' || read.last == ' '))
    return shown +
           " begin or end with a blank, a tab or a double quote: written bare, they "
           "would not read back as they are";
  if (number_reader && read.blanks)
    return shown + " hold a blank: the number reader would stop there";
  return {};
}

bool RewriteFormReadsBack(std::string_view text, std::string_view answer, std::string_view points) {
  // A quoted value ends at the next double quote; the data at 0x1A; NUL
  // bytes are dropped; for the rest, as the fields' readers note it.
  const std::string_view stops("\x1A\0", 2);
  for (std::string_view v : {text, answer, points})
    if (v.find_first_of(stops) != std::string_view::npos) return false;
  return QuotedFieldFault(kFieldNames[0], FactsOf(text), {}).empty() &&
         QuotedFieldFault(kFieldNames[1], FactsOf(answer), {}).empty() &&
         BareFieldFault(kFieldNames[2], FactsOf(points), {}, true).empty();
}

}  // namespace qk
