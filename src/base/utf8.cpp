#include "base/utf8.h"

#include <cstdint>
#include <cstdio>

#include "base/cp437.h"

namespace qk {

Utf8Decoding Utf8ToCp437(std::string_view utf8) {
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
    const size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    bool whole = len > 0 && i + len <= utf8.size();
    for (size_t k = 1; whole && k < len; ++k) {
      const uint8_t c = static_cast<uint8_t>(utf8[i + k]);
      whole = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    const int code = whole ? UnicodeToCp437(cp) : -1;
    if (code <= 0) {
      d.ok = false;
      d.at = i;
      d.character = std::string(utf8.substr(i, whole ? len : 1));
      d.code_point = whole ? cp : 0;
      return d;
    }
    d.text.push_back(static_cast<char>(code));
    i += len;
  }
  return d;
}

std::string CodePointName(char32_t code_point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
  return name;
}

}  // namespace qk
