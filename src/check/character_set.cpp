#include "check/character_set.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"

namespace qk::check {

namespace {

// Follows the bytes of a file one at a time: its lines by the readers' rule
// (CR LF, a lone CR or a bare LF ends one) and the multi-byte UTF-8
// characters among them.
struct Utf8Count {
  uint64_t line = 1, at = 0;
  bool after_cr = false;
  int need = 0;                     // continuation bytes still to come
  uint8_t low = 0x80, high = 0xBF;  // the range of the next one
  uint64_t start = 0, start_line = 0;
  std::string bytes;
  uint64_t characters = 0;
  uint64_t first_line = 0, first_at = 0;
  std::string first;

  void Take(uint8_t c) {
    if (need > 0 && c >= low && c <= high) {
      bytes.push_back(static_cast<char>(c));
      low = 0x80;
      high = 0xBF;
      if (--need == 0 && characters++ == 0) {
        first_line = start_line;
        first_at = start;
        first = bytes;
      }
    } else {
      need = 0;
      Lead(c);
    }
    if (c == '\n' && !after_cr) ++line;
    if (c == '\r') ++line;
    after_cr = c == '\r';
    ++at;
  }

  void Lead(uint8_t c) {
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return;
    }
    start = at;
    start_line = line;
    bytes.assign(1, static_cast<char>(c));
  }
};

// A byte that, with no character under way, begins none, and ends no line
// and not the data.
bool Inert(uint8_t c) { return c != '\r' && c != '\n' && c != kEndOfData && c < 0xC2; }

// The first byte at or after i that is not inert; the end when none is.
// Sixteen bytes at a time where the processor allows it.
size_t NextActive(std::string_view piece, size_t i) {
  const size_t n = piece.size();
#if defined(__SSE2__)
  // A byte from 0xC2 on: with its top bit flipped, above 0xC1 - 0x80 signed.
  const __m128i flip = _mm_set1_epi8(-128), below = _mm_set1_epi8(0xC1 - 0x80);
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + i));
    __m128i hit = _mm_cmpgt_epi8(_mm_xor_si128(v, flip), below);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfData)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  while (i < n && Inert(static_cast<uint8_t>(piece[i]))) ++i;
  return i;
}

std::string Convert(const char* name) {
  return std::string("iconv -f UTF-8 -t CP437 ") + name + " > " + name + ".437";
}

}  // namespace

void CheckCharacterSet(Files& files, Os& os, Report& rep, const char* name, bool utf8) {
  RawBytes raw(os);
  try {
    raw.Open(files.ResolveName(name));
  } catch (const RunError&) {
    return;
  }
  const bool mark = raw.Get(0, 3) == "\xEF\xBB\xBF";
  if (mark)
    rep.Finding(Place(name, 1, 0) +
                "a UTF-8 byte order mark (EF BB BF): the readers take it as the first bytes of "
                "the first line; remove it with: tail -c +4 " +
                name + " > " + name + ".437");
  if (!utf8) return;
  Utf8Count count;  // the characters after the mark
  count.at = mark ? 3 : 0;
  bool ended = false;  // at an end-of-data byte: the readers take nothing after it
  raw.Stream(count.at, raw.size(), [&](std::string_view piece) {
    for (size_t i = 0; i < piece.size() && !ended;) {
      // While no character is under way, bytes that neither begin one nor
      // end a line or the data change nothing but the offset.
      if (count.need == 0) {
        const size_t from = i;
        i = NextActive(piece, i);
        if (i > from) {
          count.at += i - from;
          count.after_cr = false;
          continue;
        }
      }
      if (piece[i] == kEndOfData) ended = true;
      if (!ended) count.Take(static_cast<uint8_t>(piece[i]));
      ++i;
    }
  });
  if (count.characters == 0) return;
  rep.Finding(
      Place(name, count.first_line, count.first_at) +
      Plural(count.characters, "character", "characters") + " in UTF-8, the first \"" +
      count.first +
      "\": the program reads code page 437; when the whole file is UTF-8, convert it with: " +
      Convert(name) + " (iconv stops at a byte that is not UTF-8)");
}

}  // namespace qk::check
