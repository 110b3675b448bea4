// The written-form run: one pass over the read buffer that finds the bytes
// that could change a record (double quote, CR, LF, NUL, 0x1A and the other
// control bytes; commas where they matter) and checks that each line places
// them as the written form does; the run goes to the writer as one piece.
#include "files/record_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON) && defined(__aarch64__)
#include <arm_neon.h>
#endif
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

// The first stop at or after i, or n when there is none.
inline size_t NextStop(const uint64_t* masks, size_t n, size_t i) {
  if (i >= n) return n;
  size_t w = i / 64;
  uint64_t m = masks[w] & (~uint64_t{0} << (i % 64));
  const size_t words = (n + 63) / 64;
  while (m == 0) {
    if (++w >= words) return n;
    m = masks[w];
  }
  return w * 64 + static_cast<size_t>(__builtin_ctzll(m));
}

}  // namespace

void FindStopsPortable(const uint8_t* b, size_t n, uint64_t* masks) {
  for (size_t at = 0; at < n; at += 64)
    masks[at / 64] = StopMaskPortable(b + at, n - at < 64 ? n - at : 64);
}

void FindStops(const uint8_t* b, size_t n, uint64_t* masks) {
#if defined(__SSE2__) || (defined(__ARM_NEON) && defined(__aarch64__))
  size_t at = 0;
  for (; n - at >= 64; at += 64) masks[at / 64] = StopMaskVector(b + at);
  if (at < n) masks[at / 64] = StopMaskPortable(b + at, n - at);
#else
  FindStopsPortable(b, n, masks);
#endif
}

// Checks each line at its stops: the text's opening quote at the line's
// start, its closing quote (the first stop after it) with a comma and the
// answer's opening quote right after, the answer's closing quote with a
// comma, and CR LF (the first stop after the points); between them only the
// points text is looked at byte by byte.
size_t WrittenRecordRun(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                        RunStop* stop) {
  stop->lines = 0;
  stop->other_line = false;
  stop->text_end = 0;
  size_t done = from;  // the end of the last whole line checked
  // The bytes end within the line: no verdict on it.
  auto ran_out = [&] {
    stop->text_end = 0;
    return done - from;
  };
  auto other = [&] {
    stop->other_line = true;
    return done - from;
  };
  for (;;) {
    if (done >= n) return ran_out();
    if (b[done] != '"') return other();
    const size_t text_end = NextStop(masks, n, done + 1);
    if (text_end >= n) return ran_out();
    if (b[text_end] != '"') return other();
    stop->text_end = text_end - from;
    if (text_end + 2 >= n) return ran_out();
    if (b[text_end + 1] != ',' || b[text_end + 2] != '"') return other();
    const size_t answer_end = NextStop(masks, n, text_end + 3);
    if (answer_end + 1 >= n) return ran_out();
    if (b[answer_end] != '"' || b[answer_end + 1] != ',') return other();
    const size_t points = answer_end + 2;
    const size_t cr = NextStop(masks, n, points);
    if (cr + 1 >= n) return ran_out();
    if (b[cr] != '\r' || b[cr + 1] != '\n') return other();
    // The points text: not empty, no comma, no blank at either end.
    if (cr == points || b[points] == ' ' || b[cr - 1] == ' ') return other();
    for (size_t j = points; j < cr; ++j)
      if (b[j] == ',') return other();
    done = cr + 2;
    stop->text_end = 0;
    ++stop->lines;
  }
}

namespace {
size_t RunOf(const uint8_t* b, size_t n, RunStop* stop, bool portable) {
  std::vector<uint64_t> masks((n + 63) / 64 + 1);
  if (portable)
    FindStopsPortable(b, n, masks.data());
  else
    FindStops(b, n, masks.data());
  RunStop ignored;
  return WrittenRecordRun(b, n, masks.data(), 0, stop ? stop : &ignored);
}
}  // namespace

size_t WrittenRecordRunPortable(const uint8_t* b, size_t n, RunStop* stop) {
  return RunOf(b, n, stop, true);
}

size_t WrittenRecordRun(const uint8_t* b, size_t n, RunStop* stop) {
  return RunOf(b, n, stop, false);
}

std::string_view Files::ReadWrittenRecords(TextFile h, size_t* records) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return {};
  if (f.pos >= f.len) Refill(f);         // an empty buffer at the end stays empty
  if (f.pos == f.other_line) return {};  // already found not to be one
  if (!f.stops_found) {                  // once for each filling of the buffer
    f.stops.resize(f.in.size() / 64 + 1);
    FindStops(f.in.data(), f.len, f.stops.data());
    f.stops_found = true;
  }
  const size_t from = f.pos;
  RunStop stop;
  size_t n = WrittenRecordRun(f.in.data(), f.len, f.stops.data(), from, &stop);
  // Kept until the buffer is filled again, so that the line is not looked at
  // again, and the reader of that line need not look for its text's end.
  f.other_line = stop.other_line ? from + n : kNoLine;
  f.other_text_end = stop.text_end ? from + stop.text_end : kNoLine;
  f.pos += n;
  if (records) *records = stop.lines;
  const uint8_t* at = f.in.data() + from;
  return std::string_view(reinterpret_cast<const char*>(at), n);
}

}  // namespace qk
