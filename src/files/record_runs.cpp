// The written-form run: one pass over the read buffer that finds the bytes
// that could change a record (double quote, CR, LF, NUL, 0x1A and the other
// control bytes; commas where they matter) and checks that each line places
// them as the written form does; the run goes to the writer as one piece.
#include "files/record_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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
#endif

// The stops of the bytes in order, from the masks.
class Stops {
 public:
  Stops(const uint64_t* masks, size_t n, size_t from)
      : masks_(masks), n_(n), words_((n + 63) / 64), word_(from / 64) {
    mask_ = masks_[word_] & (~uint64_t{0} << (from % 64));
  }
  // The next stop, or n when there is none.
  size_t Next() {
    while (mask_ == 0) {
      if (++word_ >= words_) {
        word_ = words_ - 1;
        return n_;
      }
      mask_ = masks_[word_];
    }
    size_t i = word_ * 64 + static_cast<size_t>(__builtin_ctzll(mask_));
    mask_ &= mask_ - 1;
    return i;
  }

 private:
  const uint64_t* masks_;
  size_t n_;
  size_t words_;
  size_t word_;
  uint64_t mask_;
};

}  // namespace

void FindStopsPortable(const uint8_t* b, size_t n, uint64_t* masks) {
  for (size_t at = 0; at < n; at += 64)
    masks[at / 64] = StopMaskPortable(b + at, n - at < 64 ? n - at : 64);
}

void FindStops(const uint8_t* b, size_t n, uint64_t* masks) {
#if defined(__SSE2__)
  size_t at = 0;
  for (; n - at >= 64; at += 64) masks[at / 64] = StopMaskVector(b + at);
  if (at < n) masks[at / 64] = StopMaskPortable(b + at, n - at);
#else
  FindStopsPortable(b, n, masks);
#endif
}

// Takes the six stops of each line (the text's two quotes, the answer's two,
// CR, LF) and checks them at once; between them only the commas and the
// points text are looked at.
size_t WrittenRecordRun(const uint8_t* b, size_t n, const uint64_t* masks, size_t from,
                        RunStop* stop) {
  stop->lines = 0;
  stop->other_line = false;
  stop->text_end = 0;
  if (from >= n) return 0;
  Stops stops(masks, n, from);
  size_t done = from;  // the end of the last whole line checked
  for (;;) {
    const size_t s0 = stops.Next(), s1 = stops.Next(), s2 = stops.Next(), s3 = stops.Next(),
                 s4 = stops.Next(), s5 = stops.Next();
    // s0 < s1 < ... < s5, each n when not found.
    if (s5 >= n) return done - from;  // the bytes end within the line: no verdict on it
    const bool text = s0 == done && b[s0] == '"' && b[s1] == '"';
    bool ok = text && b[s1 + 1] == ',' && s2 == s1 + 2 && b[s2] == '"' && b[s3] == '"' &&
              b[s3 + 1] == ',' && b[s4] == '\r' && s5 == s4 + 1 && b[s5] == '\n' && s4 > s3 + 2 &&
              b[s3 + 2] != ' ' && b[s4 - 1] != ' ';
    if (ok) {
      for (size_t j = s3 + 2; j < s4; ++j) ok &= b[j] != ',';
    }
    if (!ok) {
      stop->other_line = true;
      stop->text_end = text ? s1 - from : 0;
      return done - from;
    }
    done = s5 + 1;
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
