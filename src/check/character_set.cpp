#include "check/character_set.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/bits.h"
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
  char bytes[4] = {};  // the character's bytes so far
  size_t held = 0;
  uint64_t characters = 0;
  uint64_t first_line = 0, first_at = 0;
  std::string first;

  void Take(uint8_t c) {
    if (need > 0 && c >= low && c <= high) {
      bytes[held++] = static_cast<char>(c);
      low = 0x80;
      high = 0xBF;
      if (--need == 0 && characters++ == 0) {
        first_line = start_line;
        first_at = start;
        first.assign(bytes, held);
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
    low = 0x80;  // (a lead that came to nothing leaves no range behind)
    high = 0xBF;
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
    bytes[0] = static_cast<char>(c);
    held = 1;
  }
};

// Passes over the bytes from i on that change nothing but the count of
// lines and the offset, with no character under way: up to the first that
// may begin a character (one from 0xC2 on with a continuation byte after
// it: another begins none, and the byte after it is looked at as it comes)
// or ends the data. Gives where it stopped. Sixteen bytes at a time where
// the processor allows it, their line ends counted by their masks.
size_t PassInert(Utf8Count& count, std::string_view piece, size_t i) {
  const size_t from = i;
#if defined(__SSE2__)
  const size_t n = piece.size();
  // A byte from 0xC2 on: with its top bit flipped, above 0xC1 - 0x80 signed;
  // a continuation byte: flipped, from 0 to 0xBF - 0x80.
  const __m128i flip = _mm_set1_epi8(-128), below = _mm_set1_epi8(0xC1 - 0x80),
                above = _mm_set1_epi8(0xBF - 0x80 + 1);
  while (i + 17 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + i + 1));
    const __m128i lead = _mm_cmpgt_epi8(_mm_xor_si128(v, flip), below);
    const __m128i flipped = _mm_xor_si128(next, flip);
    const __m128i follows = _mm_andnot_si128(_mm_cmplt_epi8(flipped, _mm_setzero_si128()),
                                             _mm_cmplt_epi8(flipped, above));
    const __m128i stop =
        _mm_or_si128(_mm_and_si128(lead, follows), _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfData)));
    if (_mm_movemask_epi8(stop) != 0) break;
    const unsigned cr =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned lf =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    if ((cr | lf) != 0) {  // most blocks end no line
      const unsigned after_cr = (cr << 1) | (count.after_cr ? 1u : 0u);
      count.line += Ones16(cr) + Ones16(lf & ~after_cr & 0xFFFFu);
    }
    count.after_cr = (cr >> 15) & 1;
    i += 16;
  }
#else
  (void)piece;  // the bytes go one at a time, as they come
#endif
  count.at += i - from;
  return i;
}

std::string Convert(const char* name) {
  return std::string("iconv -f UTF-8 -t CP437 ") + name + " > " + name + ".437";
}

}  // namespace

struct CharacterScan::Count : Utf8Count {};

CharacterScan::CharacterScan() : count_(std::make_unique<Count>()) {}
CharacterScan::~CharacterScan() = default;

void CharacterScan::Take(std::string_view piece) {
  if (!started_) {  // the first three bytes tell whether a mark stands first
    const size_t more = std::min(piece.size(), 3 - head_.size());
    head_.append(piece.substr(0, more));
    piece.remove_prefix(more);
    if (head_.size() < 3) return;
    Start();
  }
  Utf8Count& count = *count_;
  for (size_t i = 0; i < piece.size() && !ended_;) {
    // While no character is under way, most bytes change nothing but the
    // offset and the line.
    if (count.need == 0) {
      const size_t from = i;
      i = PassInert(count, piece, i);
      if (i > from) continue;
    }
    if (piece[i] == kEndOfData) ended_ = true;
    if (!ended_) count.Take(static_cast<uint8_t>(piece[i]));
    ++i;
  }
}

void CharacterScan::StartAt(uint64_t line, uint64_t at) {
  started_ = true;
  count_->line = line;
  count_->at = at;
}

void CharacterScan::Append(const CharacterScan& later) {
  if (ended_) return;  // the readers take nothing after it
  Utf8Count& count = *count_;
  if (!started_) {  // the first piece: all of it
    started_ = later.started_;
    mark_ = later.mark_;
    head_ = later.head_;
    ended_ = later.ended_;
    count = *later.count_;
    return;
  }
  const Utf8Count before = count;
  count = *later.count_;
  if (before.characters > 0) {
    count.first_line = before.first_line;
    count.first_at = before.first_at;
    count.first = before.first;
  }
  count.characters += before.characters;
  ended_ = later.ended_;
}

void CharacterScan::Start() {
  started_ = true;
  mark_ = head_ == "\xEF\xBB\xBF";
  count_->at = mark_ ? 3 : 0;
  if (!mark_) Take(head_);  // (a file of fewer bytes has no mark)
}

void CharacterScan::ReportTo(Report& rep, const char* name, bool utf8) {
  if (!started_) Start();
  if (mark_)
    rep.Finding(Place(name, 1, 0) +
                "a UTF-8 byte order mark (EF BB BF): the readers take it as the first bytes of "
                "the first line; remove it with: tail -c +4 " +
                name + " > " + name + ".437");
  const Utf8Count& count = *count_;
  if (!utf8 || count.characters == 0) return;
  rep.Finding(
      Place(name, count.first_line, count.first_at) +
      Plural(count.characters, "character", "characters") + " in UTF-8, the first \"" +
      count.first +
      "\": the program reads code page 437; when the whole file is UTF-8, convert it with: " +
      Convert(name) + " (iconv stops at a byte that is not UTF-8)");
}

void CheckCharacterSet(Files& files, Os& os, Report& rep, const char* name, bool utf8) {
  RawBytes raw(os);
  try {
    raw.Open(files.ResolveName(name));
  } catch (const RunError&) {
    return;
  }
  CharacterScan scan;
  const std::string_view head = raw.Get(0, 3);
  scan.Take(head);
  if (utf8) raw.Stream(head.size(), raw.size(), [&](std::string_view piece) { scan.Take(piece); });
  scan.ReportTo(rep, name, utf8);
}

}  // namespace qk::check
