#include "base/numbers.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error_numbers.h"
#include "base/run_error.h"

namespace qk {

double TextToNumber(const std::string& text) {
  // Collect the characters that can form the number, skipping blanks.
  std::string num;
  num.reserve(text.size());
  size_t i = 0;
  auto next = [&]() -> int {
    while (i < text.size()) {
      char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      return static_cast<unsigned char>(c);
    }
    return -1;
  };
  int c = next();
  if (c == '+' || c == '-') {
    num.push_back(static_cast<char>(c));
    ++i;
    c = next();
  }
  bool digits = false;
  while (c >= '0' && c <= '9') {
    num.push_back(static_cast<char>(c));
    digits = true;
    ++i;
    c = next();
  }
  if (c == '.') {
    num.push_back('.');
    ++i;
    c = next();
    while (c >= '0' && c <= '9') {
      num.push_back(static_cast<char>(c));
      digits = true;
      ++i;
      c = next();
    }
  }
  if (!digits) return 0.0;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    std::string exp = "e";
    ++i;
    c = next();
    if (c == '+' || c == '-') {
      exp.push_back(static_cast<char>(c));
      ++i;
      c = next();
    }
    bool exp_digits = false;
    while (c >= '0' && c <= '9') {
      if (exp.size() < 12) exp.push_back(static_cast<char>(c));  // beyond: inf or 0 anyway
      exp_digits = true;
      ++i;
      c = next();
    }
    if (exp_digits) num += exp;
  }
  return std::strtod(num.c_str(), nullptr);
}

bool FitsInt16(double value) {
  if (std::isnan(value)) return false;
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
  if (e >= n) {
    positions = e;
  } else if (e > 0) {
    positions = n;
  } else {
    positions = -e + n;
  }
  if (positions <= 15) {
    if (e >= n) {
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
