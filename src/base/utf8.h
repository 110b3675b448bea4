// UTF-8 from the world (a command line, a terminal, a question file) as code
// page 437, each character to its byte, as the console takes typed
// characters; and telling whether a file's bytes are UTF-8 at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qk {

// The byte order mark that some editors put at the start of a UTF-8 file.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

// The same for a question file's text: a character that code page 437 lacks
// is written as its nearest form (NearestCp437Form), and only one with no
// such form is refused. The decoding goes on past a refused character,
// which the text then shows as '?'; `at`, `character` and `code_point` name
// the first one.
Utf8Decoding Utf8ToCp437Nearest(std::string_view utf8);

// The length of the UTF-8 character that starts at bytes[0] (1 to 4) and its
// code point; 0 when the bytes start no whole, shortest-form character
// (a cut one, a surrogate, one beyond U+10FFFF).
size_t DecodeUtf8(std::string_view bytes, char32_t* code_point);

// Watches a file's bytes go by, in pieces of any size, and tells whether
// they read as UTF-8 text: every byte above 127 part of a valid character,
// and at least one of them.
class Utf8Sniffer {
 public:
  void Feed(std::string_view bytes);
  bool IsUtf8() const { return valid_ && high_ && pending_.empty(); }
  // False once some bytes are no UTF-8: nothing more to learn.
  bool Undecided() const { return valid_; }

 private:
  std::string pending_;  // a character cut by the end of a piece
  bool valid_ = true;
  bool high_ = false;
};

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// "U+20AC", as a character is named.
std::string CodePointName(char32_t code_point);

}  // namespace qk
