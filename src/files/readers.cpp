// The readers: lines, fields, plain records, integers (the input buffer they
// take their bytes from: input.cpp).
//
// One rule for line ends holds in every reader: a CR, with one LF right
// after it, or a bare LF. So a record is the same record whichever reader
// takes it, and a file saved by a Unix editor reads line by line.
#include <unistd.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif
#include <cstring>
#include <string>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"
#include "files/record_runs.h"

namespace qk {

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

// After a CR or LF that ends a line or field: an LF right after a CR
// belongs to the same line end.
inline void Files::TakeLineEnd(Open& f, int c) {
  if (c == '\r' && Peek(f) == '\n') ++f.pos;
}

namespace {
// The bytes that stop a scan.
enum Stop : unsigned { kCr = 1, kLf = 2, kNul = 4, kComma = 8, kQuote = 16 };

template <unsigned kStops>
constexpr bool IsStop(uint8_t c) {
  return ((kStops & kCr) && c == '\r') || ((kStops & kLf) && c == '\n') ||
         ((kStops & kNul) && c == 0) || ((kStops & kComma) && c == ',') ||
         ((kStops & kQuote) && c == '"');
}

// The first stop byte in [p, end), or end. Sixteen bytes at a time where the
// processor allows it: lines are long and these bytes few.
template <unsigned kStops>
const uint8_t* NextStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    if (kStops & kCr) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    if (kStops & kLf) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (kStops & kNul) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    if (kStops & kComma) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
    if (kStops & kQuote) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#elif defined(__ARM_NEON)
  while (end - p >= 16) {
    uint8x16_t v = vld1q_u8(p);
    uint8x16_t hit = vdupq_n_u8(0);
    if (kStops & kCr) hit = vorrq_u8(hit, vceqq_u8(v, vdupq_n_u8('\r')));
    if (kStops & kLf) hit = vorrq_u8(hit, vceqq_u8(v, vdupq_n_u8('\n')));
    if (kStops & kNul) hit = vorrq_u8(hit, vceqq_u8(v, vdupq_n_u8(0)));
    if (kStops & kComma) hit = vorrq_u8(hit, vceqq_u8(v, vdupq_n_u8(',')));
    if (kStops & kQuote) hit = vorrq_u8(hit, vceqq_u8(v, vdupq_n_u8('"')));
    // Each byte's 0x00 or 0xFF narrowed to four bits: a 64-bit mask, byte i at bits 4i.
    uint64_t mask =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hit), 4)), 0);
    if (mask != 0) return p + (__builtin_ctzll(mask) >> 2);
    p += 16;
  }
#endif
  while (p < end && !IsStop<kStops>(*p)) ++p;
  return p;
}

// Appends what room `keep` leaves, and counts every byte.
void AppendKept(std::string& v, const uint8_t* b, size_t n, size_t keep, uint64_t& length) {
  length += n;
  if (v.size() < keep) v.append(reinterpret_cast<const char*>(b), std::min(n, keep - v.size()));
}

}  // namespace

std::string Files::ReadTextLine(TextFile h) {
  uint64_t length = 0;
  return ReadTextLine(h, std::string::npos, &length);
}

std::string Files::ReadTextLine(TextFile h, size_t keep, uint64_t* length) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  if (Peek(f) < 0) throw RunError(kInputPastEnd);
  std::string line;
  *length = 0;
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) break;
    // The run up to the first CR, LF or NUL, in one scan.
    const uint8_t* b = f.in.data() + f.pos;
    const uint8_t* stop = NextStop<kCr | kLf | kNul>(b, f.in.data() + f.len);
    size_t m = static_cast<size_t>(stop - b);
    AppendKept(line, b, m, keep, *length);
    f.pos += m;
    if (f.pos >= f.len) continue;
    uint8_t c = f.in[f.pos++];
    if (c == 0) {  // NUL bytes are dropped, a run of them at a time
      while (f.pos < f.len && f.in[f.pos] == 0) ++f.pos;
      continue;
    }
    TakeLineEnd(f, c);
    break;
  }
  return line;
}

std::string Files::ReadField(TextFile h) {
  std::string v;
  ReadField(h, v);
  return v;
}

namespace {
// Where a field's bytes go: into a text (trimmed when the field ends), or
// straight on to a file as they come.
struct TextSink {
  std::string& v;
  void Add(const uint8_t* b, size_t n) { v.append(reinterpret_cast<const char*>(b), n); }
};
}  // namespace

// An unquoted field's bytes, as they come, without its leading tabs and
// trailing blanks: blanks wait until a byte after them shows they are not
// trailing.
template <class Out>
struct Files::TrimmingSink {
  Out& out;
  bool leading = true;
  size_t blanks = 0;
  void Add(const uint8_t* b, size_t n) {
    while (n > 0) {
      if (leading) {
        if (*b == '\t') {
          ++b;
          --n;
          continue;
        }
        leading = false;
      }
      size_t run = 0;
      while (run < n && b[run] != ' ') ++run;
      if (run > 0) {
        for (; blanks > 0; blanks -= std::min<size_t>(blanks, 16))
          out.Add(Blanks(), std::min<size_t>(blanks, 16));
        out.Add(b, run);
      }
      while (run < n && b[run] == ' ') {
        ++blanks;
        ++run;
      }
      b += run;
      n -= run;
    }
  }
  static const uint8_t* Blanks() {
    static const uint8_t kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    return kBlanks;
  }
};

template <class Sink>
FieldRead::End Files::ScanField(Open& f, Sink& sink) {
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  while (Peek(f) == ' ') ++f.pos;
  int c = Peek(f);
  if (c < 0) throw RunError(kInputPastEnd);
  if (c == '"') {
    // A quoted value holds commas, CR and LF; NUL bytes are dropped.
    ++f.pos;
    for (;;) {
      if (f.pos >= f.len && Peek(f) < 0) return FieldRead::kData;
      const uint8_t* b = f.in.data() + f.pos;
      const uint8_t* stop = NextStop<kQuote | kNul>(b, f.in.data() + f.len);
      sink.Add(b, static_cast<size_t>(stop - b));
      f.pos += static_cast<size_t>(stop - b);
      if (f.pos >= f.len) continue;
      if (f.in[f.pos++] == '"') break;
      while (f.pos < f.len && f.in[f.pos] == 0) ++f.pos;  // a run of NUL bytes
    }
    while (Peek(f) == ' ') ++f.pos;
    c = Peek(f);
    if (c == ',' || c == '\r' || c == '\n') {
      ++f.pos;
      TakeLineEnd(f, c);
      return c == ',' ? FieldRead::kComma : FieldRead::kLineEnd;
    }
    return c < 0 ? FieldRead::kData : FieldRead::kNext;
  }
  TrimmingSink<Sink> trimmed{sink};
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) return FieldRead::kData;
    const uint8_t* b = f.in.data() + f.pos;
    const uint8_t* stop = NextStop<kComma | kCr | kLf | kNul>(b, f.in.data() + f.len);
    trimmed.Add(b, static_cast<size_t>(stop - b));
    f.pos += static_cast<size_t>(stop - b);
    if (f.pos >= f.len) continue;
    c = f.in[f.pos++];
    if (c == 0) {
      while (f.pos < f.len && f.in[f.pos] == 0) ++f.pos;  // a run of NUL bytes
      continue;
    }
    TakeLineEnd(f, c);  // a comma or a line end ends the field
    return c == ',' ? FieldRead::kComma : FieldRead::kLineEnd;
  }
}

void Files::ReadField(TextFile h, std::string& v) {
  Open& f = GetText(h);
  v.clear();
  TextSink sink{v};
  ScanField(f, sink);
}

namespace {
// Keeps the first bytes of a value and notes its length and what it holds.
struct MeasuringSink {
  std::string& head;
  size_t keep;
  FieldRead& read;
  void Add(const uint8_t* b, size_t n) {
    if (n == 0) return;
    if (read.length == 0) read.first = static_cast<char>(b[0]);
    read.last = static_cast<char>(b[n - 1]);
    read.length += n;
    if (head.size() < keep)
      head.append(reinterpret_cast<const char*>(b), std::min(n, keep - head.size()));
    if (!read.line_ends &&
        (std::memchr(b, '\r', n) != nullptr || std::memchr(b, '\n', n) != nullptr))
      read.line_ends = true;
    if (!read.quotes && std::memchr(b, '"', n) != nullptr) read.quotes = true;
    if (!read.commas && std::memchr(b, ',', n) != nullptr) read.commas = true;
    if (!read.blanks && std::memchr(b, ' ', n) != nullptr) read.blanks = true;
  }
};
}  // namespace

void Files::ReadField(TextFile h, std::string& head, size_t keep, FieldRead* read) {
  Open& f = GetText(h);
  head.clear();
  *read = FieldRead{};
  if (f.mode == FileMode::kInput) {
    while (Peek(f) == ' ') ++f.pos;
    read->quoted = Peek(f) == '"';
  }
  MeasuringSink sink{head, keep, *read};
  read->end = ScanField(f, sink);
}

std::string_view Files::ReadRawInput(TextFile h, size_t max) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  if (Peek(f) < 0) return {};
  size_t n = std::min(max, f.len - f.pos);
  std::string_view bytes(reinterpret_cast<const char*>(f.in.data() + f.pos), n);
  f.pos += n;
  return bytes;
}

struct Files::FileSink {
  Files& files;
  Open& out;
  void Add(const uint8_t* b, size_t n) {
    files.Append(out, std::string_view(reinterpret_cast<const char*>(b), n));
  }
};

void Files::CopyField(TextFile in, TextFile out) {
  Open& f = GetText(in);
  Open& o = Writable(out);
  FileSink sink{*this, o};
  ScanField(f, sink);
}

namespace {
template <class Out>
struct HeadSink {
  Out& file;
  std::string& head;
  size_t room;
  void Add(const uint8_t* b, size_t n) {
    if (head.size() < room)
      head.append(reinterpret_cast<const char*>(b), std::min(n, room - head.size()));
    file.Add(b, n);
  }
};
struct NullSink {
  void Add(const uint8_t*, size_t) {}
};
}  // namespace

std::string Files::CopyFieldKeepingHead(TextFile in, TextFile out, size_t head) {
  Open& f = GetText(in);
  Open& o = Writable(out);
  FileSink file{*this, o};
  std::string kept;
  HeadSink<FileSink> sink{file, kept, head};
  ScanField(f, sink);
  return kept;
}

void Files::SkipField(TextFile in) {
  Open& f = GetText(in);
  NullSink sink;
  ScanField(f, sink);
}

void Files::SkipBlankLines(TextFile in) {
  Open& f = GetText(in);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  for (int c = Peek(f); c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; c = Peek(f))
    ++f.pos;
}

bool Files::ReadPlainRecord(TextFile h, std::string_view fields[3]) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput || Peek(f) < 0) return false;
  const uint8_t* b = f.in.data();
  const uint8_t* p = b + f.pos;
  const uint8_t* end = b + f.len;
  auto run = [&](const uint8_t* from) {
    return NextStop<kQuote | kComma | kCr | kLf | kNul>(from, end);
  };
  auto quoted = [&](const uint8_t* from) { return NextStop<kQuote | kNul>(from, end); };
  auto view = [](const uint8_t* from, const uint8_t* to) {
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  };
  // Field 1: quoted (commas, CR and LF inside are part of it), closed by a
  // quote and a comma.
  if (*p != '"') return false;
  // The text's end, when the written-form run has already found it.
  const uint8_t* q =
      f.pos == f.other_line && f.other_text_end != kNoLine ? b + f.other_text_end : quoted(p + 1);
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
  // Field 3: plain to CR LF or a bare LF; reading skips its leading blanks.
  // A lone CR at the end of the buffer may yet have its LF: left to ReadField.
  while (p < end && *p == ' ') ++p;
  q = run(p);
  size_t line_end;
  if (q < end && *q == '\n') {
    line_end = 1;
  } else if (q + 1 < end && *q == '\r' && q[1] == '\n') {
    line_end = 2;
  } else {
    return false;
  }
  if (q == p || *p == '"' || *p == '\t' || q[-1] == ' ') return false;
  fields[2] = view(p, q);
  f.pos = static_cast<size_t>(q + line_end - b);
  return true;
}

int16_t Files::ReadIntegerField(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  while (Peek(f) == ' ') ++f.pos;
  if (Peek(f) < 0) throw RunError(kInputPastEnd);
  // The number is taken as the bytes come: a field longer than any number
  // is never held whole.
  NumberReader number;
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
    if (c == '\r' || c == '\n') {
      TakeLineEnd(f, c);
      break;
    }
    if (c == 0) continue;
    number.Add(static_cast<char>(c));
  }
  if (by_space) {
    while (Peek(f) == ' ') ++f.pos;
    int c = Peek(f);
    if (c == ',' || c == '\r' || c == '\n') {
      ++f.pos;
      TakeLineEnd(f, c);
    }
  }
  return RoundToInt16(number.Value());
}

bool Files::EndOfFile(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return true;
  return Peek(f) < 0;
}

off_t Files::EndOfDataByte(TextFile h) {
  Open& f = GetText(h);
  return Peek(f) < 0 ? f.eod_byte : -1;
}

}  // namespace qk
