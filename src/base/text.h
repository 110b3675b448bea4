// Small text helpers shared by every layer.
#pragma once

#include <string>
#include <string_view>

namespace qk {

// Letters a to z to A to Z, nothing else changed.
std::string UpperCase(std::string text);

// The same text, letters a to z taken as A to Z.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// Bytes as two hexadecimal digits each (capitals), and back; false for a
// text that is not such digits.
std::string HexText(const std::string& bytes);
bool ReadHexText(const std::string& hex, std::string* bytes);

// At most `max` bytes of a text as a report shows them: CR, LF and tab as
// \r, \n and \t, other control bytes as \xHH, a backslash doubled; every
// other byte as it is, or with `glyphs` as the UTF-8 form of its code page
// 437 glyph. "..." follows a text that was longer.
std::string EscapedText(std::string_view bytes, size_t max, bool glyphs);

}  // namespace qk
