// UTF-8 from the world (a command line, a terminal) as code page 437, each
// character to its byte, as the console takes typed characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qk {

struct Utf8Decoding {
  bool ok = true;
  std::string text;         // code page 437
  size_t at = 0;            // where a refused character begins
  std::string character;    // its bytes
  char32_t code_point = 0;  // its code point; 0 for bytes that are no UTF-8
};

// Bytes below 0x80 stay as they are; a character that code page 437 has no
// byte for, or bytes that form no UTF-8 character, stop the decoding.
Utf8Decoding Utf8ToCp437(std::string_view utf8);

// "U+20AC", as a character is named.
std::string CodePointName(char32_t code_point);

}  // namespace qk
