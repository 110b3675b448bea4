#include "check/check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "files/files.h"
#include "files/os.h"
#include "program/config_file.h"
#include "program/data_files.h"
#include "program/places.h"
#include "program/program.h"
#include "rotation/rotation.h"
#include "rotation/round_files.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

namespace {

constexpr size_t kShownBytes = 40;

// ---------------------------------------------------------------------------
// Texts of the report

// A CP437 text as UTF-8 for the terminal, control bytes written as escapes,
// cut after a few dozen bytes.
std::string Shown(std::string_view bytes, size_t max = kShownBytes) {
  std::string out;
  size_t n = std::min(bytes.size(), max);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      AppendGlyphUtf8(out, c);
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

// The file offset of the next byte the readers take.
uint64_t Pos(Files& files, TextFile f) { return static_cast<uint64_t>(files.InputPosition(f)); }

std::string Quoted(std::string_view bytes) {
  std::string out(1, '"');
  out += Shown(bytes);
  out.push_back('"');
  return out;
}

std::string Num(uint64_t n) { return std::to_string(n); }

// A real value as the program's own number form shows it, without the sign
// blank and the trailing blank.
std::string Real(double v) {
  std::string s = ConsoleNumberForm(v);
  size_t a = s.find_first_not_of(' ');
  size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? "0" : s.substr(a, b - a + 1);
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return Num(n) + " " + (n == 1 ? one : many);
}

std::string ErrorText(int number) {
  return "error " + Num(number) + " (" + ErrorName(number) + ")";
}

// Where a rotation would stop: the error number and the report line.
struct Stop {
  int number = 0;
  int place = 0;
};

class Report {
 public:
  Report(std::ostream& out, bool quiet) : out_(out), quiet_(quiet) {}
  void Finding(const std::string& text) {
    ++findings_;
    if (!quiet_) out_ << text << '\n';
  }
  void Info(const std::string& text) {
    if (!quiet_) out_ << text << '\n';
  }
  void Summary(const std::string& text) { out_ << text << '\n'; }
  void Unreadable(const std::string& name, int number) {
    unreadable_ = true;
    Finding(name + ": cannot be read: " + ErrorText(number));
  }
  uint64_t findings() const { return findings_; }
  bool unreadable() const { return unreadable_; }

 private:
  std::ostream& out_;
  bool quiet_;
  uint64_t findings_ = 0;
  bool unreadable_ = false;
};

// ---------------------------------------------------------------------------
// The raw bytes of a file, for what the readers do not hand back: the line
// end that closed a line, and NUL bytes. Read in order; bytes before the
// line being looked at are let go.

class RawBytes {
 public:
  explicit RawBytes(Os& os) : os_(os) {}
  ~RawBytes() {
    if (fd_ >= 0) os_.Close(fd_);
  }
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;

  void Open(const std::string& path) {
    fd_ = os_.Open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd_ < 0) throw RunError(kFileNotFound);
    FileStat st{};
    if (os_.Fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  uint64_t size() const { return size_; }

  // Bytes [from, to) of the file; from never goes back.
  std::string_view Get(uint64_t from, uint64_t to) {
    if (from - base_ > (1u << 20)) {
      size_t drop = static_cast<size_t>(std::min<uint64_t>(from - base_, buf_.size()));
      buf_.erase(0, drop);
      base_ += drop;
    }
    while (base_ + buf_.size() < to) {
      char chunk[1 << 16];
      long n = os_.Read(fd_, chunk, sizeof chunk);
      if (n <= 0) break;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    uint64_t end = std::min<uint64_t>(to, base_ + buf_.size());
    if (from >= end) return {};
    return std::string_view(buf_).substr(static_cast<size_t>(from - base_),
                                         static_cast<size_t>(end - from));
  }

 private:
  Os& os_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string buf_;
  uint64_t base_ = 0;
};

// ---------------------------------------------------------------------------
// One file of records, as the rotation reads it and line by line.

enum class Kind { kText, kInteger };

struct RecordRule {
  const char* name;
  std::vector<const char*> fields;  // the names of the fields of a record
  std::vector<Kind> first;          // how the first first_count records are read
  uint64_t first_count = 0;
  std::vector<Kind> rest;          // how the records after them are read
  bool rest_to_end = true;         // records after the first ones, while data is left
  std::vector<Kind> look;          // how a line is read on its own for its number field
  bool keeps_unfinished = false;   // a cut-short last record after the first ones
  bool skips_blank_lines = false;  // an empty line where a record would begin is passed over
  // The line holds its fields in the form its writer gives them.
  std::function<bool(std::string_view line, const std::vector<std::string>& f, int value)> form;
  const char* form_name;
};

// Blanks, tabs and NUL bytes only: the bytes the rotation passes over where a
// record would begin.
bool IsBlank(std::string_view content) {
  for (char c : content)
    if (c != ' ' && c != '\t' && c != '\0') return false;
  return true;
}

// The records in the order a rotation reads them, one after another.
class Chain {
 public:
  Chain(Files& files, TextFile f, const RecordRule& rule) : files_(files), f_(f), rule_(rule) {}
  bool done() const { return done_; }
  uint64_t next() const { return next_; }
  uint64_t count() const { return count_; }
  int error() const { return error_; }
  uint64_t start() const { return start_; }
  uint64_t start_line() const { return start_line_; }

  // Reads the next record, begun on line `line`.
  void Advance(uint64_t line) {
    if (done_) return;
    bool first = count_ < rule_.first_count;
    if (!first && !rule_.rest_to_end) {
      done_ = true;
      return;
    }
    const std::vector<Kind>& kinds = first ? rule_.first : rule_.rest;
    if (moved_) files_.SkipInputTo(f_, static_cast<off_t>(next_));
    moved_ = false;
    if (rule_.skips_blank_lines) files_.SkipBlankLines(f_);
    if (!first && files_.EndOfFile(f_)) {
      done_ = true;
      return;
    }
    start_ = Pos(files_, f_);
    start_line_ = line;
    size_t field = 0;
    try {
      for (; field < kinds.size(); ++field) {
        if (kinds[field] == Kind::kText) {
          files_.ReadField(f_, scratch_);
        } else {
          files_.ReadIntegerField(f_);
        }
      }
    } catch (const RunError& e) {
      done_ = true;
      next_ = UINT64_MAX;
      // After the first records, a last record that the data ends inside is
      // kept as its bytes stand; elsewhere the read fails.
      if (!(e.number == kInputPastEnd && !first && field > 0 && rule_.keeps_unfinished))
        error_ = e.number;
      return;
    }
    ++count_;
    next_ = Pos(files_, f_);
  }
  // The record that begins here was read by the line's own look, with the
  // same readers: it ends at `end`.
  void Skip(uint64_t line, uint64_t end) {
    start_ = next_;
    start_line_ = line;
    next_ = end;  // the file is put there when a record is next read
    moved_ = true;
    ++count_;
  }
  // An empty line stands where the next record would begin: the rotation
  // passes over it.
  void PassBlank(uint64_t end) {
    next_ = end;
    moved_ = true;
  }
  bool FirstPhase() const { return count_ < rule_.first_count; }
  // A rule that reads only the first records is done after them.
  void EndOfRule() {
    if (!FirstPhase() && !rule_.rest_to_end) done_ = true;
  }

 private:
  Files& files_;
  TextFile f_;
  const RecordRule& rule_;
  bool done_ = false;
  bool moved_ = false;
  uint64_t next_ = 0;
  uint64_t count_ = 0;
  int error_ = 0;
  uint64_t start_ = 0;
  uint64_t start_line_ = 0;
  std::string scratch_;
};

enum class LineEnd { kCrLf, kLf, kCr, kNone };

// What the readers make of one line read on its own from its first byte.
struct LineLook {
  uint64_t number = 0, start = 0, end = 0;
  std::string_view content;  // the raw bytes without the line end
  LineEnd line_end = LineEnd::kNone;
  size_t nuls = 0;
  uint64_t fields = 0;  // fields that begin on the line
  bool runs_on = false;
  uint64_t runs_to = 0;
  bool data_ended = false;
  std::vector<std::string> f;  // the first fields, one more than a record has
  // The record read with the number reader where the rule has one.
  bool number_whole = true;
  int number_error = 0;
  int value = 0;
};

class FileScan {
 public:
  FileScan(Files& files, Os& os, Report& rep, const RecordRule& rule)
      : files_(files), os_(os), rep_(rep), rule_(rule) {}

  // On each line that is one whole record read as such.
  std::function<void(const LineLook&, uint64_t index)> on_record;
  // On each line whose fields make one record, whatever its form.
  std::function<void(const LineLook&)> on_fields;
  // On every line, with its verdict.
  std::function<void(const LineLook&, bool record, uint64_t index)> on_line;

  uint64_t lines = 0;
  uint64_t data_end = 0;
  uint64_t size = 0;
  uint64_t records = 0;
  int chain_error = 0;
  uint64_t chain_error_line = 0;
  bool last_line_open = false;  // the data ends inside the last line

  // Raises the RunError of an opening or read that fails.
  void Run() {
    // One file for the lines and the look at each line's fields, one for
    // the records in the rotation's order.
    TextFile by_line = files_.OpenTextFile(rule_.name, FileMode::kInput);
    std::string path = files_.ResolveName(rule_.name);
    TextFile look = by_line;
    TextFile in_order = files_.OpenTextFile(rule_.name, FileMode::kInput);
    RawBytes raw(os_);
    raw.Open(path);
    size = raw.size();
    Chain chain(files_, in_order, rule_);
    std::string line_text;
    const size_t width = rule_.fields.size();
    LineLook l;
    l.f.resize(width + 1);
    uint64_t at = 0;
    for (;;) {
      files_.SkipInputTo(by_line, static_cast<off_t>(at));
      if (files_.EndOfFile(by_line)) break;
      chain.EndOfRule();
      l.number = ++lines;
      l.start = at;
      line_text = files_.ReadTextLine(by_line);
      l.end = at = Pos(files_, by_line);
      if (chain.done() && l.start >= chain.next()) continue;  // not read by a rotation
      std::string_view bytes = raw.Get(l.start, l.end);
      Classify(l, bytes);
      Look(l, look);
      bool aligned = !chain.done() && chain.next() == l.start;
      if (aligned && rule_.skips_blank_lines && IsBlank(l.content)) {
        rep_.Finding(Where(l) + "an empty line: a rotation passes over it");
        chain.PassBlank(l.end);
        last_line_open = l.line_end == LineEnd::kNone;
        if (on_line) on_line(l, false, 0);
        continue;
      }
      bool record = Judge(l);
      uint64_t index = 0;
      if (record && aligned) {
        chain.Skip(l.number, l.end);
        index = chain.count();
        if (on_record) on_record(l, index);
      } else {
        if (record) {
          rep_.Finding(Where(l) + "read as part of the record that begins in line " +
                       Num(chain.start_line()) + " (byte " + Num(chain.start()) + ")");
          record = false;
        }
        while (!chain.done() && chain.next() < l.end) {
          chain.Advance(l.number);
          if (chain.error() && !chain_error_line) chain_error_line = l.number;
        }
      }
      last_line_open = l.line_end == LineEnd::kNone;
      if (on_line) on_line(l, record, index);
    }
    data_end = Pos(files_, by_line);
    while (!chain.done()) chain.Advance(lines + 1);
    records = chain.count();
    chain_error = chain.error();
    files_.CloseAllFiles();
  }

  std::string Where(const LineLook& l) const {
    return std::string(rule_.name) + ":" + Num(l.number) + " (byte " + Num(l.start) + "): ";
  }

 private:
  void Classify(LineLook& l, std::string_view bytes) {
    size_t n = bytes.size();
    if (n >= 2 && bytes[n - 2] == '\r' && bytes[n - 1] == '\n') {
      l.line_end = LineEnd::kCrLf;
      n -= 2;
    } else if (n >= 1 && bytes[n - 1] == '\n') {
      l.line_end = LineEnd::kLf;
      n -= 1;
    } else if (n >= 1 && bytes[n - 1] == '\r') {
      l.line_end = LineEnd::kCr;
      n -= 1;
    } else {
      l.line_end = LineEnd::kNone;
    }
    l.content = bytes.substr(0, n);
    l.nuls = static_cast<size_t>(std::count(l.content.begin(), l.content.end(), '\0'));
  }

  // The fields that begin on the line, read from its first byte.
  void Look(LineLook& l, TextFile look) {
    files_.SkipInputTo(look, static_cast<off_t>(l.start));
    const size_t width = rule_.fields.size();
    l.fields = 0;
    l.runs_on = false;
    l.runs_to = 0;
    l.data_ended = false;
    for (auto& s : l.f) s.clear();
    uint64_t at = l.start;
    try {
      while (!files_.EndOfFile(look)) {
        if (l.fields < width) field_starts_[l.fields] = at;
        files_.ReadField(look, l.fields <= width ? l.f[l.fields] : extra_);
        ++l.fields;
        at = Pos(files_, look);
        if (at >= l.end) break;
      }
    } catch (const RunError& e) {
      if (e.number != kInputPastEnd) throw;
      at = Pos(files_, look);  // blanks alone before the end of the data: no field
    }
    l.runs_on = at > l.end;
    l.runs_to = at;
    l.data_ended = files_.EndOfFile(look);
    l.number_whole = true;
    l.number_error = 0;
    l.value = 0;
    const std::vector<Kind>& kinds = rule_.look;
    if (l.fields != width || l.runs_on ||
        std::find(kinds.begin(), kinds.end(), Kind::kInteger) == kinds.end())
      return;
    // The fields before the number read as they did above; the number
    // reader starts where its field begins.
    size_t first_number =
        static_cast<size_t>(std::find(kinds.begin(), kinds.end(), Kind::kInteger) - kinds.begin());
    files_.SkipInputTo(look, static_cast<off_t>(field_starts_[first_number]));
    try {
      for (size_t i = first_number; i < kinds.size(); ++i) {
        Kind k = kinds[i];
        if (files_.EndOfFile(look)) {
          l.number_whole = false;
          return;
        }
        if (k == Kind::kText) {
          files_.ReadField(look, extra_);
        } else {
          l.value = files_.ReadIntegerField(look);
        }
      }
    } catch (const RunError& e) {
      l.number_error = e.number;
      l.number_whole = false;
      return;
    }
    l.number_whole = Pos(files_, look) == l.end;
  }

  // Reports what is wrong with the line; true when it is one whole record
  // in its writer's form.
  bool Judge(const LineLook& l) {
    const size_t width = rule_.fields.size();
    bool ok = true;
    if (l.nuls) {
      rep_.Finding(Where(l) + Plural(l.nuls, "NUL byte", "NUL bytes") + ": the readers drop " +
                   (l.nuls == 1 ? "it" : "them"));
      ok = false;
    }
    switch (l.line_end) {
      case LineEnd::kCrLf:
        break;
      case LineEnd::kLf:
        rep_.Finding(Where(l) + "LF line end (not CR LF)");
        ok = false;
        break;
      case LineEnd::kCr:
        rep_.Finding(Where(l) + "lone CR line end (not CR LF)");
        ok = false;
        break;
      case LineEnd::kNone:
        rep_.Finding(Where(l) + "no line end: the data ends here");
        ok = false;
        break;
    }
    if (l.runs_on) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(l.fields, width + 1)) - 1;
      const char* name = k < width ? rule_.fields[k] : "next field";
      rep_.Finding(Where(l) + "the " + name + " field runs on past the line end, to byte " +
                   Num(l.runs_to));
      return false;
    }
    if (l.fields < width && l.data_ended) {
      rep_.Finding(Where(l) + Plural(l.fields, "field", "fields") +
                   " at the end of the data: the record is cut short");
      return false;
    }
    if (l.fields < width) {
      std::string missing, taken;
      for (size_t i = l.fields; i < width; ++i) {
        missing +=
            (i > l.fields ? (i + 1 == width ? " or " : ", ") : "") + std::string(rule_.fields[i]);
        taken += (i > l.fields ? (i + 1 == width ? " and " : ", ") : "") +
                 std::string(rule_.fields[i - l.fields]);
      }
      size_t m = width - l.fields;
      rep_.Finding(Where(l) + Plural(l.fields, "field", "fields") + ", no " + missing +
                   ": the next record's " + taken + (m == 1 ? " is" : " are") + " read as the " +
                   Joined(l.fields, width));
      return false;
    }
    if (l.fields > width) {
      rep_.Finding(Where(l) + Num(l.fields) + " fields: the next record would begin with " +
                   Quoted(l.f[width]));
      return false;
    }
    if (l.number_error) {
      rep_.Finding(Where(l) + NumberField() + " " + Quoted(NumberText(l)) +
                   " outside -32768 to 32767: " + ErrorText(l.number_error) + " when read");
      return false;
    }
    if (!l.number_whole) {
      rep_.Finding(Where(l) + NumberField() + " " + Quoted(NumberText(l)) + " read as " +
                   std::to_string(l.value) +
                   " by the number reader: the rest is left for the next record");
      return false;
    }
    if (on_fields) on_fields(l);
    if (!rule_.form(l.content, l.f, l.value)) {
      if (!l.nuls) {
        std::string read;
        for (size_t i = 0; i < width; ++i) read += (i ? ", " : "") + Quoted(l.f[i]);
        rep_.Finding(Where(l) + "not in " + rule_.form_name + ": read as " + read);
      }
      return false;
    }
    return ok;
  }

  std::string Joined(size_t from, size_t to) const {
    std::string s;
    for (size_t i = from; i < to; ++i)
      s += (i > from ? (i + 1 == to ? " and " : ", ") : "") + std::string(rule_.fields[i]);
    return s;
  }
  std::string NumberField() const {
    const std::vector<Kind>& kinds = rule_.look;
    for (size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i] == Kind::kInteger) return rule_.fields[i];
    return "number";
  }
  std::string NumberText(const LineLook& l) const {
    const std::vector<Kind>& kinds = rule_.look;
    for (size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i] == Kind::kInteger) return l.f[i];
    return {};
  }

  Files& files_;
  Os& os_;
  Report& rep_;
  const RecordRule& rule_;
  std::string extra_;
  uint64_t field_starts_[8] = {};
};

// ---------------------------------------------------------------------------
// The question database

uint64_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

// The questions that the archive holds: each archive line is the question,
// a comma, the answer, a comma and the points, without quotes; the question
// is what stands before the last two commas.
std::vector<uint64_t> ArchiveQuestions(Files& files) {
  std::vector<uint64_t> hashes;
  TextFile f = files.OpenTextFile(kArchiveFile, FileMode::kInput);
  while (!files.EndOfFile(f)) {
    std::string line = files.ReadTextLine(f);
    size_t last = line.rfind(',');
    if (last == std::string::npos || last == 0) continue;
    size_t before = line.rfind(',', last - 1);
    if (before == std::string::npos) continue;
    hashes.push_back(HashOf(std::string_view(line).substr(0, before)));
  }
  files.CloseAllFiles();
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

bool InWriterForm(std::string_view line, const std::vector<std::string>& f) {
  // The rotation's rewrite, the add dialog's (a blank before the points) or
  // the import's (the answer bare): only the form that the bytes after the
  // question can begin is compared.
  size_t after = f[0].size() + 3;  // the quotes and the comma
  if (line.size() <= after) return false;
  bool quoted = line[after] == '"';
  size_t points_at = after + f[1].size() + (quoted ? 3 : 1);
  if (quoted && points_at < line.size() && line[points_at] == ' ')
    return IsRecordLine(line, f[0], f[1], " " + f[2], true);
  return IsRecordLine(line, f[0], f[1], f[2], quoted);
}

struct DatabaseResult {
  uint64_t records = 0;
  int error = 0;  // the rotation's read would fail with this number
  bool read = false;
};

void CheckRecordLimits(Report& rep, const FileScan& scan, const LineLook& l) {
  const std::string& text = l.f[0];
  const std::string& answer = l.f[1];
  auto where = [&] { return scan.Where(l); };
  if (text.empty() || text.back() != kLineBreakMarker) {
    rep.Finding(where() + "the question does not end with a line-break marker (0xF0)");
  } else {
    size_t length = text.size() - 1;
    if (length < kMinQuestion || length > kMaxQuestion)
      rep.Finding(where() + "question of " + Num(length) + " characters: outside " +
                  Num(kMinQuestion) + " to " + Num(kMaxQuestion));
    size_t from = 0, piece = 1;
    for (;;) {
      size_t mark = text.find(kLineBreakMarker, from);
      if (mark == std::string::npos) break;
      if (mark - from > kDisplayLine)
        rep.Finding(where() + "display line " + Num(piece) + " of " + Num(mark - from) +
                    " characters: over " + Num(kDisplayLine));
      from = mark + 1;
      ++piece;
    }
  }
  if (answer.size() > kMaxAnswer)
    rep.Finding(where() + "answer of " + Num(answer.size()) + " characters: over " +
                Num(kMaxAnswer));
  // The value the number reader gives a whole points field is the import's
  // rounding of the same text.
  if (!IsPointsValue(l.value))
    rep.Finding(where() + "points " + Quoted(l.f[2]) + ": not 5, 10 or 15");
}

DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks) {
  DatabaseResult result;
  std::vector<uint64_t> archive;
  try {
    archive = ArchiveQuestions(files);
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    if (e.number != kFileNotFound) rep.Unreadable(kArchiveFile, e.number);
  }
  RecordRule rule;
  rule.name = kDatabaseFile;
  rule.fields = {"question", "answer", "points"};
  rule.first = {Kind::kText, Kind::kText, Kind::kInteger};
  rule.first_count = static_cast<uint64_t>(std::max(set_size, 0));
  rule.rest = {Kind::kText, Kind::kText, Kind::kText};
  rule.look = rule.first;  // a record may be taken into a set on another night
  rule.keeps_unfinished = true;
  rule.skips_blank_lines = true;
  rule.form = [](std::string_view line, const std::vector<std::string>& f, int) {
    return InWriterForm(line, f);
  };
  rule.form_name = "a writer's form";

  FileScan scan(files, os, rep, rule);
  std::vector<uint64_t> seen;  // the hash of each record's question, in order
  scan.on_fields = [&](const LineLook& l) { CheckRecordLimits(rep, scan, l); };
  scan.on_record = [&](const LineLook& l, uint64_t) {
    uint64_t h = HashOf(l.f[0]);
    seen.push_back(h);
    if (std::binary_search(archive.begin(), archive.end(), h))
      rep.Finding(scan.Where(l) + "played before: " + kArchiveFile + " holds this question");
  };
  std::vector<bool> record_lines;  // by line: one whole record
  scan.on_line = [&](const LineLook& l, bool record, uint64_t index) {
    record_lines.push_back(record);
    if (!hooks.on_database_line) return;
    DatabaseLine d;
    d.line = l.number;
    d.offset = l.start;
    d.record = record;
    d.index = index;
    if (record) {
      d.text = l.f[0];
      d.answer = l.f[1];
      d.points = l.f[2];
    }
    hooks.on_database_line(d);
  };
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
    result.error = e.number;
    return result;
  }
  result.read = true;
  result.records = scan.records;
  result.error = scan.chain_error;

  if (scan.size > scan.data_end) {
    uint64_t after = scan.size - scan.data_end - 1;
    std::string where = std::string(kDatabaseFile) + ":" +
                        Num(scan.lines + (scan.last_line_open ? 0 : 1)) + " (byte " +
                        Num(scan.data_end) + "): ";
    // An editor's end: the byte and only padding after it, which the next
    // save writes over and a rotation does not carry.
    bool padding = false;
    if (after > 0 && scan.size - scan.data_end <= 256) {
      RawBytes raw(os);
      raw.Open(files.ResolveName(kDatabaseFile));
      padding = IsEndOfDataPadding(raw.Get(scan.data_end, scan.size));
    }
    if (after > 0 && !padding) {
      rep.Finding(where + "an end-of-data byte (0x1A) before the end: the readers stop here, " +
                  Plural(after, "byte follows", "bytes follow") + " it");
    } else if (after > 0) {
      rep.Info(where + "an end-of-data byte (0x1A) and " +
               Plural(after, "byte of padding", "bytes of padding") + " end the file");
    } else {
      rep.Info(where + "an end-of-data byte (0x1A) ends the file");
    }
  }

  // The same question twice: the hashes that stand more than once, then
  // one more look for the lines that hold them, where the texts are compared.
  std::sort(seen.begin(), seen.end());
  std::vector<uint64_t> twice;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i] == seen[i - 1] && (twice.empty() || twice.back() != seen[i]))
      twice.push_back(seen[i]);
  seen = std::vector<uint64_t>();
  if (!twice.empty()) {
    // The record lines again: the question of each, where its hash is one
    // of those.
    std::unordered_map<std::string, uint64_t> first;  // question, the line it stands on first
    try {
      TextFile f = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
      std::string question;
      uint64_t at = 0;
      for (uint64_t line = 1; line <= record_lines.size(); ++line) {
        files.SkipInputTo(f, static_cast<off_t>(at));
        if (files.EndOfFile(f)) break;
        uint64_t start = at;
        files.ReadTextLine(f);
        at = Pos(files, f);
        if (!record_lines[line - 1]) continue;
        files.SkipInputTo(f, static_cast<off_t>(start));
        files.ReadField(f, question);
        if (!std::binary_search(twice.begin(), twice.end(), HashOf(question))) continue;
        auto [it, is_first] = first.try_emplace(question, line);
        if (!is_first)
          rep.Finding(std::string(kDatabaseFile) + ":" + Num(line) + " (byte " + Num(start) +
                      "): the same question as line " + Num(it->second));
      }
      files.CloseAllFiles();
    } catch (const RunError& e) {
      files.CloseAllQuietly();
      rep.Unreadable(kDatabaseFile, e.number);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The round files

struct RoundResult {
  uint64_t records = 0;
  uint64_t lines = 0;
  int error = 0;
  bool read = false;
};

RoundResult CheckQuestionSet(Files& files, Os& os, Report& rep, int set_size) {
  RoundResult r;
  RecordRule rule;
  rule.name = kQuestionSetFile;
  rule.skips_blank_lines = true;
  rule.fields = {"question", "answer", "points"};
  rule.rest = {Kind::kText, Kind::kText, Kind::kText};
  rule.look = {Kind::kText, Kind::kText, Kind::kInteger};
  rule.form = [](std::string_view line, const std::vector<std::string>& f, int) {
    QuestionRecord q;
    q.text = f[0];
    q.answer = f[1];
    double v = TextToNumber(f[2]);
    if (!FitsInt16(v)) return false;
    q.points = RoundToInt16(v);
    return line == QuestionSetLine(q);
  };
  rule.form_name = "the question set's form";
  FileScan scan(files, os, rep, rule);
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kQuestionSetFile, e.number);
    r.error = e.number;
    return r;
  }
  r.read = true;
  r.records = scan.records;
  r.lines = scan.lines;
  r.error = scan.chain_error;
  if (r.error)
    rep.Finding(std::string(kQuestionSetFile) + ": the rotation's read stops at line " +
                Num(scan.chain_error_line) + " with " + ErrorText(r.error));
  if (set_size >= 0 && r.records != static_cast<uint64_t>(set_size))
    rep.Finding(std::string(kQuestionSetFile) + ": " + Plural(r.records, "question", "questions") +
                ", the set size is " + Num(static_cast<uint64_t>(set_size)));
  return r;
}

struct ScoreResult {
  int error = 0;
  uint64_t finished = 0;
  bool read = false;
};

ScoreResult CheckScoreFile(Files& files, Os& os, Report& rep, int slots, double set_value) {
  ScoreResult r;
  RecordRule rule;
  rule.name = kScoreFile;
  rule.fields = {"name", "second field", "third field", "answered count", "date"};
  rule.first = {Kind::kText, Kind::kText, Kind::kText, Kind::kInteger, Kind::kText};
  rule.first_count = static_cast<uint64_t>(std::max(slots, 0));
  rule.rest_to_end = false;
  rule.look = rule.first;
  rule.form = [](std::string_view, const std::vector<std::string>&, int) { return true; };
  rule.form_name = "a player slot's form";
  FileScan scan(files, os, rep, rule);
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kScoreFile, e.number);
    r.error = e.number;
    return r;
  }
  // The count the rotation makes, by its own reader of a slot.
  r.finished = 0;
  try {
    TextFile f = files.OpenTextFile(kScoreFile, FileMode::kInput);
    for (int slot = 1; slot <= slots; ++slot)
      if (ReadPlayerSlot(files, f) == set_value) ++r.finished;
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    r.error = e.number;
  }
  r.read = true;
  if (r.error)
    rep.Finding(std::string(kScoreFile) + ": the event's count of finished slots stops at line " +
                Num(scan.chain_error_line ? scan.chain_error_line : scan.lines + 1) + " with " +
                ErrorText(r.error));
  uint64_t want = static_cast<uint64_t>(std::max(slots, 0));
  if (scan.lines != want)
    rep.Finding(
        std::string(kScoreFile) + ": " + Plural(scan.lines, "line", "lines") +
        ", the slot count is " + Num(want) +
        (scan.lines > want ? ": the lines after it are not read, and a rotation drops them" : ""));
  return r;
}

void CheckAnswerFile(Files& files, Os& os, Report& rep) {
  std::string path;
  try {
    path = files.ResolveName(kAnswerFile);
  } catch (const RunError&) {
    return;
  }
  FileStat st{};
  if (os.Stat(path, &st) != 0) return;  // made by the first rotation
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size % kAnswerRecordLength != 0)
    rep.Finding(std::string(kAnswerFile) + ": " + Num(size) + " bytes, not a multiple of " +
                Num(kAnswerRecordLength));
}

}  // namespace

// ---------------------------------------------------------------------------

int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks) {
  Report rep(out, options.quiet);
  std::optional<Stop> stop;
  bool changes_nothing = false;
  const std::string& cfg_name = options.config;

  // The configuration, as start-up takes it.
  ConfigFileLines cfg;
  bool cfg_read = false;
  try {
    cfg = ReadConfigLines(files, cfg_name);
    cfg_read = true;
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(cfg_name, e.number);
    stop = Stop{e.number, place::kStartup};
  }
  auto line_of = [&](int n) -> std::string {
    return n <= static_cast<int>(cfg.lines.size()) ? cfg.lines[static_cast<size_t>(n - 1)] : "";
  };
  int set_size = 0, slots = 0;
  double set_value = 0, min_finishers = 0;
  bool set_fits = true, slots_fit = true;
  if (cfg_read) {
    for (size_t i = 0; i < cfg.raw_numbers.size(); ++i) {
      if (i > 0 && cfg.raw_numbers[i] - cfg.raw_numbers[i - 1] > 1) {
        int from = cfg.raw_numbers[i - 1] + 1, to = cfg.raw_numbers[i] - 1;
        rep.Info(cfg_name + ": " +
                 (from == to ? "raw line " + Num(static_cast<uint64_t>(from)) + " is"
                             : "raw lines " + Num(static_cast<uint64_t>(from)) + " and " +
                                   Num(static_cast<uint64_t>(to)) + " are") +
                 " not stored: GTUSER.BBS stands in the file");
      }
    }
    auto describe = [&](int n, const std::string& what) {
      std::string head = cfg_name + ": line " + Num(static_cast<uint64_t>(n));
      if (n > static_cast<int>(cfg.lines.size())) {
        rep.Info(head + ": not in the file, read as empty: " + what);
      } else {
        rep.Info(head + " (raw line " +
                 Num(static_cast<uint64_t>(cfg.raw_numbers[static_cast<size_t>(n - 1)])) + ") " +
                 Quoted(cfg.lines[static_cast<size_t>(n - 1)]) + ": " + what);
      }
    };
    set_value = TextToNumber(line_of(kSetSizeLine));
    min_finishers = TextToNumber(line_of(kMinFinishersLine));
    double slot_value = TextToNumber(line_of(kSlotCountLine));
    slots_fit = FitsInt16(slot_value);
    set_fits = FitsInt16(set_value);
    if (slots_fit) slots = ConfigCount(line_of(kSlotCountLine));
    if (set_fits) set_size = ConfigCount(line_of(kSetSizeLine));
    auto rounded = [](double v, int n) {
      return v == n ? Real(v) : std::to_string(n) + ", rounded from " + Real(v);
    };
    describe(kSlotCountLine, slots_fit ? "slot count " + rounded(slot_value, slots)
                                       : "slot count " + Real(slot_value));
    describe(kSetSizeLine,
             set_fits ? "set size " + rounded(set_value, set_size) : "set size " + Real(set_value));
    describe(kMinFinishersLine, "minimum finishers " + Real(min_finishers));
    if (!set_fits) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) +
                  " outside -32768 to 32767: the program stops at start-up with " +
                  ErrorText(kOverflow) + " at line " + Num(place::kStartup));
      stop = Stop{kOverflow, place::kStartup};
    } else if (set_size < 0 || set_size > kSetCapacity) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) + " outside 0 to " +
                  Num(kSetCapacity) + ": a rotation changes nothing");
      changes_nothing = true;
    }
    if (!slots_fit)
      rep.Finding(cfg_name + ": line 8: slot count " + Real(slot_value) +
                  " outside -32768 to 32767: the event stops with " + ErrorText(kOverflow) +
                  " at line " + Num(place::kRotateCheck));
  }
  const bool rotation_sizes = cfg_read && set_fits && !changes_nothing;

  // The round files and the database, in the order a rotation reads them.
  ScoreResult sco;
  if (cfg_read && slots_fit) sco = CheckScoreFile(files, os, rep, slots, set_value);
  RoundResult que = CheckQuestionSet(files, os, rep, rotation_sizes ? set_size : -1);
  CheckAnswerFile(files, os, rep);
  DatabaseResult dat = CheckDatabase(files, os, rep, rotation_sizes ? set_size : 0, hooks);

  // The summary.
  std::string records = std::string(kDatabaseFile) + ": " +
                        (dat.read ? Plural(dat.records, "record", "records") : "not read");
  if (dat.read && rotation_sizes) {
    if (set_size == 0) {
      records += ": set size 0 takes none";
    } else {
      records += ": " + Plural(dat.records / static_cast<uint64_t>(set_size), "night", "nights") +
                 " at set size " + Num(static_cast<uint64_t>(set_size));
    }
  }
  rep.Summary(records);
  bool enough = false;
  if (cfg_read && slots_fit && sco.read && !sco.error) {
    enough = static_cast<double>(sco.finished) >= min_finishers;
    rep.Summary(std::string(kScoreFile) + ": " + Num(sco.finished) + " of " +
                Plural(static_cast<uint64_t>(std::max(slots, 0)), "slot", "slots") + " finished, " +
                Real(min_finishers) + " needed");
  }
  if (!stop && !changes_nothing) {
    if (!slots_fit) {
      stop = Stop{kOverflow, place::kRotateCheck};
    } else if (sco.error) {
      stop = Stop{sco.error, place::kRotateCheck};
    }
  }
  std::string event = "tonight's event: ";
  if (stop) {
    event += "stops with " + ErrorText(stop->number) + " at line " +
             Num(static_cast<uint64_t>(stop->place));
  } else if (changes_nothing) {
    event += "changes nothing: the set size is outside 0 to " + Num(kSetCapacity);
  } else if (!enough) {
    event += "does not rotate: not enough players have completed the set";
  } else if (que.error) {
    event += "stops with " + ErrorText(que.error) + " at line " + Num(place::kRotateCheck);
  } else if (dat.error) {
    event += "stops with " + ErrorText(dat.error) + " at line " + Num(place::kRotateSet);
  } else {
    event += "rotates";
  }
  rep.Summary(event);
  rep.Summary(rep.findings() == 0 ? "check: nothing found"
                                  : "check: " + Plural(rep.findings(), "finding", "findings"));
  if (rep.unreadable()) return kCheckUnreadable;
  return rep.findings() ? kCheckFound : kCheckClean;
}

int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CheckOptions options;
  bool named = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << "Usage: quorkeep-check [-q] [CONFIG]\n"
             "Checks the Quorix game folder that is the current directory, read-only:\n"
             "the question database QUORIX.DAT, the round files QUORIX.QUE, QUORIX.SCO and\n"
             "LASTANS.DAT, the archive QUORQUE.OLD and the configuration file CONFIG\n"
             "(default QUORIX.CFG). Nothing is changed.\n"
             "\n"
             "  -q         print only the summary\n"
             "  --help     show this help and exit\n"
             "  --version  show the version and exit\n"
             "\n"
             "Exit status: 0 nothing found, 1 something reported, 2 a file could not be read.\n";
      return kCheckClean;
    }
    if (a == "--version") {
      out << "quorkeep-check " << kPackageVersion << "\n";
      return kCheckClean;
    }
    if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "quorkeep-check: unknown option " << a << "\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else if (named) {
      err << "quorkeep-check: one configuration file only\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else {
      options.config = a;
      named = true;
    }
  }
  Files files;
  return CheckGameFolder(files, RealOs(), options, out);
}

}  // namespace qk
