#include "check/same_questions.h"

#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "base/run_error.h"
#include "check/line_scan.h"
#include "check/record_chain.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"
#include "files/os.h"
#include "files/record_runs.h"
#include "program/data_files.h"

namespace qk::check {

namespace {

// Bytes of a question kept for the comparison: the record scan's bound.
constexpr size_t kKept = size_t{1} << 16;

// Where a record line stands, in the one number the finder keeps for it:
// its offset and its line side by side, when both fit in 64 bits (any file
// under 4 GiB), an index into a list of them otherwise (one a candidate's
// question).
class Places {
 public:
  Places(uint64_t size, uint64_t lines)
      : line_bits_(std::bit_width(lines)),
        packed_(std::bit_width(size) + line_bits_ <= 64 && line_bits_ < 64) {}
  uint64_t Keep(uint64_t offset, uint64_t line) {
    if (packed_) return offset << line_bits_ | line;
    list_.push_back({offset, line});
    return list_.size() - 1;
  }
  // The offset and the line of a place kept.
  std::pair<uint64_t, uint64_t> At(uint64_t place) const {
    if (!packed_) return list_[place];
    return {place >> line_bits_, place & ((uint64_t{1} << line_bits_) - 1)};
  }

 private:
  int line_bits_;
  bool packed_;
  std::vector<std::pair<uint64_t, uint64_t>> list_;
};

// The question of the record line at an offset, read again in small
// pieces: a look reads a few kilobytes, not the reader's whole buffer.
class EarlierQuestion {
 public:
  explicit EarlierQuestion(Os& os)
      : os_(os), files_(os_), f_(files_.OpenTextFile(kDatabaseFile, FileMode::kInput)) {}
  const std::string& At(uint64_t offset) {
    files_.SkipInputTo(f_, static_cast<off_t>(offset));
    FieldRead read;
    files_.ReadField(f_, text_, kKept, &read);
    return text_;
  }
  // Where the line that begins at `offset` ends, after its line end.
  uint64_t LineEnd(uint64_t offset) {
    files_.SkipInputTo(f_, static_cast<off_t>(offset));
    uint64_t length = 0;
    files_.ReadTextLine(f_, 0, &length);
    return Pos(files_, f_);
  }

 private:
  SmallReadsOs os_;
  Files files_;
  TextFile f_;
  std::string text_;
};

}  // namespace

namespace {
__extension__ typedef unsigned __int128 Wide;

// The two halves of a 64 by 64 bit product, folded into one.
uint64_t Fold(uint64_t a, uint64_t b) {
  const Wide r = static_cast<Wide>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

uint64_t Word(const char* p, size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}
}  // namespace

uint64_t QuestionHash(std::string_view question) {
  // Sixteen bytes a step, each step one wide multiplication.
  constexpr uint64_t kA = 0xA0761D6478BD642Full, kB = 0xE7037ED1A0B428DBull,
                     kC = 0x8EBC6AF09C88C6E3ull;
  const char* p = question.data();
  size_t n = question.size();
  uint64_t h = kC ^ n;
  if (n <= 16) {
    const size_t low = n < 8 ? n : 8;
    h = Fold(Word(p, low) ^ kA, Word(p + low, n - low) ^ h);
  } else {
    // Thirty-two bytes a step in two lanes that do not wait for each other.
    uint64_t other = kB ^ n;
    for (; n > 32; n -= 32, p += 32) {
      h = Fold(Word(p, 8) ^ kA, Word(p + 8, 8) ^ h);
      other = Fold(Word(p + 16, 8) ^ kC, Word(p + 24, 8) ^ other);
    }
    if (n > 16) {
      h = Fold(Word(p, 8) ^ kA, Word(p + 8, 8) ^ h);
      p += 16;
      n -= 16;
    }
    // The last sixteen bytes, some of them taken before: the length tells.
    p += n;
    h = Fold(Word(p - 16, 8) ^ kA, Word(p - 8, 8) ^ h) ^ other;
  }
  return Fold(h ^ kB, static_cast<uint64_t>(question.size()) ^ kA);
}

// (a record line holds some 60 to 200 bytes: about one a 64 bytes, and
// more only where lines are shorter, for which the filter still has room)
SameQuestions::SameQuestions(uint64_t size, const CopySizing& sizing)
    : finder_(size / 64, sizing) {}

void SameQuestions::ReportCopies(Files& files, Os& os, Report& rep, uint64_t size) {
  const RecordLineSet& record_lines = record_lines_;
  if (!finder_.Prepare()) return;
  try {
    Places places(size, record_lines.size());
    EarlierQuestion earlier(os);
    RawBytes raw(os);
    raw.Open(files.ResolveName(kDatabaseFile));
    std::vector<uint64_t> stops(kWindow / 64);
    std::string slow;  // a question read by the field reader
    // Each question against the earlier ones of its hash, by their texts.
    auto look = [&](std::string_view question, uint64_t start, uint64_t line) {
      const uint64_t hash = QuestionHash(question);
      if (!finder_.Candidate(hash)) return;
      const uint64_t here = places.Keep(start, line);
      const std::vector<uint64_t>& before = finder_.Earlier(hash, here);
      if (before.empty()) return;  // the first of its hash
      for (uint64_t e : before) {
        const auto [offset, first_line] = places.At(e);
        if (earlier.At(offset) != question) continue;
        rep.Finding(Place(kDatabaseFile, line, start) + "the same question as line " +
                    Num(first_line));
        return;
      }
      finder_.Distinct(hash, here);
    };
    // The lines by the readers' rule (CR LF, a lone CR or a bare LF ends
    // one), straight from the bytes; at a record line its question, taken
    // from the bytes when it stands between double quotes with no control
    // byte in it, read by the field reader otherwise.
    uint64_t at = 0, line = 1;
    while (line <= record_lines.size() && at < raw.size()) {
      const std::string_view b = raw.Get(at, at + kWindow);
      const size_t n = b.size();
      if (n == 0) break;  // the file is shorter than it was
      const bool last = at + n >= raw.size();
      FindStops(reinterpret_cast<const uint8_t*>(b.data()), n, stops.data());
      size_t from = 0;
      while (line <= record_lines.size() && from < n) {
        // (a question between double quotes ends at the first stop after it)
        const size_t q = b[from] == '"' ? NextStop(stops.data(), n, from + 1) : from;
        size_t end = n, p = q < n && b[q] == '"' ? NextStop(stops.data(), n, q + 1) : q;
        while (p < n && b[p] != '\r' && b[p] != '\n') p = NextStop(stops.data(), n, p + 1);
        if (p + 1 < n || (p < n && last)) {
          end = p + 1 + (b[p] == '\r' && p + 1 < n && b[p + 1] == '\n');
        } else if (!last) {
          break;  // the line goes on after the window
        }
        if (record_lines.Begins(line)) {
          const uint64_t start = at + from;
          if (b[from] == '"' && q < end && b[q] == '"') {
            look(b.substr(from + 1, q - from - 1).substr(0, kKept), start, line);
          } else {
            slow = earlier.At(start);
            look(slow, start, line);
          }
        }
        ++line;
        from = end;
      }
      if (from == 0 && line <= record_lines.size()) {
        // A line longer than the window: its line end found by the readers,
        // its bytes passed over.
        const uint64_t start = at;
        at = earlier.LineEnd(start);
        if (record_lines.Begins(line)) {
          slow = earlier.At(start);
          look(slow, start, line);
        }
        ++line;
        raw.Stream(start, at, [](std::string_view) {});
        continue;
      }
      at += from;
    }
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
  }
}

}  // namespace qk::check
