// The input buffer and the readers: lines, fields, plain records, integers.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif
#include <cstring>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"

namespace qk {

void Files::Refill(Open& f) {
  f.pos = 0;
  f.len = 0;
  if (f.at_end) return;
  long n = os_.Read(f.fd, f.in.data(), f.in.size());
  if (n < 0) Raise(n, Op::kRead);
  if (n == 0) {
    f.at_end = true;
    return;
  }
  const void* eod = std::memchr(f.in.data(), 0x1A, static_cast<size_t>(n));
  if (eod) {
    f.len = static_cast<size_t>(static_cast<const uint8_t*>(eod) - f.in.data());
    f.at_end = true;  // nothing after the end-of-data byte is ever delivered
  } else {
    f.len = static_cast<size_t>(n);
  }
}

inline int Files::Peek(Open& f) {
  if (f.pos < f.len) return f.in[f.pos];
  if (f.at_end) return -1;
  Refill(f);
  return f.pos < f.len ? f.in[f.pos] : -1;
}

inline int Files::Take(Open& f) {
  int c = Peek(f);
  if (c >= 0) ++f.pos;
  return c;
}

std::string Files::ReadTextLine(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  if (Peek(f) < 0) throw RunError(kInputPastEnd);
  std::string line;
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) break;
    // Copy the run of ordinary bytes in one go.
    // The run up to the first CR, LF or NUL, found with three fast scans.
    const uint8_t* b = f.in.data() + f.pos;
    size_t m = f.len - f.pos;
    if (const void* cr = std::memchr(b, '\r', m))
      m = static_cast<size_t>(static_cast<const uint8_t*>(cr) - b);
    if (const void* lf = std::memchr(b, '\n', m))
      m = static_cast<size_t>(static_cast<const uint8_t*>(lf) - b);
    if (const void* nul = std::memchr(b, 0, m))
      m = static_cast<size_t>(static_cast<const uint8_t*>(nul) - b);
    size_t i = f.pos + m;
    line.append(reinterpret_cast<const char*>(b), m);
    f.pos = i;
    if (i >= f.len) continue;
    uint8_t c = f.in[f.pos++];
    if (c == 0) continue;  // NUL bytes are dropped
    if (c == '\r' && Peek(f) == '\n') ++f.pos;
    break;  // CR, CR LF or a bare LF ends the line
  }
  return line;
}

std::string Files::ReadField(TextFile h) {
  std::string v;
  ReadField(h, v);
  return v;
}

namespace {
// Appends bytes, leaving out NUL bytes.
void AppendWithoutNul(std::string& v, const uint8_t* b, size_t n) {
  const void* nul = std::memchr(b, 0, n);
  if (!nul) {
    v.append(reinterpret_cast<const char*>(b), n);
    return;
  }
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) v.push_back(static_cast<char>(b[i]));
}

// A set of bytes, for the scans that stop at any of them.
struct ByteSet {
  bool has[256] = {};
  ByteSet(std::initializer_list<char> bytes) {
    for (char c : bytes) has[static_cast<uint8_t>(c)] = true;
  }
};
// What ends a run of an unquoted field, and of a field of a plain record.
const ByteSet kUnquotedStops = {',', '\r', '\n', '\0'};
const ByteSet kPlainStops = {'"', ',', '\r', '\n', '\0'};
}  // namespace

void Files::ReadField(TextFile h, std::string& v) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  v.clear();
  while (Peek(f) == ' ') ++f.pos;
  int c = Peek(f);
  if (c < 0) throw RunError(kInputPastEnd);
  if (c == '"') {
    ++f.pos;
    for (;;) {
      if (f.pos >= f.len && Peek(f) < 0) break;
      const uint8_t* b = f.in.data() + f.pos;
      size_t n = f.len - f.pos;
      const void* q = std::memchr(b, '"', n);
      size_t m = q ? static_cast<size_t>(static_cast<const uint8_t*>(q) - b) : n;
      AppendWithoutNul(v, b, m);
      f.pos += m;
      if (q) {
        ++f.pos;
        break;
      }
    }
    while (Peek(f) == ' ') ++f.pos;
    c = Peek(f);
    if (c == ',') {
      ++f.pos;
    } else if (c == '\r') {
      ++f.pos;
      if (Peek(f) == '\n') ++f.pos;
    }
    return;
  }
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) break;
    size_t i = f.pos;
    while (i < f.len && !kUnquotedStops.has[f.in[i]]) ++i;
    v.append(reinterpret_cast<const char*>(f.in.data() + f.pos), i - f.pos);
    f.pos = i;
    if (i >= f.len) continue;
    c = f.in[f.pos++];
    if (c == ',') break;
    if (c == '\r') {
      if (Peek(f) == '\n') ++f.pos;
      break;
    }
    if (c == '\n' && Peek(f) == '\r') ++f.pos;  // a CR right after a dropped LF goes too
    // LF and NUL bytes are dropped
  }
  size_t lead = 0;
  while (lead < v.size() && v[lead] == '\t') ++lead;
  size_t end = v.size();
  while (end > lead && v[end - 1] == ' ') --end;
  if (lead > 0 || end < v.size()) v = v.substr(lead, end - lead);
}

namespace {
// The first byte of the set in [p, end), or end: a quote, comma, CR, LF or
// NUL for plain fields, a quote or NUL inside quotes. Sixteen bytes at a time
// where the processor allows it; the lines are long and these bytes few.
template <bool kQuotedOnly>
const uint8_t* NextStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'),
                lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, nul));
    if (!kQuotedOnly)
      hit = _mm_or_si128(hit,
                         _mm_or_si128(_mm_cmpeq_epi8(v, comma),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#elif defined(__ARM_NEON)
  const uint8x16_t quote = vdupq_n_u8('"'), comma = vdupq_n_u8(','), cr = vdupq_n_u8('\r'),
                   lf = vdupq_n_u8('\n'), nul = vdupq_n_u8(0);
  while (end - p >= 16) {
    uint8x16_t v = vld1q_u8(p);
    uint8x16_t hit = vorrq_u8(vceqq_u8(v, quote), vceqq_u8(v, nul));
    if (!kQuotedOnly)
      hit = vorrq_u8(hit, vorrq_u8(vceqq_u8(v, comma), vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, lf))));
    // Each byte's 0x00 or 0xFF narrowed to four bits: a 64-bit mask, byte i at bits 4i.
    uint64_t mask =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hit), 4)), 0);
    if (mask != 0) return p + (__builtin_ctzll(mask) >> 2);
    p += 16;
  }
#endif
  while (p < end && (kQuotedOnly ? (*p != '"' && *p != 0) : !kPlainStops.has[*p])) ++p;
  return p;
}
}  // namespace

bool Files::ReadPlainRecord(TextFile h, std::string_view fields[3]) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput || Peek(f) < 0) return false;
  const uint8_t* b = f.in.data();
  const uint8_t* p = b + f.pos;
  const uint8_t* end = b + f.len;
  auto run = [&](const uint8_t* from) { return NextStop<false>(from, end); };
  auto quoted = [&](const uint8_t* from) { return NextStop<true>(from, end); };
  auto view = [](const uint8_t* from, const uint8_t* to) {
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  };
  // Field 1: quoted (commas, CR and LF inside are part of it), closed by a
  // quote and a comma.
  if (*p != '"') return false;
  const uint8_t* q = quoted(p + 1);
  if (q + 1 >= end || *q != '"' || q[1] != ',') return false;
  fields[0] = view(p + 1, q);
  p = q + 2;
  // Field 2: quoted, or plain with nothing that reading would drop or trim.
  if (p < end && *p == '"') {
    q = quoted(p + 1);
    if (q + 1 >= end || *q != '"' || q[1] != ',') return false;
    fields[1] = view(p + 1, q);
    p = q + 2;
  } else {
    q = run(p);
    if (q >= end || *q != ',') return false;
    if (q > p && (*p == ' ' || *p == '\t' || q[-1] == ' ')) return false;
    fields[1] = view(p, q);
    p = q + 1;
  }
  // Field 3: plain to CR LF; reading skips its leading blanks.
  while (p < end && *p == ' ') ++p;
  q = run(p);
  if (q + 1 >= end || *q != '\r' || q[1] != '\n') return false;
  if (q == p || *p == '"' || *p == '\t' || q[-1] == ' ') return false;
  fields[2] = view(p, q);
  f.pos = static_cast<size_t>(q + 2 - b);
  return true;
}

int16_t Files::ReadIntegerField(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  while (Peek(f) == ' ') ++f.pos;
  if (Peek(f) < 0) throw RunError(kInputPastEnd);
  std::string v;
  bool by_space = false;
  for (;;) {
    int c = Peek(f);
    if (c < 0) break;
    if (c == ' ') {
      by_space = true;
      break;
    }
    ++f.pos;
    if (c == ',') break;
    if (c == '\r') {
      if (Peek(f) == '\n') ++f.pos;
      break;
    }
    if (c == 0) continue;
    v.push_back(static_cast<char>(c));
  }
  if (by_space) {
    while (Peek(f) == ' ') ++f.pos;
    int c = Peek(f);
    if (c == ',') {
      ++f.pos;
    } else if (c == '\r') {
      ++f.pos;
      if (Peek(f) == '\n') ++f.pos;
    }
  }
  return RoundToInt16(TextToNumber(v));
}

bool Files::EndOfFile(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return true;
  return Peek(f) < 0;
}

}  // namespace qk
