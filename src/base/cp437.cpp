#include "base/cp437.h"

#include <array>
#include <string_view>
#include <unordered_map>

#include "base/utf8.h"

namespace qk {
namespace {

// clang-format off
// Code page 437 glyphs of the bytes 0 to 31 and 128 to 255, eight a row.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
// clang-format on

// Letters with marks, U+00C0 to U+00FF and U+0100 to U+017F, as their base
// letters (a blank where the code page has the character itself or the
// character is no letter).
constexpr std::string_view kLatin1Bases =
    "AAAA  \x01"
    "CEEEEIIII"
    "DNOOOOOxO"
    "UUUUYTs"
    "aaaa  \x02"
    "ceeeeiiii"
    "dnooooo ouuuuyty";
constexpr std::string_view kExtendedABases =
    "AaAaAa"
    "CcCcCcCc"
    "DdDd"
    "EeEeEeEeEe"
    "GgGgGgGg"
    "HhHh"
    "IiIiIiIiIi"
    "\x03\x04"
    "Jj"
    "Kkk"
    "LlLlLlLlLl"
    "NnNnNnnNn"
    "OoOoOo"
    "\x05\x06"
    "RrRrRr"
    "SsSsSsSs"
    "TtTtTt"
    "UuUuUuUuUuUu"
    "Ww"
    "YyY"
    "ZzZzZz"
    "s";
// The bases of more than one letter, by the codes that stand for them above.
constexpr const char* kLongBases[] = {"", "AE", "ae", "IJ", "ij", "OE", "oe"};

struct NearestForm {
  char32_t cp;
  const char* form;
};
// clang-format off
constexpr NearestForm kNearest[] = {
    {0x00A6, "|"}, {0x00A8, ""}, {0x00A9, "(C)"}, {0x00AD, ""}, {0x00AE, "(R)"}, {0x00AF, "-"},
    {0x00B3, "3"}, {0x00B4, "'"}, {0x00B8, ""}, {0x00B9, "1"}, {0x00BE, "3/4"}, {0x00D7, "x"},
    {0x0218, "S"}, {0x0219, "s"}, {0x021A, "T"}, {0x021B, "t"},
    {0x02B9, "'"}, {0x02BA, "\""}, {0x02BB, "'"}, {0x02BC, "'"}, {0x02C6, "^"}, {0x02DC, "~"},
    {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "}, {0x2006, " "}, {0x2007, " "},
    {0x2008, " "}, {0x2009, " "}, {0x200A, " "}, {0x200B, ""}, {0x200C, ""}, {0x200D, ""},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2014, "-"}, {0x2015, "-"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201B, "'"}, {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x201F, "\""}, {0x2022, "\xF9"}, {0x2026, "..."}, {0x202F, " "},
    {0x2032, "'"}, {0x2033, "\""}, {0x2039, "<"}, {0x203A, ">"}, {0x2044, "/"}, {0x205F, " "},
    {0x2060, ""}, {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2212, "-"}, {0x3000, " "}, {0xFEFF, ""},
};
// clang-format on

const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, uint8_t>();
    for (int b = 255; b >= 1; --b) (*t)[Cp437ToUnicode(static_cast<uint8_t>(b))] = uint8_t(b);
    (*t)[0x0020] = 0x20;
    // Look-alikes that keyboards and editors produce for the same glyphs.
    (*t)[0x03B2] = 0xE1;  // beta for sharp s
    (*t)[0x03BC] = 0xE6;  // mu for micro sign
    (*t)[0x2126] = 0xEA;  // ohm sign for omega
    (*t)[0x2208] = 0xEE;  // element of for epsilon
    (*t)[0x2211] = 0xE4;  // n-ary sum for sigma
    return t;
  }();
  return *table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte < 127) return byte;
  if (byte == 127) return 0x2302;
  return kHigh[byte - 128];
}

int UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  const auto& t = ReverseTable();
  auto it = t.find(cp);
  return it == t.end() ? -1 : it->second;
}

const char* NearestCp437Form(char32_t cp) {
  // Marks that combine with the letter before them: the letter stays.
  if (cp >= 0x0300 && cp <= 0x036F) return "";
  static char single[0x180 - 0xC0][2];
  auto base = [](char32_t at, char b) -> const char* {
    if (b == ' ') return nullptr;
    if (static_cast<unsigned char>(b) < 8) return kLongBases[static_cast<unsigned char>(b)];
    char* s = single[at - 0xC0];
    s[0] = b;
    s[1] = 0;
    return s;
  };
  if (cp >= 0xC0 && cp < 0x100) return base(cp, kLatin1Bases[cp - 0xC0]);
  if (cp >= 0x100 && cp < 0x180) return base(cp, kExtendedABases[cp - 0x100]);
  for (const NearestForm& n : kNearest)
    if (n.cp == cp) return n.form;
  return nullptr;
}

void AppendGlyphUtf8(std::string& out, uint8_t byte) { AppendUtf8(out, Cp437ToUnicode(byte)); }

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendGlyphUtf8(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace qk
