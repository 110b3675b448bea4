/*
 * Pins the number reader, the rounding to 16 bits and the written number forms with tables of
 * inputs and expected results, edge values included.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include "base/run_error.h"

namespace qk {
namespace {

// Blanks, tabs and line ends inside a number are skipped, and reading stops at the first character
// that does not fit: "12.5.3" gives 12.5, "1e+" gives 1, "--5" gives 0.
TEST(TextToNumber, Forms) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"20", 20},          {"2 0", 20},      {" 7.5", 7.5}, {"-3", -3},
      {"+10", 10},         {"10abc", 10},    {"abc", 0},    {"", 0},
      {".25", 0.25},       {"1e3", 1000},    {"1D2", 100},  {"1d-1", 0.1},
      {"1e", 1},           {"1e+", 1},       {"-", 0},      {".", 0},
      {"1\t0\r\n", 10},    {"12.5.3", 12.5}, {"--5", 0},    {"1 e 2", 100},
      {"1.5E+20", 1.5e20},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << c.text;
}

TEST(RoundToInt16, HalfToEvenAndRange) {
  EXPECT_EQ(RoundToInt16(7.5), 8);
  EXPECT_EQ(RoundToInt16(8.5), 8);
  EXPECT_EQ(RoundToInt16(-2.5), -2);
  EXPECT_EQ(RoundToInt16(10.4), 10);
  EXPECT_EQ(RoundToInt16(32767.4), 32767);
  EXPECT_EQ(RoundToInt16(-32768), -32768);
  // The range holds for the rounded value: 32767.5 would become 32768 and -32768.6 would become
  // -32769, while 32767.4 above still fits.
  for (double bad : {32767.5, 40000.0, -32768.6, 1e300}) {
    try {
      RoundToInt16(bad);
      ADD_FAILURE() << bad;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, 6);
    }
  }
}

TEST(NumberForms, FileAndConsole) {
  EXPECT_EQ(NumberToText(10), " 10");
  EXPECT_EQ(NumberToText(0), " 0");
  EXPECT_EQ(NumberToText(-3), "-3");
  EXPECT_EQ(ConsoleNumberForm(53), " 53 ");
  EXPECT_EQ(ConsoleNumberForm(-32768), "-32768 ");
  struct Case {
    double v;
    const char* form;
  } reals[] = {
      {20, " 20 "},
      {7.5, " 7.5 "},
      {0.25, " .25 "},
      {-0.5, "-.5 "},
      {0, " 0 "},
      {1.5e20, " 1.5D+20 "},
      {1e-16, " 1D-16 "},
      {1e15, " 1D+15 "},
      {999999999999999.0, " 999999999999999 "},
      {0.1, " .1 "},
      {123.456, " 123.456 "},
      {1.0 / 3, " .333333333333333 "},
      {1e-15, " .000000000000001 "},
  };
  // Fifteen digits decide the form: 999999999999999 stays plain but 1e15 takes an exponent; 1e-15
  // fits in fifteen decimals, 1e-16 does not.
  for (const Case& c : reals) EXPECT_EQ(ConsoleNumberForm(c.v), c.form) << c.v;
}

}  // namespace
}  // namespace qk
