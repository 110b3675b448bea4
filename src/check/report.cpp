/*
 * Builds the pieces of text that findings are put together from: bytes made fit for a terminal,
 * numbers, error names and line heads. The functions keep no state and write nothing; they build
 * on one another, as StopText does on ErrorText and Num.
 */
#include "check/report.h"

#include <algorithm>
#include <cstdio>

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/text.h"

namespace qk::check {

std::string Shown(std::string_view bytes, size_t max) { return EscapedText(bytes, max, true); }

std::string Glyphs(std::string_view words) {
  std::string out;
  for (char c : words) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (static_cast<uint8_t>(c) < 0x80) {
      out.push_back(c);
    } else {
      AppendGlyphUtf8(out, static_cast<uint8_t>(c));
    }
  }
  return out;
}

std::string Quoted(std::string_view bytes) {
  std::string out(1, '"');
  out += Shown(bytes);
  out.push_back('"');
  return out;
}

std::string Num(uint64_t n) { return std::to_string(n); }

std::string Real(double v) {
  std::string s = ConsoleNumberForm(v);
  size_t a = s.find_first_not_of(' ');
  size_t b = s.find_last_not_of(' ');
  // A form of blanks only gives "0"; substr from npos would throw.
  return a == std::string::npos ? "0" : s.substr(a, b - a + 1);
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return Num(n) + " " + (n == 1 ? one : many);
}

std::string ErrorText(int number) {
  return "error " + Num(number) + " (" + ErrorName(number) + ")";
}

std::string Place(const char* file, uint64_t line, uint64_t byte) {
  return std::string(file) + ":" + Num(line) + " (byte " + Num(byte) + "): ";
}

std::string StopText(const Stop& stop) {
  return ErrorText(stop.number) + " at line " + Num(static_cast<uint64_t>(stop.place));
}

}  // namespace qk::check
