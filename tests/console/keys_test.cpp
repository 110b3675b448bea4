#include "console/keys.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace qk {
namespace {

std::string Decode(const std::string& bytes, int* beeps = nullptr) {
  KeyDecoder d;
  std::deque<uint8_t> out;
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
  d.Flush(out);
  if (beeps) *beeps = d.TakeBeeps();
  return std::string(out.begin(), out.end());
}

std::string Ext(uint8_t scan) { return std::string("\0", 1) + static_cast<char>(scan); }

TEST(KeyDecoder, EscapeSequences) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"\x1b[A", Ext(72)},     {"\x1b[B", Ext(80)},     {"\x1b[C", Ext(77)},
      {"\x1b[D", Ext(75)},     {"\x1bOA", Ext(72)},     {"\x1b[H", Ext(71)},
      {"\x1b[F", Ext(79)},     {"\x1b[1~", Ext(71)},    {"\x1b[4~", Ext(79)},
      {"\x1b[7~", Ext(71)},    {"\x1b[8~", Ext(79)},    {"\x1bOH", Ext(71)},
      {"\x1b[2~", Ext(82)},    {"\x1b[3~", Ext(83)},    {"\x1b[5~", Ext(73)},
      {"\x1b[6~", Ext(81)},    {"\x1bOP", Ext(59)},     {"\x1bOS", Ext(62)},
      {"\x1b[15~", Ext(63)},   {"\x1b[21~", Ext(68)},   {"\x1b[23~", Ext(133)},
      {"\x1b[24~", Ext(134)},  {"\x1b[1;5D", Ext(115)}, {"\x1b[1;5C", Ext(116)},
      {"\x1b[1;5F", Ext(117)}, {"\x1b[6;5~", Ext(118)}, {"\x1b[1;5H", Ext(119)},
      {"\x1b[[A", Ext(59)},    {"\x1b[1;2A", Ext(72)},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in + 1;
}

// Ctrl, Alt and Shift with the cursor and function keys, in xterm's form:
// the PC's codes, Ctrl before Alt, Shift only alone.
TEST(KeyDecoder, ModifiedKeys) {
  struct Case {
    const char* in;
    uint8_t scan;
  } cases[] = {
      {"\x1b[1;5A", 141},  {"\x1b[1;3A", 152},  {"\x1b[1;7A", 141},  {"\x1b[1;5B", 145},
      {"\x1b[1;3B", 160},  {"\x1b[1;3C", 157},  {"\x1b[1;3D", 155},  {"\x1b[1;3H", 151},
      {"\x1b[1;3F", 159},  {"\x1b[1;2P", 84},   {"\x1b[1;5Q", 95},   {"\x1b[1;3S", 107},
      {"\x1bO5P", 94},     {"\x1b[2;5~", 146},  {"\x1b[3;5~", 147},  {"\x1b[5;5~", 132},
      {"\x1b[3;3~", 83},   {"\x1b[17;2~", 89},  {"\x1b[21;5~", 103}, {"\x1b[11;3~", 104},
      {"\x1b[23;5~", 137}, {"\x1b[24;3~", 140}, {"\x1b[23;2~", 135}, {"\x1b[24;4~", 140},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), Ext(c.scan)) << c.in + 1;
}

TEST(KeyDecoder, PlainBytesUtf8AndLoneEsc) {
  EXPECT_EQ(Decode("ab\r"), "ab\r");
  EXPECT_EQ(Decode("\x7f"), "\b");
  EXPECT_EQ(Decode("\x1b"), "\x1b");
  EXPECT_EQ(Decode("\x1b[Zq"), Ext(15) + "q");
  EXPECT_EQ(Decode("\xc3\xa9"), "\x82");      // e acute
  EXPECT_EQ(Decode("\xe2\x96\xa0"), "\xfe");  // small square
  EXPECT_EQ(Decode("\xe2\x98\xba"), "\x01");  // smiling face glyph
  EXPECT_EQ(Decode("\xe2\x8c\x82"), "\x7f");  // house glyph
  int beeps = 0;
  EXPECT_EQ(Decode("a\xe2\x82\xac"
                   "b",
                   &beeps),
            "ab");  // the euro has no code
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Decode("\xff"
                   "c",
                   &beeps),
            "c");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Decode("\x1b[99~x"), "x");  // unknown sequences are dropped
}

// Alt+key arrives as Esc and the key in one burst: the PC's Alt+key
// extended key. An Esc that nothing follows at once stays Esc.
struct DecodeCase {
  std::string in;
  std::string out;
};
void ExpectDecoded(const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in.substr(1);
}

TEST(KeyDecoder, AltLettersDigitsAndPunctuation) {
  ExpectDecoded({
      {"\x1bx", Ext(45)},
      {"\x1bX", Ext(45)},  // Alt+Shift+X: the same key
      {"\x1bq", Ext(16)},
      {"\x1b"
       "a",
       Ext(30)},
      {"\x1bm", Ext(50)},
      {"\x1bz", Ext(44)},
      {"\x1b"
       "1",
       Ext(120)},
      {"\x1b"
       "9",
       Ext(128)},
      {"\x1b"
       "0",
       Ext(129)},
      {"\x1b!", Ext(120)},
      {"\x1b-", Ext(130)},
      {"\x1b=", Ext(131)},
      {"\x1b[", Ext(26)},  // Alt+[ alone, not the start of a sequence
      {"\x1bO", Ext(24)},
      {"\x1b]", Ext(27)},
      {"\x1b;", Ext(39)},
      {"\x1b/", Ext(53)},
  });
}

TEST(KeyDecoder, AltWithControlKeys) {
  ExpectDecoded({
      {"\x1b\r", Ext(28)},
      {"\x1b\x7f", Ext(14)},
      {"\x1b\t", Ext(165)},
      {"\x1b\x18", Ext(45)},  // Ctrl+Alt+X
  });
}

// A cursor position report and Ctrl+F3 both end in R: a report names a row
// past the first.
TEST(KeyDecoder, CursorReportIsNoKey) {
  ExpectDecoded({
      {"\x1b[12;40R"
       "k",
       "k"},                   // a late cursor position report is no key
      {"\x1b[1;5R", Ext(96)},  // Ctrl+F3
  });
}

TEST(KeyDecoder, EscThatMakesNoAltKey) {
  ExpectDecoded({
      {"\x1b ", " "},
      {"\x1b\x1b", "\x1b\x1b"},  // Esc twice stays two Escs
      {"\x1b\x1b[A", "\x1b" + Ext(72)},
      {"ab\x1b", "ab\x1b"},
      {"\x1bxy", Ext(45) + "y"},
  });
  int beeps = 0;
  EXPECT_EQ(Decode("\x1b\xc3\xa9"
                   "b",
                   &beeps),
            "b");  // Alt+e acute: no PC code
  EXPECT_EQ(beeps, 1);
}

TEST(KeyDecoder, EscWaitsForItsBurst) {
  KeyDecoder d;
  std::deque<uint8_t> out;
  const uint8_t esc[] = {0x1b};
  const uint8_t x[] = {'x'};
  d.Feed(esc, 1, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Flush(out);  // no byte came in the wait: a lone Esc
  d.Feed(x, 1, out);
  EXPECT_EQ(std::string(out.begin(), out.end()), "\x1bx");
}

TEST(KeyDecoder, SplitFeeds) {
  KeyDecoder d;
  std::deque<uint8_t> out;
  const uint8_t a[] = {0x1b, '['};
  const uint8_t b[] = {'A', 0xc3};
  const uint8_t c[] = {0xa9};
  d.Feed(a, 2, out);
  EXPECT_TRUE(out.empty());
  d.Feed(b, 2, out);
  d.Feed(c, 1, out);
  EXPECT_EQ(std::string(out.begin(), out.end()), Ext(72) + "\x82");
}

}  // namespace
}  // namespace qk
