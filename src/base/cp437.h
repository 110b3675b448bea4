// Code page 437: every byte's glyph as a Unicode code point, and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qk {

// The Unicode code point of the glyph of a CP437 byte (the control codes
// included; 0 shows as a blank).
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte of a code point, or -1 when the code page has none.
int UnicodeToCp437(char32_t cp);

// For a character that code page 437 lacks, its nearest form in plain
// characters by one fixed table: typographic quotes to ' and ", dashes to -,
// the ellipsis to ..., odd blanks to a blank, letters with marks to their
// base letter, marks of their own to nothing; nullptr for any other.
const char* NearestCp437Form(char32_t cp);

// Appends the UTF-8 form of the glyph of a CP437 byte.
void AppendGlyphUtf8(std::string& out, uint8_t byte);

// CP437 text to UTF-8, every byte shown as its glyph.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace qk
