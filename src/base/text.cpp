/*
 * Helpers for comparing and displaying byte strings, independent of the locale. Case changes go
 * through one ASCII-only function, so bytes above 127 compare exactly. The hexadecimal pair turns
 * bytes into digits and back, and EscapedText makes control bytes visible.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/cp437.h"

namespace qk {

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text) c = Upper(c);
  return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  // Taken as unsigned, so a byte such as 0xE9 shifts to 14 and stays inside the digit table.
  for (unsigned char c : bytes) {
    h.push_back(kDigits[c >> 4]);
    h.push_back(kDigits[c & 15]);
  }
  return h;
}

bool ReadHexText(const std::string& hex, std::string* bytes) {
  if (hex.size() % 2) return false;
  // An odd length leaves the caller's bytes untouched, but a bad pair further on leaves those
  // already read.
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    std::string pair = hex.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes->push_back(static_cast<char>(v));
  }
  return true;
}

std::string EscapedText(std::string_view bytes, size_t max, bool glyphs) {
  std::string out;
  // The limit counts input bytes, so the escaped result can be longer than max.
  const size_t n = std::min(bytes.size(), max);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (glyphs) {
      AppendGlyphUtf8(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  if (bytes.size() > max) out += "...";
  return out;
}

}  // namespace qk
