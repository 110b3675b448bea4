#include "console/keys.h"

#include <array>
#include <chrono>

#include "base/cp437.h"

namespace qk {
namespace {

void Extended(std::deque<uint8_t>& out, uint8_t code) {
  out.push_back(0);
  out.push_back(code);
}

// The PC's scan codes of a key alone and with Ctrl, Alt or Shift held (the
// key's own code where the PC gives that combination none of its own).
struct KeyCodes {
  uint8_t plain, ctrl, alt, shift;
};

// The keys that terminals send as CSI or SS3 sequences: by the final byte,
// or for CSI n ~ by the number n.
struct SequenceKey {
  uint8_t final;
  uint8_t number;
  KeyCodes codes;
};

// clang-format off
constexpr SequenceKey kSequenceKeys[] = {
    // final number  plain            Ctrl              Alt           Shift
    {'A', 0,  {scan::kUp,       141,              152,          scan::kUp}},
    {'B', 0,  {scan::kDown,     145,              160,          scan::kDown}},
    {'C', 0,  {scan::kRight,    scan::kCtrlRight, 157,          scan::kRight}},
    {'D', 0,  {scan::kLeft,     scan::kCtrlLeft,  155,          scan::kLeft}},
    {'H', 0,  {scan::kHome,     scan::kCtrlHome,  151,          scan::kHome}},
    {'F', 0,  {scan::kEnd,      scan::kCtrlEnd,   159,          scan::kEnd}},
    {'P', 0,  {scan::kF1,       94,               104,          84}},
    {'Q', 0,  {60,              95,               105,          85}},
    {'R', 0,  {61,              96,               106,          86}},
    {'S', 0,  {62,              97,               107,          87}},
    {'Z', 0,  {15,              15,               15,           15}},  // Shift+Tab
    {'~', 1,  {scan::kHome,     scan::kCtrlHome,  scan::kHome,  scan::kHome}},
    {'~', 7,  {scan::kHome,     scan::kCtrlHome,  scan::kHome,  scan::kHome}},
    {'~', 4,  {scan::kEnd,      scan::kCtrlEnd,   scan::kEnd,   scan::kEnd}},
    {'~', 8,  {scan::kEnd,      scan::kCtrlEnd,   scan::kEnd,   scan::kEnd}},
    {'~', 2,  {scan::kIns,      146,              scan::kIns,   scan::kIns}},
    {'~', 3,  {scan::kDel,      147,              scan::kDel,   scan::kDel}},
    {'~', 5,  {scan::kPgUp,     scan::kCtrlPgUp,  scan::kPgUp,  scan::kPgUp}},
    {'~', 6,  {scan::kPgDn,     scan::kCtrlPgDn,  scan::kPgDn,  scan::kPgDn}},
    {'~', 11, {scan::kF1,       94,               104,          84}},
    {'~', 12, {60,              95,               105,          85}},
    {'~', 13, {61,              96,               106,          86}},
    {'~', 14, {62,              97,               107,          87}},
    {'~', 15, {63,              98,               108,          88}},
    {'~', 17, {64,              99,               109,          89}},
    {'~', 18, {65,              100,              110,          90}},
    {'~', 19, {66,              101,              111,          91}},
    {'~', 20, {67,              102,              112,          92}},
    {'~', 21, {scan::kF10,      103,              113,          93}},
    {'~', 23, {scan::kF11,      137,              139,          135}},
    {'~', 24, {scan::kF12,      138,              140,          136}},
};
// clang-format on

// The scan code of a sequence's key with xterm's modifier parameter (1 plus
// 1 for Shift, 2 for Alt, 4 for Ctrl; 0 when there is none); Ctrl counts
// before Alt, and Shift only alone. 0 for a key not in the table.
uint8_t SequenceScan(uint8_t final, int number, int mod) {
  bool ctrl = mod >= 5 && ((mod - 1) & 4);
  bool alt = mod >= 3 && ((mod - 1) & 2);
  for (const SequenceKey& k : kSequenceKeys) {
    if (k.final != final || (final == '~' && k.number != number)) continue;
    return ctrl ? k.codes.ctrl : alt ? k.codes.alt : mod == 2 ? k.codes.shift : k.codes.plain;
  }
  return 0;
}

// The scan codes the PC keyboard gives for Alt and a key that sends an ASCII
// character: each key with the characters it sends unshifted and shifted.
struct AltKey {
  const char* chars;
  uint8_t code;
};

// clang-format off
constexpr AltKey kAltKeys[] = {
    {"aA", 30}, {"bB", 48}, {"cC", 46}, {"dD", 32}, {"eE", 18}, {"fF", 33}, {"gG", 34},
    {"hH", 35}, {"iI", 23}, {"jJ", 36}, {"kK", 37}, {"lL", 38}, {"mM", 50}, {"nN", 49},
    {"oO", 24}, {"pP", 25}, {"qQ", 16}, {"rR", 19}, {"sS", 31}, {"tT", 20}, {"uU", 22},
    {"vV", 47}, {"wW", 17}, {"xX", 45}, {"yY", 21}, {"zZ", 44},
    {"1!", 120}, {"2@", 121}, {"3#", 122}, {"4$", 123}, {"5%", 124}, {"6^", 125},
    {"7&", 126}, {"8*", 127}, {"9(", 128}, {"0)", 129}, {"-_", 130}, {"=+", 131},
    {"[{", 26}, {"]}", 27}, {";:", 39}, {"'\"", 40}, {"`~", 41}, {"\\|", 43}, {",<", 51},
    {".>", 52}, {"/?", 53},
    {"\b\x7f", 14},  // Backspace
    {"\t", 165},     // Tab
    {"\r", 28},      // Enter
};
// clang-format on

// Every ASCII byte's Alt scan code, 0 where there is none. Ctrl+Alt+letter
// sends the letter's control byte and counts as Alt+letter, except for the
// control bytes that are keys of their own (Backspace, Tab, Enter).
constexpr std::array<uint8_t, 128> AltTable() {
  std::array<uint8_t, 128> t{};
  for (const AltKey& k : kAltKeys) {
    for (const char* c = k.chars; *c != 0; ++c) t[static_cast<uint8_t>(*c)] = k.code;
    if (k.chars[0] >= 'a' && k.chars[0] <= 'z')
      t[static_cast<uint8_t>(k.chars[0] - 'a' + 1)] = k.code;
  }
  for (const AltKey& k : kAltKeys)
    if (k.chars[0] < ' ') t[static_cast<uint8_t>(k.chars[0])] = k.code;
  return t;
}
constexpr std::array<uint8_t, 128> kAltScan = AltTable();

// The scan code for Alt and the key that sends ch; 0 when it has none.
uint8_t AltScan(uint8_t ch) { return ch < kAltScan.size() ? kAltScan[ch] : 0; }

// DEL, what a terminal's Backspace key sends: taken for Backspace.
constexpr uint8_t kDelete = 0x7F;

// Length of the UTF-8 character that starts with b; 0 for a byte that starts
// none.
size_t Utf8Length(uint8_t b) {
  return (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* data, size_t n, std::deque<uint8_t>& out) {
  pending_.insert(pending_.end(), data, data + n);
  while (!pending_.empty() && DecodeOne(out, false)) {
  }
}

void KeyDecoder::Flush(std::deque<uint8_t>& out) {
  while (!pending_.empty()) DecodeOne(out, true);
}

bool KeyDecoder::DecodeOne(std::deque<uint8_t>& out, bool force) {
  uint8_t b = pending_[0];
  size_t used = 1;
  if (b == key::kEsc) {
    used = DecodeEscape(out, force);
  } else if (b >= 0x80) {
    used = DecodeUtf8(0, out, force);
  } else if (b == kDelete) {
    out.push_back(key::kBackspace);
  } else if (b == 0) {
    // A NUL from the terminal (Ctrl+Space) is not a key here.
  } else {
    out.push_back(b);
  }
  if (used == 0) return false;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
  return true;
}

size_t KeyDecoder::DecodeEscape(std::deque<uint8_t>& out, bool force) {
  const std::vector<uint8_t>& p = pending_;
  if (p.size() < 2) {
    if (!force) return 0;
    out.push_back(key::kEsc);  // nothing followed at once: a lone Esc
    return 1;
  }
  uint8_t next = p[1];
  if (next == '[' || next == 'O') return DecodeSequence(out, force);
  if (next == key::kEsc) {
    out.push_back(key::kEsc);  // Esc pressed twice: the first one alone
    return 1;
  }
  if (next >= 0x80) {
    // Alt with a character beyond ASCII: the PC keyboard has no code for it.
    size_t len = DecodeUtf8(1, out, force, true);
    return len == 0 ? 0 : len + 1;
  }
  if (next == ' ') {
    out.push_back(' ');  // Alt+Space gives the blank itself
    return 2;
  }
  uint8_t code = AltScan(next);
  if (code != 0) {
    Extended(out, code);
  } else {
    ++beeps_;
  }
  return 2;
}

size_t KeyDecoder::DecodeSequence(std::deque<uint8_t>& out, bool force) {
  const std::vector<uint8_t>& p = pending_;
  // CSI: parameters, then a final byte 0x40..0x7E. SS3: one final byte.
  size_t i = 2;
  if (p.size() == 2) {
    if (!force) return 0;
    Extended(out, AltScan(p[1]));  // Alt+[ or Alt+O, nothing after it
    return 2;
  }
  if (p[1] == '[' && p[i] == '[') {
    // Linux console F1..F5: ESC [ [ A..E
    if (i + 1 >= p.size()) {
      if (!force) return 0;
      out.push_back(key::kEsc);
      return 1;
    }
    uint8_t f = p[i + 1];
    if (f >= 'A' && f <= 'E') Extended(out, static_cast<uint8_t>(scan::kF1 + (f - 'A')));
    return i + 2;
  }
  int params[4] = {0, 0, 0, 0};
  int np = 0;
  bool any = false;
  while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) {
    if (p[i] == ';') {
      if (np < 3) ++np;
    } else {
      params[np] = params[np] * 10 + (p[i] - '0');
      if (params[np] > 1000) params[np] = 1000;
      any = true;
    }
    ++i;
    if (i - 2 > 16) break;  // runaway sequence
  }
  if (i >= p.size()) {
    if (!force) return 0;
    out.push_back(key::kEsc);  // broken sequence: Esc alone, the rest as typed
    return 1;
  }
  uint8_t final = p[i];
  int mod = np >= 1 ? params[1] : 0;
  uint8_t code = 0;
  if (final == '~') {
    code = SequenceScan(final, params[0], mod);
  } else if (final == 'R' && p[1] == '[' && np == 1 && params[0] > 1) {
    // A cursor position report that came late: not a key.
  } else if (final >= 0x40 && final <= 0x7E) {
    code = SequenceScan(final, 0, p[1] == 'O' ? (any ? params[0] : 0) : mod);
  }
  if (code != 0) Extended(out, code);
  // Unknown sequences are dropped.
  return i + 1;
}

size_t KeyDecoder::DecodeUtf8(size_t at, std::deque<uint8_t>& out, bool force, bool drop) {
  const std::vector<uint8_t>& p = pending_;
  uint8_t b = p[at];
  size_t len = Utf8Length(b);
  if (len == 0) {
    ++beeps_;
    return 1;
  }
  if (p.size() - at < len) {
    if (!force) return 0;
    ++beeps_;
    return 1;
  }
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    if ((p[at + k] & 0xC0) != 0x80) {
      ++beeps_;
      return 1;
    }
    cp = (cp << 6) | (p[at + k] & 0x3F);
  }
  int code = UnicodeToCp437(cp);
  if (code <= 0 || drop) {
    ++beeps_;
  } else {
    out.push_back(static_cast<uint8_t>(code));
  }
  return len;
}

int NextKeyWait(bool sequence_pending, bool tty, int timeout_ms,
                std::chrono::steady_clock::time_point deadline) {
  if (sequence_pending) return tty ? 40 : 0;  // the rest comes at once or never
  if (timeout_ms < 0) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace qk
