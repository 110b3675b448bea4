#include "check/record_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "check/report.h"
#include "files/error_map.h"
#include "files/os.h"

namespace qk::check {

RawBytes::~RawBytes() {
  if (fd_ >= 0) os_.Close(fd_);
}

void RawBytes::Open(const std::string& path, uint64_t from) {
  fd_ = os_.Open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd_ < 0) throw RunError(kFileNotFound);
  FileStat st{};
  if (os_.Fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  if (from > 0) {
    const off_t got = os_.Seek(fd_, static_cast<off_t>(from), SEEK_SET);
    if (got < 0) Raise(got, Op::kRead);
  }
  base_ = from;
}

namespace {
// Bytes of a file kept behind the ones being looked at, and read at a time.
constexpr uint64_t kKeptBehind = uint64_t{1} << 15;
constexpr size_t kChunk = size_t{1} << 15;
}  // namespace

std::string_view RawBytes::Get(uint64_t from, uint64_t to) {
  // (room for that, a look as long and a read: it grows only for a
  // longer look)
  if (buf_.capacity() == 0) buf_.reserve(2 * kKeptBehind + kChunk);
  if (from - base_ > kKeptBehind) {
    size_t drop = static_cast<size_t>(std::min<uint64_t>(from - base_, buf_.size()));
    buf_.erase(0, drop);
    base_ += drop;
  }
  while (base_ + buf_.size() < to) {
    const size_t held = buf_.size();
    buf_.resize(held + kChunk);
    long n = ReadSome(buf_.data() + held, kChunk);
    buf_.resize(held + static_cast<size_t>(std::max(n, 0L)));
    if (n <= 0) break;
  }
  uint64_t end = std::min<uint64_t>(to, base_ + buf_.size());
  if (from >= end) return {};
  return std::string_view(buf_).substr(static_cast<size_t>(from - base_),
                                       static_cast<size_t>(end - from));
}

void RawBytes::Stream(uint64_t from, uint64_t to,
                      const std::function<void(std::string_view)>& each) {
  uint64_t at = base_ + buf_.size();  // where the next read starts
  if (from >= base_ && to <= at) {    // all held
    each(std::string_view(buf_).substr(static_cast<size_t>(from - base_),
                                       static_cast<size_t>(to - from)));
    return;
  }
  if (from < at && from >= base_)
    each(std::string_view(buf_).substr(static_cast<size_t>(from - base_),
                                       static_cast<size_t>(std::min(to, at) - from)));
  buf_.clear();
  base_ = at;
  char chunk[1 << 16];
  while (at < to) {
    long n = ReadSome(chunk, sizeof chunk);
    if (n <= 0) break;
    const uint64_t start = at;
    at += static_cast<uint64_t>(n);
    const uint64_t a = std::max(start, from), b = std::min(at, to);
    if (a < b) each(std::string_view(chunk + (a - start), static_cast<size_t>(b - a)));
    if (at > to) {  // the bytes after `to` stay for the next look
      buf_.assign(chunk + (to - start), static_cast<size_t>(at - to));
      base_ = to;
      return;
    }
  }
  base_ = at;
}

long RawBytes::ReadSome(char* to, size_t n) {
  const long got = os_.Read(fd_, to, n);
  if (got > 0 && on_read) on_read(std::string_view(to, static_cast<size_t>(got)));
  return got;
}

bool RawBytes::ReadRest() {
  // (what is read here is let go at once: the bytes held stay as they are)
  char chunk[1 << 16];
  for (;;) {
    const long n = ReadSome(chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

namespace {

// Blanks, tabs and NUL bytes only: the bytes the rotation passes over where a
// record would begin.
bool IsBlank(std::string_view content) {
  for (char c : content)
    if (c != ' ' && c != '\t' && c != '\0') return false;
  return true;
}

}  // namespace

void FileScan::Run() {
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
  LineLook l;
  l.f.resize(rule_.fields.size() + 1);
  uint64_t at = 0;
  for (;;) {
    files_.SkipInputTo(by_line, static_cast<off_t>(at));
    if (files_.EndOfFile(by_line)) break;
    chain.EndOfRule();
    l.number = ++lines;
    l.start = at;
    files_.ReadTextLine(by_line);
    l.end = at = Pos(files_, by_line);
    if (chain.done() && l.start >= chain.next()) continue;  // not read by a rotation
    Classify(l, raw.Get(l.start, l.end));
    Look(l, look);
    Follow(l, chain);
  }
  data_end = Pos(files_, by_line);
  while (!chain.done()) chain.Advance(lines + 1);
  records = chain.count();
  chain_error = chain.error();
  line_ends_.ReportTo(rep_);
  files_.CloseAllFiles();
}

int FileScan::RunOrReport() {
  return ReadOrReport(files_, rep_, rule_.name, [&] { Run(); });
}

int ReadOrReport(Files& files, Report& rep, const char* name, const std::function<void()>& read) {
  try {
    read();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(name, e.number);
    return e.number;
  }
  return 0;
}

void LineEndCount::Note(LineEnd end, const std::string& where) {
  if (end == LineEnd::kLf && lf_++ == 0) lf_where_ = where;
  if (end == LineEnd::kCr && cr_++ == 0) cr_where_ = where;
}

void LineEndCount::Add(const LineEndCount& later) {
  if (lf_ == 0) lf_where_ = later.lf_where_;
  if (cr_ == 0) cr_where_ = later.cr_where_;
  lf_ += later.lf_;
  cr_ += later.cr_;
}

void LineEndCount::ReportTo(Report& rep) const {
  if (lf_)
    rep.Finding(lf_where_ + Plural(lf_, "line ends", "lines end") +
                " in LF only; the program reads them, a rewrite turns them into CR LF");
  if (cr_)
    rep.Finding(cr_where_ + Plural(cr_, "line ends", "lines end") +
                " in a lone CR; the program reads them, a rewrite turns them into CR LF");
}

std::string FileScan::Where(const LineLook& l) const {
  return Place(rule_.name, l.number, l.start);
}

// The verdict on the line, and the rotation's read carried past it: a whole
// record that begins where the rotation's next one does is taken as it
// stands; over any other line the rotation reads on by its own readers.
void FileScan::Follow(const LineLook& l, Chain& chain) {
  bool aligned = !chain.done() && chain.next() == l.start;
  if (aligned && rule_.skips_blank_lines && IsBlank(l.content)) {
    rep_.Finding(Where(l) + "an empty line: a rotation passes over it");
    chain.PassBlank(l.end);
    last_line_open = l.line_end == LineEnd::kNone;
    if (on_line) on_line(l, false, 0);
    return;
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

void FileScan::Classify(LineLook& l, std::string_view bytes) {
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
void FileScan::Look(LineLook& l, TextFile look) {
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
  LookAtNumber(l, look);
}

// A line of as many fields as a record has, read again from its number
// field on by the number reader, where the rule has one.
void FileScan::LookAtNumber(LineLook& l, TextFile look) {
  l.number_whole = true;
  l.number_error = 0;
  l.value = 0;
  const std::vector<Kind>& kinds = rule_.look;
  if (l.fields != rule_.fields.size() || l.runs_on ||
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

}  // namespace qk::check
