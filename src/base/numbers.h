// Conversions between numbers and text, as the files and the screen use them.
#pragma once

#include <cstdint>
#include <string>

namespace qk {

// The numeric value of a text: blanks, tabs, CR and LF anywhere are ignored;
// an optional sign, digits with an optional point and fraction, an optional
// exponent (E or D); the rest is ignored. No number gives 0.
double TextToNumber(const std::string& text);

// The same, character by character, in bounded room whatever the length of
// the text: exponents of any length, digits beyond what a double holds
// taken into its rounding.
class NumberReader {
 public:
  void Add(char c);
  double Value() const;

 private:
  enum State { kStart, kInteger, kFraction, kExponentStart, kExponentSign, kExponent, kDone };
  State state_ = kStart;
  bool negative_ = false;
  bool any_digit_ = false;
  std::string digits_;    // significant digits, no leading zeros, at most kKeep
  bool dropped_ = false;  // a nonzero digit beyond the kept ones
  long long scale_ = 0;   // the value is 0.digits_ x 10^(scale_ + exponent)
  bool exponent_negative_ = false;
  bool exponent_digit_ = false;
  long long exponent_ = 0;  // saturates: beyond it every value is 0 or infinite
};

// Rounds to the nearest integer, halves to the even neighbour; a result
// outside the 16-bit range raises RunError 6.
int16_t RoundToInt16(double value);

// True when the value rounds (half to even) into the 16-bit range.
bool FitsInt16(double value);

// A blank or a minus sign, then the digits: " 10", "-3", " 0".
std::string NumberToText(long long value);
inline std::string NumberToText(int value) { return NumberToText(static_cast<long long>(value)); }

// The console number form: sign character, digits, one trailing blank.
std::string ConsoleNumberForm(long long value);
inline std::string ConsoleNumberForm(int value) {
  return ConsoleNumberForm(static_cast<long long>(value));
}
// The same for a real: up to 15 significant digits, no trailing zeros, no
// zero before the point, the D exponent form when the plain form would need
// more than 15 digit positions.
std::string ConsoleNumberForm(double value);

}  // namespace qk
