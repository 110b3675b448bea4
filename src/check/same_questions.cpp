#include "check/same_questions.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "base/in_order.h"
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
// Bytes read at a time for a look at one question (in small reads anyway).
constexpr size_t kLookBuffer = size_t{1} << 14;

}  // namespace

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
      : os_(os),
        files_(os_),
        f_((files_.LimitInputBuffer(kLookBuffer),
            files_.OpenTextFile(kDatabaseFile, FileMode::kInput))),
        fd_(os_.Open(files_.ResolveName(kDatabaseFile), O_RDONLY, 0)) {}
  ~EarlierQuestion() {
    if (fd_ >= 0) os_.Close(fd_);
  }
  EarlierQuestion(const EarlierQuestion&) = delete;
  EarlierQuestion& operator=(const EarlierQuestion&) = delete;
  // The question of the record line at `offset`, taken straight from the
  // bytes in one small read where it stands between double quotes with no
  // control byte in it (as the reading of the lines takes it), read by the
  // field reader otherwise.
  std::string_view Question(uint64_t offset) {
    const long n = fd_ < 0 ? -1 : os_.PRead(fd_, near_, sizeof near_, static_cast<off_t>(offset));
    if (n > 1 && near_[0] == '"') {
      const size_t got = static_cast<size_t>(n);
      FindStops(reinterpret_cast<const uint8_t*>(near_), got, stops_);
      const size_t q = NextStop(stops_, got, 1);
      if (q < got && near_[q] == '"') return std::string_view(near_ + 1, q - 1);
    }
    return At(offset);
  }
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
  int fd_;
  std::string text_;
  char near_[512];
  uint64_t stops_[512 / 64];
};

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

namespace {

// The lines of the file from `at` (the start of line `line`) to `limit`,
// by the readers' rule (CR LF, a lone CR or a bare LF ends one), straight
// from the bytes; at each line that begins a record, each(question, start,
// line): the question taken from the bytes when it stands between double
// quotes with no control byte in it, read by the field reader otherwise.
template <class Each>
void Questions(RawBytes& raw, EarlierQuestion& earlier, const RecordLineSet& record_lines,
               uint64_t at, uint64_t line, uint64_t limit, Each each) {
  std::vector<uint64_t> stops(kWindow / 64);
  std::string slow;  // a question read by the field reader
  limit = std::min(limit, raw.size());
  while (line <= record_lines.size() && at < limit) {
    const std::string_view b = raw.Get(at, std::min(at + kWindow, limit));
    const size_t n = b.size();
    if (n == 0) break;  // the file is shorter than it was
    const bool last = at + n >= limit;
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
          each(b.substr(from + 1, q - from - 1).substr(0, kKept), start, line);
        } else {
          slow = earlier.At(start);
          each(std::string_view(slow), start, line);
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
        each(std::string_view(slow), start, line);
      }
      ++line;
      raw.Stream(start, at, [](std::string_view) {});
      continue;
    }
    at += from;
  }
}

}  // namespace

// A piece's questions that the filter may have met before, in order.
struct Candidates {
  struct Hit {
    uint64_t hash, start, line;
    size_t text_at, text_size;
  };
  std::vector<Hit> hits;
  std::string texts;
};

// A piece's candidates: the earlier questions of each one's hash as the
// finder has them before any of the piece's is judged, compared at once on
// the threads, then each told in order. One that matched none of those is
// judged again with the questions added since, where one of the piece's own
// was found distinct before it (another question of the same hash).
void SameQuestions::JudgePiece(Candidates& found, Places& places, EarlierQuestion& earlier, Os& os,
                               unsigned threads, Report& rep) {
  struct Job {
    size_t hit;
    uint64_t here, from, to;  // the earlier ones: offsets_[from, to)
    uint64_t match;           // the one that holds the same text, or kNone
  };
  constexpr uint64_t kNone = CopyFinder::kNone;
  std::vector<Job> jobs;
  std::vector<uint64_t> offsets;
  for (size_t k = 0; k < found.hits.size(); ++k) {
    const Candidates::Hit& h = found.hits[k];
    const uint64_t here = places.Keep(h.start, h.line);
    const std::vector<uint64_t>& before = finder_.Earlier(h.hash, here);
    if (before.empty()) continue;  // the first of its hash
    jobs.push_back({k, here, offsets.size(), offsets.size() + before.size(), kNone});
    offsets.insert(offsets.end(), before.begin(), before.end());
  }
  auto text = [&](const Candidates::Hit& h) {
    return std::string_view(found.texts).substr(h.text_at, h.text_size);
  };
  auto compare = [&](EarlierQuestion& reader, Job& j) {
    for (uint64_t i = j.from; i < j.to; ++i) {
      if (reader.Question(places.At(offsets[i]).first) != text(found.hits[j.hit])) continue;
      j.match = offsets[i];
      return;
    }
  };
  // (a few dozen compares a thread, or none)
  constexpr size_t kPerThread = 64;
  const size_t parts = std::min<size_t>(threads, jobs.size() / kPerThread);
  if (parts < 2) {
    for (Job& j : jobs) compare(earlier, j);
  } else {
    InOrder<bool>(
        parts, threads, parts,
        [&](size_t part) {
          EarlierQuestion reader(os);
          for (size_t k = part; k < jobs.size(); k += parts) compare(reader, jobs[k]);
          return true;
        },
        [](size_t, bool&) { return true; });
  }
  bool distinct = false;
  for (Job& j : jobs) {
    const Candidates::Hit& h = found.hits[j.hit];
    if (j.match == kNone && distinct) {
      const std::vector<uint64_t>& now = finder_.Earlier(h.hash, j.here);
      for (uint64_t e : now) {
        if (earlier.Question(places.At(e).first) != text(h)) continue;
        j.match = e;
        break;
      }
    }
    if (j.match == kNone) {
      finder_.Distinct(h.hash, j.here);
      distinct = true;
      continue;
    }
    rep.Finding(Place(kDatabaseFile, h.line, h.start) + "the same question as line " +
                Num(places.At(j.match).second));
  }
}

void SameQuestions::ReportCopies(Files& files, Os& os, Report& rep, uint64_t size,
                                 const FilePieces* pieces) {
  const RecordLineSet& record_lines = record_lines_;
  if (!finder_.Prepare()) return;
  try {
    Places places(size, record_lines.size());
    EarlierQuestion earlier(os);
    const std::string path = files.ResolveName(kDatabaseFile);
    // A question that the filter may have met before, kept for the judging.
    auto note = [&](Candidates& found, std::string_view question, uint64_t start, uint64_t line) {
      const uint64_t hash = QuestionHash(question);
      if (!finder_.Candidate(hash)) return;
      found.hits.push_back({hash, start, line, found.texts.size(), question.size()});
      found.texts.append(question);
    };
    if (!pieces || pieces->start.size() < 2 || pieces->threads < 2) {
      // One reading, its candidates judged a batch at a time.
      constexpr size_t kBatch = 1024;
      Candidates found;
      RawBytes raw(os);
      raw.Open(path);
      Questions(raw, earlier, record_lines, 0, 1, UINT64_MAX,
                [&](std::string_view question, uint64_t start, uint64_t line) {
                  note(found, question, start, line);
                  if (found.hits.size() < kBatch) return;
                  JudgePiece(found, places, earlier, os, 1, rep);
                  found = Candidates();
                });
      JudgePiece(found, places, earlier, os, 1, rep);
      return;
    }
    // The pieces' questions hashed and looked up at once; the candidates
    // judged in order, here.
    const size_t count = pieces->start.size();
    InOrder<Candidates>(
        count, pieces->threads, 2 * size_t{pieces->threads},
        [&](size_t i) {
          Candidates found;
          RawBytes raw(os);
          raw.Open(path, pieces->start[i]);
          EarlierQuestion mine(os);
          const uint64_t limit = i + 1 < count ? pieces->start[i + 1] : UINT64_MAX;
          Questions(raw, mine, record_lines, pieces->start[i], pieces->line[i], limit,
                    [&](std::string_view question, uint64_t start, uint64_t line) {
                      note(found, question, start, line);
                    });
          return found;
        },
        [&](size_t, Candidates& found) {
          JudgePiece(found, places, earlier, os, pieces->threads, rep);
          return true;
        });
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
  }
}

}  // namespace qk::check
