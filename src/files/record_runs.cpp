// The written-form run: one pass over the read buffer that finds the bytes
// that could change a record (double quote, CR, LF, NUL, 0x1A and the other
// control bytes; commas where they matter) and checks that each line places
// them as the written form does; the run goes to the writer as one piece.
#include "files/record_runs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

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

// The stops of the bytes in order, one 64-byte block at a time.
template <bool kVector>
class Stops {
 public:
  Stops(const uint8_t* b, size_t n) : b_(b), n_(n) { mask_ = Mask(0); }
  // The next stop, or n when there is none.
  size_t Next() {
    while (mask_ == 0) {
      block_ += 64;
      if (block_ >= n_) return n_;
      mask_ = Mask(block_);
    }
    size_t i = block_ + static_cast<size_t>(__builtin_ctzll(mask_));
    mask_ &= mask_ - 1;
    return i;
  }

 private:
  uint64_t Mask(size_t at) const {
    size_t k = n_ - at;
#if defined(__SSE2__)
    if (kVector && k >= 64) return StopMaskVector(b_ + at);
#endif
    return StopMaskPortable(b_ + at, k < 64 ? k : 64);
  }
  const uint8_t* b_;
  size_t n_;
  size_t block_ = 0;
  uint64_t mask_ = 0;
};

// Takes the six stops of each line (the text's two quotes, the answer's two,
// CR, LF) and checks them at once; between them only the commas and the
// points text are looked at. Returns where the last whole written-form line
// ends.
template <bool kVector>
size_t Run(const uint8_t* b, size_t n, RunStop* stop) {
  Stops<kVector> stops(b, n);
  size_t done = 0;  // the end of the last whole line checked
  for (;;) {
    const size_t s0 = stops.Next(), s1 = stops.Next(), s2 = stops.Next(), s3 = stops.Next(),
                 s4 = stops.Next(), s5 = stops.Next();
    // s0 < s1 < ... < s5, each n when not found.
    if (s5 >= n) {  // the bytes end within the line: no verdict on it
      stop->other_line = false;
      stop->text_end = 0;
      return done;
    }
    const bool text = s0 == done && b[s0] == '"' && b[s1] == '"';
    bool ok = text && b[s1 + 1] == ',' && s2 == s1 + 2 && b[s2] == '"' && b[s3] == '"' &&
              b[s3 + 1] == ',' && b[s4] == '\r' && s5 == s4 + 1 && b[s5] == '\n' && s4 > s3 + 2 &&
              b[s3 + 2] != ' ' && b[s4 - 1] != ' ';
    if (ok) {
      for (size_t j = s3 + 2; j < s4; ++j) ok &= b[j] != ',';
    }
    if (!ok) {
      stop->other_line = true;
      stop->text_end = text ? s1 : 0;
      return done;
    }
    done = s5 + 1;
  }
}

}  // namespace

size_t WrittenRecordRunPortable(const uint8_t* b, size_t n, RunStop* stop) {
  RunStop ignored;
  return Run<false>(b, n, stop ? stop : &ignored);
}

size_t WrittenRecordRun(const uint8_t* b, size_t n, RunStop* stop) {
  RunStop ignored;
  return Run<true>(b, n, stop ? stop : &ignored);
}

std::string_view Files::ReadWrittenRecords(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return {};
  if (f.pos >= f.len) Refill(f);         // an empty buffer at the end stays empty
  if (f.pos == f.other_line) return {};  // already found not to be one
  const uint8_t* at = f.in.data() + f.pos;
  RunStop stop;
  size_t n = WrittenRecordRun(at, f.len - f.pos, &stop);
  // Kept until the buffer is filled again, so that the line is not looked at
  // again, and the reader of that line need not look for its text's end.
  f.other_line = stop.other_line ? f.pos + n : kNoLine;
  f.other_text_end = stop.text_end ? f.pos + stop.text_end : kNoLine;
  f.pos += n;
  return std::string_view(reinterpret_cast<const char*>(at), n);
}

void Files::WriteRun(TextFile h, std::string_view bytes) {
  Open& f = Writable(h);
  if (bytes.size() < kOutBuffer / 4) {
    Append(f, bytes);
    return;
  }
  // A long piece goes out straight from where it stands, after what waits.
  if (f.out_len > 0) FlushOut(f);
  while (!bytes.empty()) {
    long w = os_.Write(f.fd, bytes.data(), bytes.size());
    if (w < 0) Raise(w, Op::kWrite);
    if (w == 0) throw RunError(kDiskFull);
    bytes.remove_prefix(static_cast<size_t>(w));
    NoteWritten(os_, f, static_cast<size_t>(w));
  }
}

}  // namespace qk
