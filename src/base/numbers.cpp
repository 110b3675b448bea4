/*
 * Converts text to doubles and numbers back to text. NumberReader moves through its states one
 * character at a time, gathering digits, a decimal scale and an exponent, and Value joins these
 * into one string for strtod; TextToNumber feeds it a whole text. RoundToInt16 takes its range
 * from FitsInt16, and whole numbers in either console form go through NumberToText.
 */
#include "base/numbers.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error_numbers.h"
#include "base/run_error.h"

namespace qk {

namespace {
// More significant digits than any double needs for correct rounding.
constexpr size_t kKeep = 800;
constexpr long long kExponentCap = 1000000000LL;
}  // namespace

void NumberReader::Add(char ch) {
  if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') return;
  const bool digit = ch >= '0' && ch <= '9';
  switch (state_) {
    case kStart:
      state_ = kInteger;
      if (ch == '+' || ch == '-') {
        negative_ = ch == '-';
        return;
      }
      [[fallthrough]];
    case kInteger:
    case kFraction:
      if (digit) {
        any_digit_ = true;
        // Places before the point count up the scale; a zero ahead of the
        // first significant digit gives no place, or one less after the point.
        if (digits_.empty() && ch == '0') {
          // In "0.05" the zero after the point makes the scale -1 and the 5 is the only digit
          // kept, giving 0.5e-1.
          if (state_ == kFraction) --scale_;
          return;
        }
        // Counts even when the digit itself is no longer kept, since its place still makes the
        // number ten times larger.
        if (state_ == kInteger) ++scale_;
        if (digits_.size() < kKeep) {
          digits_.push_back(ch);
        } else if (ch != '0') {
          dropped_ = true;
        }
        return;
      }
      if (ch == '.' && state_ == kInteger) {
        state_ = kFraction;
        return;
      }
      if (any_digit_ && (ch == 'E' || ch == 'e' || ch == 'D' || ch == 'd')) {
        state_ = kExponentStart;
        return;
      }
      state_ = kDone;
      return;
    case kExponentStart:
      if (ch == '+' || ch == '-') {
        exponent_negative_ = ch == '-';
        state_ = kExponentSign;
        return;
      }
      [[fallthrough]];
    case kExponentSign:
    case kExponent:
      if (digit) {
        state_ = kExponent;
        exponent_digit_ = true;
        // Growth stops at the cap, so the exponent stays below 10000000000 and cannot overflow.
        if (exponent_ < kExponentCap) exponent_ = exponent_ * 10 + (ch - '0');
        return;
      }
      state_ = kDone;
      return;
    case kDone:
      return;
  }
}

double NumberReader::Value() const {
  // "-0" keeps its sign as a negative zero; a lone "-" has no digit and gives plain 0.
  if (!any_digit_ || digits_.empty()) return negative_ && any_digit_ ? -0.0 : 0.0;
  long long e = scale_;
  // An exponent letter without digits after it, as in "5E", changes nothing.
  if (exponent_digit_) e += exponent_negative_ ? -exponent_ : exponent_;
  if (e > 100000) return negative_ ? -HUGE_VAL : HUGE_VAL;
  if (e < -100000) return negative_ ? -0.0 : 0.0;
  std::string num = negative_ ? "-0." : "0.";
  num += digits_;
  if (dropped_) num.push_back('1');  // keeps a value beyond a halfway point above it
  num += 'e';
  num += std::to_string(e);
  return std::strtod(num.c_str(), nullptr);
}

double TextToNumber(const std::string& text) {
  NumberReader r;
  for (char c : text) r.Add(c);
  return r.Value();
}

bool FitsInt16(double value) {
  if (std::isnan(value)) return false;
  // In the default rounding mode 32767.5 goes to the even 32768 and is refused, while -32768.5
  // goes to -32768 and fits.
  double r = std::nearbyint(value);
  return r >= -32768.0 && r <= 32767.0;
}

int16_t RoundToInt16(double value) {
  if (!FitsInt16(value)) throw RunError(kOverflow);
  return static_cast<int16_t>(std::nearbyint(value));
}

std::string NumberToText(long long value) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude has no
  // positive signed form.
  unsigned long long u = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                   : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  *--p = value < 0 ? '-' : ' ';
  return std::string(p, end);
}

std::string ConsoleNumberForm(long long value) {
  std::string s = NumberToText(value);
  s.push_back(' ');
  return s;
}

std::string ConsoleNumberForm(double value) {
  if (value == 0.0 || std::isnan(value)) return " 0 ";
  // The bound also keeps infinities and values too large for long long away from the cast.
  if (std::fabs(value) < 1e15 && value == std::trunc(value))
    return ConsoleNumberForm(static_cast<long long>(value));  // a whole number
  std::string sign = value < 0 ? "-" : " ";
  double a = std::fabs(value);
  if (std::isinf(a)) return sign.append("1D+308 ");
  // 15 significant digits: d.dddddddddddddde+XX
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", a);
  std::string s(buf);
  size_t epos = s.find('e');
  std::string mant = s.substr(0, epos);
  int exp10 = std::atoi(s.c_str() + epos + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // value = 0.digits x 10^(exp10 + 1)
  int e = exp10 + 1;
  int n = static_cast<int>(digits.size());
  std::string body;
  int positions;
  // Counts the digit positions of the plain form: 0.00125 has digits "125" and e = -2, so 2 zeros
  // and 3 digits make 5.
  if (e >= n) {
    positions = e;
  } else if (e > 0) {
    positions = n;
  } else {
    positions = -e + n;
  }
  if (positions <= 15) {
    if (e >= n) {
      // A fraction can still end here when rounding to 15 digits makes it whole:
      // 2.9999999999999996 becomes "3".
      body = digits;
      body.append(static_cast<size_t>(e - n), '0');
    } else if (e > 0) {
      body = digits.substr(0, static_cast<size_t>(e));
      body.push_back('.');
      body.append(digits, static_cast<size_t>(e));
    } else {
      body.assign(1, '.');
      body.append(static_cast<size_t>(-e), '0');
      body += digits;
    }
  } else {
    // 1.5e20 has digits "15" and e = 21, more than 15 positions, so it is written "1.5D+20".
    body = digits.substr(0, 1);
    if (n > 1) {
      body.push_back('.');
      body.append(digits, 1);
    }
    int x = e - 1;
    char eb[16];
    std::snprintf(eb, sizeof eb, "D%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
    body += eb;
  }
  sign += body;
  sign.push_back(' ');
  return sign;
}

}  // namespace qk
