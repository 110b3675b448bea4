// The written-form run: one pass over the read buffer that finds the bytes
// that could change a record (double quote, CR, LF, NUL, 0x1A and the other
// control bytes; commas and blanks where they matter) and checks that each
// line places them as one of the writers' forms does; the run goes to the
// writer as one piece, from the read buffer when no line needed changing.
#include "files/record_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"

namespace qk {

namespace {

// The bytes the scan stops at: a double quote and every control byte. The
// written form places double quotes, CR and LF; any other control byte (NUL,
// 0x1A, a tab in a text) leaves the line to the field readers, which is never
// wrong, only slower.
constexpr bool IsStop(uint8_t c) { return c == '"' || c < 0x20; }

// The stops among the k <= 64 bytes at p, one bit a byte.
uint64_t StopMaskPortable(const uint8_t* p, size_t k) {
  uint64_t m = 0;
  for (size_t j = 0; j < k; ++j)
    if (IsStop(p[j])) m |= uint64_t{1} << j;
  return m;
}

#if defined(__SSE2__)
// The same for 64 whole bytes, sixteen at a time.
uint64_t StopMaskVector(const uint8_t* p) {
  const __m128i quote = _mm_set1_epi8('"'), control = _mm_set1_epi8(0x1F);
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote),
                               _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));  // v <= 0x1F
    m |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
  }
  return m;
}
#if defined(__GNUC__) && defined(__x86_64__)
#define QK_STOPS_AVX2 1
// The bits of two 32-byte comparisons as one 64-bit mask.
__attribute__((target("avx2"))) inline uint64_t Bits(__m256i low, __m256i high) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

// The stops among 64 bytes with the wider vectors, and in `eod` the
// end-of-data bytes (0x1A) among them.
__attribute__((target("avx2"))) inline uint64_t StopMaskAvx2(const uint8_t* p, uint64_t* eod) {
  const __m256i quote = _mm256_set1_epi8('"'), control = _mm256_set1_epi8(0x1F),
                end = _mm256_set1_epi8(kEndOfData);
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  *eod = Bits(_mm256_cmpeq_epi8(v0, end), _mm256_cmpeq_epi8(v1, end));
  return Bits(_mm256_or_si256(_mm256_cmpeq_epi8(v0, quote),
                              _mm256_cmpeq_epi8(_mm256_min_epu8(v0, control), v0)),
              _mm256_or_si256(_mm256_cmpeq_epi8(v1, quote),
                              _mm256_cmpeq_epi8(_mm256_min_epu8(v1, control), v1)));
}

// 64 bytes at a time with the wider vectors, where the processor has them,
// up to the first end-of-data byte when `kToEnd`: returns its offset (the
// stops before it found), or n. Stops before a last part shorter than 64
// bytes, at `done`.
template <bool kToEnd>
__attribute__((target("avx2"))) size_t FindStopsAvx2(const uint8_t* b, size_t n, uint64_t* masks,
                                                     size_t* done) {
  size_t at = 0;
  for (; n - at >= 64; at += 64) {
    uint64_t eod;
    const uint64_t m = StopMaskAvx2(b + at, &eod);
    if (kToEnd && eod != 0) {
      const size_t k = static_cast<size_t>(__builtin_ctzll(eod));
      masks[at / 64] = m & ((uint64_t{1} << k) - 1);
      *done = at;
      return at + k;
    }
    masks[at / 64] = m;
  }
  *done = at;
  return n;
}
#endif
#elif defined(__ARM_NEON) && defined(__aarch64__)
// The same with NEON: each hit byte keeps its bit of a byte's weight, and
// the eight weights of each half add up to that half's mask.
uint64_t StopMaskVector(const uint8_t* p) {
  static const uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  const uint8x16_t quote = vdupq_n_u8('"'), control = vdupq_n_u8(0x1F);
  uint64_t m = 0;
  for (int k = 0; k < 4; ++k) {
    uint8x16_t v = vld1q_u8(p + 16 * k);
    uint8x16_t hit = vorrq_u8(vceqq_u8(v, quote), vcleq_u8(v, control));
    uint8x16_t bits = vandq_u8(hit, weights);
    uint64_t low = vaddv_u8(vget_low_u8(bits)), high = vaddv_u8(vget_high_u8(bits));
    m |= (low | (high << 8)) << (16 * k);
  }
  return m;
}
#endif

// The stops one after the other, from a starting offset on.
class StopCursor {
 public:
  StopCursor(const uint64_t* masks, size_t n, size_t from)
      : masks_(masks), n_(n), words_((n + 63) / 64), w_(from / 64) {
    if (w_ < words_) m_ = masks[w_] & (~uint64_t{0} << (from % 64));
  }
  // The next stop, or n when there is none.
  size_t Next() {
    while (m_ == 0) {
      if (++w_ >= words_) return n_;
      m_ = masks_[w_];
    }
    const size_t at = w_ * 64 + static_cast<size_t>(__builtin_ctzll(m_));
    m_ &= m_ - 1;
    return at;
  }

 private:
  const uint64_t* masks_;
  size_t n_, words_, w_;
  uint64_t m_ = 0;
};

}  // namespace

void FindStopsPortable(const uint8_t* b, size_t n, uint64_t* masks) {
  for (size_t at = 0; at < n; at += 64)
    masks[at / 64] = StopMaskPortable(b + at, n - at < 64 ? n - at : 64);
}

bool StopScanAvailable(StopScan scan) {
  switch (scan) {
    case StopScan::kPortable:
      return true;
    case StopScan::kVector:
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
      return true;
#else
      return false;
#endif
    case StopScan::kWide:
#if defined(QK_STOPS_AVX2)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

void FindStops(const uint8_t* b, size_t n, uint64_t* masks, StopScan scan) {
  size_t at = 0;
#if defined(QK_STOPS_AVX2)
  if (scan == StopScan::kWide) FindStopsAvx2<false>(b, n, masks, &at);
#endif
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
  if (scan != StopScan::kPortable)
    for (; n - at >= 64; at += 64) masks[at / 64] = StopMaskVector(b + at);
#endif
  if (at < n) FindStopsPortable(b + at, n - at, masks + at / 64);
}

namespace {
StopScan BestScan() {
  static const StopScan best = StopScanAvailable(StopScan::kWide)     ? StopScan::kWide
                               : StopScanAvailable(StopScan::kVector) ? StopScan::kVector
                                                                      : StopScan::kPortable;
  return best;
}
}  // namespace

void FindStops(const uint8_t* b, size_t n, uint64_t* masks) { FindStops(b, n, masks, BestScan()); }

size_t FindStopsToEndOfData(const uint8_t* b, size_t n, uint64_t* masks, StopScan scan) {
  size_t at = 0;
#if defined(QK_STOPS_AVX2)
  if (scan == StopScan::kWide) {
    const size_t end = FindStopsAvx2<true>(b, n, masks, &at);
    if (end < n) return end;
  }
#endif
  // What the wide scan left (under 64 bytes), or all of it with the other
  // scans: the byte is looked for first, then the stops before it.
  const void* eod = std::memchr(b + at, kEndOfData, n - at);
  const size_t end = eod ? static_cast<size_t>(static_cast<const uint8_t*>(eod) - b) : n;
  if (at < end) FindStops(b + at, end - at, masks + at / 64, scan);
  return end;
}

size_t FindStopsToEndOfData(const uint8_t* b, size_t n, uint64_t* masks) {
  return FindStopsToEndOfData(b, n, masks, BestScan());
}

size_t NextStop(const uint64_t* masks, size_t n, size_t p) {
  if (p >= n) return n;
  size_t w = p / 64;
  uint64_t m = masks[w] & (~uint64_t{0} << (p % 64));
  const size_t words = (n + 63) / 64;
  while (m == 0) {
    if (++w >= words) return n;
    m = masks[w];
  }
  return std::min(n, w * 64 + static_cast<size_t>(std::countr_zero(m)));
}

namespace {

// The room a run goes to in the written form, from the first line that
// needs it on: the bytes before a change go over as they stand.
class RewriteRoomWriter {
 public:
  RewriteRoomWriter(const uint8_t* b, size_t from, uint8_t* room)
      : b_(b), kept_(from), room_(room) {}
  // The bytes up to `to` as they stand.
  void Put(size_t to) {
    if (!out_) out_ = room_;
    std::memcpy(out_, b_ + kept_, to - kept_);
    out_ += to - kept_;
    kept_ = to;
  }
  // A byte of its own, after Put.
  void Add(uint8_t c) { *out_++ = c; }
  // The bytes up to `to` left out.
  void Skip(size_t to) { kept_ = to; }
  bool used() const { return out_ != nullptr; }
  size_t written() const { return static_cast<size_t>(out_ - room_); }

 private:
  const uint8_t* b_;
  size_t kept_;  // the first byte not yet in the room
  uint8_t* room_;
  uint8_t* out_ = nullptr;  // the room's end, once a line needed it
};

// Why a run ends before a line: the bytes end within it (no verdict on
// it), or it is found not to be in these forms.
enum class Verdict { kRanOut, kOther };

// A points text as the written forms have it: not empty, no comma, no blank
// at its end.
inline bool IsPointsText(const uint8_t* b, size_t points, size_t end) {
  if (end <= points || b[end - 1] == ' ') return false;
  for (size_t j = points; j < end; ++j)
    if (b[j] == ',') return false;
  return true;
}

// The run from `from` ends before the line at `done`. Taken once a run, and
// kept out of the loop over its lines (the room's writer is a copy, so that
// the loop keeps its own in registers).
[[gnu::noinline, gnu::cold]] size_t EndRun(RewriteRoomWriter out, RunStop* stop, size_t from,
                                           size_t done, Verdict v) {
  stop->other_line = v == Verdict::kOther;
  if (v == Verdict::kRanOut) stop->text_end = 0;
  if (out.used()) {
    out.Put(done);
    stop->rewritten = out.written();
  }
  return done - from;
}

// A checked line into the written form: quotes around a bare answer (from
// `answer` to `comma`), no blanks before the points, CR LF. A line in that
// form already changes nothing.
inline void Rewrite(RewriteRoomWriter& out, bool bare, size_t answer, size_t comma, size_t points,
                    size_t end, size_t line_end) {
  if (bare) {
    out.Put(answer);
    out.Add('"');
    out.Put(comma);
    out.Add('"');
  }
  if (points != comma + 1) {
    out.Put(comma + 1);
    out.Skip(points);
  }
  if (line_end == 1) {
    out.Put(end);
    out.Add('\r');
  }
}

}  // namespace

// Checks each line at its stops: the text's opening quote at the line's
// start, its closing quote (the first stop after it) with a comma right
// after; a quoted answer's closing quote (the next stop) with a comma, or a
// bare answer's comma; the line end (the first stop after the points).
// Between them only a bare answer and the points are looked at byte by
// byte. A line that is not in the written form itself has its bytes put in
// the room in that form, and so has everything of the run before it. Every
// stop of a line is met in turn: the text's two quotes, a quoted answer's
// two, the line end's one or two.
namespace {

// What a run keeps of each line: the rotation's run, its lines in the
// written form in the room; a reader's, where each line's fields stand.
struct RewrittenLines {
  static constexpr bool kRewrites = true;
  bool Full() const { return false; }
  void Add(const RunLine&) {}
};
struct PlacedLines {
  static constexpr bool kRewrites = false;
  RunLine* lines;
  size_t room;
  size_t from;
  size_t held = 0;
  bool Full() const { return held == room; }
  void Add(const RunLine& l) {
    RunLine& at = lines[held++];
    at = l;
    for (size_t* v :
         {&at.text_end, &at.answer, &at.answer_end, &at.points, &at.points_end, &at.end})
      *v -= from;
  }
};

template <class Lines>
size_t RunOfLines(const uint8_t* b, size_t n, const uint64_t* masks, size_t from, uint8_t* room,
                  Lines& lines, RunStop* stop) {
  *stop = RunStop{};
  size_t done = from;  // the end of the last whole line checked
  RewriteRoomWriter out(b, from, room);
  auto end_run = [&](Verdict v) { return EndRun(out, stop, from, done, v); };
  StopCursor stops(masks, n, from);
  for (;;) {
    if (done >= n || lines.Full()) return end_run(Verdict::kRanOut);
    if (stops.Next() != done || b[done] != '"') return end_run(Verdict::kOther);
    const size_t text_end = stops.Next();
    if (text_end >= n) return end_run(Verdict::kRanOut);
    if (b[text_end] != '"') return end_run(Verdict::kOther);
    stop->text_end = text_end - from;
    if (text_end + 2 >= n) return end_run(Verdict::kRanOut);
    if (b[text_end + 1] != ',') return end_run(Verdict::kOther);
    const size_t answer = text_end + 2;
    const bool bare = b[answer] != '"';
    size_t comma, end;  // the comma after the answer, the line end
    if (!bare) {
      stops.Next();  // the answer's opening quote
      const size_t close = stops.Next();
      if (close + 1 >= n) return end_run(Verdict::kRanOut);
      if (b[close] != '"' || b[close + 1] != ',') return end_run(Verdict::kOther);
      comma = close + 1;
      end = stops.Next();
    } else {
      // No stop up to the line end: the answer's comma is the first one.
      end = stops.Next();
      comma = answer;
      while (comma < end && b[comma] != ',') ++comma;
      if (comma >= end) return end_run(end >= n ? Verdict::kRanOut : Verdict::kOther);
      if (comma > answer && (b[answer] == ' ' || b[comma - 1] == ' '))
        return end_run(Verdict::kOther);
    }
    if (end >= n) return end_run(Verdict::kRanOut);
    size_t points = comma + 1;
    while (b[points] == ' ') ++points;  // reading passes over them; a stop ends them
    size_t line_end = 1;
    if (b[end] == '\r') {
      if (end + 1 >= n) return end_run(Verdict::kRanOut);
      if (b[end + 1] != '\n') return end_run(Verdict::kOther);
      stops.Next();
      line_end = 2;
    } else if (b[end] != '\n') {
      return end_run(Verdict::kOther);
    }
    if (!IsPointsText(b, points, end)) return end_run(Verdict::kOther);
    if constexpr (Lines::kRewrites) Rewrite(out, bare, answer, comma, points, end, line_end);
    done = end + line_end;
    lines.Add(
        RunLine{text_end, bare ? answer : answer + 1, bare ? comma : comma - 1, points, end, done});
    stop->text_end = 0;
    ++stop->lines;
  }
}

}  // namespace

size_t WrittenRecordRun(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                        uint8_t* room, RunStop* stop) {
  RewrittenLines lines;
  return RunOfLines(b, n, masks, from, room, lines, stop);
}

size_t WrittenRecordLines(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                          RunLine* lines, size_t room, RunStop* stop) {
  PlacedLines placed{lines, room, from};
  return RunOfLines(b, n, masks, from, nullptr, placed, stop);
}

namespace {
size_t RunOf(const uint8_t* b, size_t n, uint8_t* room, RunStop* stop, bool portable) {
  std::vector<uint64_t> masks((n + 63) / 64 + 1);
  if (portable)
    FindStopsPortable(b, n, masks.data());
  else
    FindStops(b, n, masks.data());
  return WrittenRecordRun(b, n, masks.data(), 0, room, stop);
}
}  // namespace

size_t WrittenRecordRunPortable(const uint8_t* b, size_t n, uint8_t* room, RunStop* stop) {
  return RunOf(b, n, room, stop, true);
}

size_t WrittenRecordRun(const uint8_t* b, size_t n, uint8_t* room, RunStop* stop) {
  return RunOf(b, n, room, stop, false);
}

size_t Files::TakeWrittenRun(Open& f, RunStop* stop, RunLine* lines, size_t room) {
  if (!f.stops_on_fill) {  // from now on the buffer's stops are found as it is filled
    f.stops.resize(f.in.size() / 64 + 1);
    f.stops_on_fill = true;
  }
  // The room for the rewritten form, for a run that is given in it.
  if (!lines && f.rewritten.size() == 0) f.rewritten.resize(RewriteRoom(f.in.size()));
  *stop = RunStop{};
  if (f.pos >= f.len) Refill(f);            // an empty buffer at the end stays empty
  if (f.pos == f.other_line) return f.pos;  // already found not to be one
  size_t n;
  for (;;) {
    if (!f.stops_found) {  // once for each filling of the buffer
      FindStops(f.in.data(), f.len, f.stops.data());
      f.stops_found = true;
    }
    n = lines
            ? WrittenRecordLines(f.in.data(), f.len, f.stops.data(), f.pos, lines, room, stop)
            : WrittenRecordRun(f.in.data(), f.len, f.stops.data(), f.pos, f.rewritten.data(), stop);
    // A line that the buffer's end cuts: its start moves to the front and
    // the bytes after it come in, so that the runs go on across the fills.
    // A line longer than the buffer is left to the field readers.
    if (n > 0 || stop->other_line || f.at_end || f.pos == 0) break;
    Refill(f, true);
  }
  const size_t from = f.pos;
  // Kept until the buffer is filled again, so that the line is not looked at
  // again, and the reader of that line need not look for its text's end.
  f.other_line = stop->other_line ? from + n : kNoLine;
  f.other_text_end = stop->text_end ? from + stop->text_end : kNoLine;
  f.pos += n;
  return from;
}

std::string_view Files::ReadWrittenRecords(TextFile h, size_t* records) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return {};
  RunStop stop;
  const size_t from = TakeWrittenRun(f, &stop);
  if (records) *records = stop.lines;
  if (stop.rewritten > 0)
    return std::string_view(reinterpret_cast<const char*>(f.rewritten.data()), stop.rewritten);
  return std::string_view(reinterpret_cast<const char*>(f.in.data() + from), f.pos - from);
}

std::string_view Files::ReadRecordRun(TextFile h, RunLine* lines, size_t room, size_t* records) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return {};
  RunStop stop;
  const size_t from = TakeWrittenRun(f, &stop, lines, room);
  *records = stop.lines;
  return std::string_view(reinterpret_cast<const char*>(f.in.data() + from), f.pos - from);
}

}  // namespace qk
