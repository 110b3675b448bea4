#include "base/utf8.h"

#include <cstdint>
#include <cstdio>

#include "base/cp437.h"

namespace qk {

namespace {
// The length of the character a lead byte begins; 0 for no lead byte.
size_t LeadLength(uint8_t b) {
  return (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
}
}  // namespace

size_t DecodeUtf8(std::string_view bytes, char32_t* code_point) {
  if (bytes.empty()) return 0;
  const uint8_t b = static_cast<uint8_t>(bytes[0]);
  if (b < 0x80) {
    *code_point = b;
    return 1;
  }
  const size_t len = LeadLength(b);
  if (len == 0 || bytes.size() < len) return 0;
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const uint8_t c = static_cast<uint8_t>(bytes[k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *code_point = cp;
  return len;
}

namespace {

// The decoding of both kinds: with `nearest`, characters the code page lacks
// take their nearest forms and the decoding goes on past a refused one.
Utf8Decoding Decode(std::string_view utf8, bool nearest) {
  Utf8Decoding d;
  d.text.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const uint8_t b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      d.text.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = DecodeUtf8(utf8.substr(i), &cp);
    const int code = len > 0 ? UnicodeToCp437(cp) : -1;
    // Only the upper half's glyphs stand for themselves in a file's text:
    // the lower codes are the control codes of the screen.
    const char* form = nullptr;
    if (nearest && len > 0 && code < 0x80) form = NearestCp437Form(cp);
    if (form != nullptr) {
      d.text += form;
    } else if (code > 0 && (!nearest || code >= 0x80)) {
      d.text.push_back(static_cast<char>(code));
    } else {
      if (d.ok) {
        d.ok = false;
        d.at = i;
        d.character = std::string(utf8.substr(i, len > 0 ? len : 1));
        d.code_point = len > 0 ? cp : 0;
      }
      if (!nearest) return d;
      d.text.push_back('?');
    }
    i += len > 0 ? len : 1;
  }
  return d;
}

}  // namespace

Utf8Decoding Utf8ToCp437(std::string_view utf8) { return Decode(utf8, false); }

Utf8Decoding Utf8ToCp437Nearest(std::string_view utf8) { return Decode(utf8, true); }

void Utf8Sniffer::Feed(std::string_view bytes) {
  size_t i = 0;
  if (!valid_) return;
  if (!pending_.empty()) {
    // The cut character, completed from the new piece.
    const size_t need = LeadLength(static_cast<uint8_t>(pending_[0]));
    while (i < bytes.size() && pending_.size() < need) pending_.push_back(bytes[i++]);
    if (pending_.size() < need) return;
    char32_t cp = 0;
    valid_ = DecodeUtf8(pending_, &cp) > 0;
    pending_.clear();
  }
  while (valid_ && i < bytes.size()) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    high_ = true;
    char32_t cp = 0;
    const size_t len = DecodeUtf8(bytes.substr(i), &cp);
    if (len > 0) {
      i += len;
      continue;
    }
    // A lead byte near the end of the piece may be completed by the next.
    const size_t need = LeadLength(b);
    if (need > 0 && bytes.size() - i < need) {
      pending_.assign(bytes.substr(i));
      return;
    }
    valid_ = false;
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

}  // namespace qk
