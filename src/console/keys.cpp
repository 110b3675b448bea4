#include "console/keys.h"

#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>

#include "base/cp437.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/terminal.h"

namespace qk {
namespace {

void Extended(std::deque<uint8_t>& out, uint8_t code) {
  out.push_back(0);
  out.push_back(code);
}

// Scan code of a cursor-type key (final byte of CSI/SS3) with modifiers
// (xterm: 2 shift, 3 alt, 5 ctrl...). 0 when unknown.
uint8_t CursorKey(uint8_t final, int mod) {
  bool ctrl = mod >= 5 && ((mod - 1) & 4);
  bool alt = mod >= 3 && ((mod - 1) & 2);
  switch (final) {
    case 'A':
      return ctrl ? 141 : alt ? 152 : scan::kUp;
    case 'B':
      return ctrl ? 145 : alt ? 160 : scan::kDown;
    case 'C':
      return ctrl ? scan::kCtrlRight : alt ? 157 : scan::kRight;
    case 'D':
      return ctrl ? scan::kCtrlLeft : alt ? 155 : scan::kLeft;
    case 'H':
      return ctrl ? scan::kCtrlHome : alt ? 151 : scan::kHome;
    case 'F':
      return ctrl ? scan::kCtrlEnd : alt ? 159 : scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      uint8_t f = static_cast<uint8_t>(final - 'P');  // F1..F4
      if (ctrl) return static_cast<uint8_t>(94 + f);
      if (alt) return static_cast<uint8_t>(104 + f);
      if (mod == 2) return static_cast<uint8_t>(84 + f);
      return static_cast<uint8_t>(scan::kF1 + f);
    }
    case 'Z':
      return 15;  // Shift+Tab
    default:
      return 0;
  }
}

// Scan code of a CSI n ~ key.
uint8_t TildeKey(int n, int mod) {
  bool ctrl = mod >= 5 && ((mod - 1) & 4);
  bool alt = mod >= 3 && ((mod - 1) & 2);
  bool shift = mod == 2;
  switch (n) {
    case 1:
    case 7:
      return ctrl ? scan::kCtrlHome : scan::kHome;
    case 4:
    case 8:
      return ctrl ? scan::kCtrlEnd : scan::kEnd;
    case 2:
      return ctrl ? 146 : scan::kIns;
    case 3:
      return ctrl ? 147 : scan::kDel;
    case 5:
      return ctrl ? scan::kCtrlPgUp : scan::kPgUp;
    case 6:
      return ctrl ? scan::kCtrlPgDn : scan::kPgDn;
    default:
      break;
  }
  int f = 0;
  if (n >= 11 && n <= 15)
    f = n - 10;
  else if (n >= 17 && n <= 21)
    f = n - 11;
  else if (n == 23)
    f = 11;
  else if (n == 24)
    f = 12;
  if (f == 0) return 0;
  if (f <= 10) {
    if (ctrl) return static_cast<uint8_t>(93 + f);
    if (alt) return static_cast<uint8_t>(103 + f);
    if (shift) return static_cast<uint8_t>(83 + f);
    return static_cast<uint8_t>(scan::kF1 + f - 1);
  }
  if (ctrl) return static_cast<uint8_t>(f == 11 ? 137 : 138);
  if (alt) return static_cast<uint8_t>(f == 11 ? 139 : 140);
  if (shift) return static_cast<uint8_t>(f == 11 ? 135 : 136);
  return f == 11 ? scan::kF11 : scan::kF12;
}

// The scan code the PC keyboard gives for Alt and the key that sends ch
// (shifted characters count as their unshifted key); 0 when it has none.
uint8_t AltScan(uint8_t ch) {
  // clang-format off
  static const uint8_t kLetters[26] = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,   // A to M
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};  // N to Z
  // clang-format on
  if (ch >= 'a' && ch <= 'z') return kLetters[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(120 + (ch - '1'));
  switch (ch) {
    case 8:
    case 0x7F:
      return 14;  // Backspace
    case 9:
      return 165;  // Tab
    case 13:
      return 28;  // Enter
    case '0':
    case ')':
      return 129;
    case '!':
      return 120;
    case '@':
      return 121;
    case '#':
      return 122;
    case '$':
      return 123;
    case '%':
      return 124;
    case '^':
      return 125;
    case '&':
      return 126;
    case '*':
      return 127;
    case '(':
      return 128;
    case '-':
    case '_':
      return 130;
    case '=':
    case '+':
      return 131;
    case '[':
    case '{':
      return 26;
    case ']':
    case '}':
      return 27;
    case ';':
    case ':':
      return 39;
    case '\'':
    case '"':
      return 40;
    case '`':
    case '~':
      return 41;
    case '\\':
    case '|':
      return 43;
    case ',':
    case '<':
      return 51;
    case '.':
    case '>':
      return 52;
    case '/':
    case '?':
      return 53;
    default:
      break;
  }
  if (ch >= 1 && ch <= 26) return kLetters[ch - 1];  // Ctrl+Alt+letter: as Alt+letter
  return 0;
}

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
  if (b == 0x1B) {
    used = DecodeEscape(out, force);
  } else if (b >= 0x80) {
    used = DecodeUtf8(0, out, force);
  } else if (b == 0x7F) {
    out.push_back(8);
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
    out.push_back(27);  // nothing followed at once: a lone Esc
    return 1;
  }
  uint8_t next = p[1];
  if (next == '[' || next == 'O') return DecodeSequence(out, force);
  if (next == 0x1B) {
    out.push_back(27);  // Esc pressed twice: the first one alone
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
      out.push_back(27);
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
    out.push_back(27);  // broken sequence: Esc alone, the rest as typed
    return 1;
  }
  uint8_t final = p[i];
  int mod = np >= 1 ? params[1] : 0;
  uint8_t code = 0;
  if (final == '~') {
    code = TildeKey(params[0], mod);
  } else if (final == 'R' && p[1] == '[' && np == 1 && params[0] > 1) {
    // A cursor position report that came late: not a key.
  } else if (final >= 0x40 && final <= 0x7E) {
    code = CursorKey(final, p[1] == 'O' ? (any ? params[0] : 0) : mod);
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

#if !defined(_WIN32)  // the console's own reading is in terminal_win32.cpp
KeyInput::Status FdKeyInput::Fetch(std::deque<uint8_t>& out, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const size_t before = out.size();
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  if (!early_.empty()) {
    decoder_.Feed(reinterpret_cast<const uint8_t*>(early_.data()), early_.size(), out);
    early_.clear();
  }
  for (;;) {
    CheckStopRequest();
    if (tty_) TakeRawModeRequest();  // the job was continued: raw mode again
    if (ended_) {
      decoder_.Flush(out);
      return out.size() > before ? kGot : kEnded;
    }
    if (out.size() > before && !decoder_.Pending()) return kGot;
    int wait = NextKeyWait(decoder_.Pending(), tty_, timeout_ms, deadline);
    struct pollfd pfd[2] = {{fd_, POLLIN, 0}, {TerminalWakeFd(), POLLIN, 0}};
    int r = ::poll(pfd, pfd[1].fd >= 0 ? 2 : 1, wait);
    if (r < 0) {
      if (errno != EINTR) ended_ = true;
      continue;
    }
    if (pfd[1].fd >= 0 && (pfd[1].revents & POLLIN) != 0) {
      // A resize or a continue: the caller shows the screen again.
      DrainTerminalWake();
      if (tty_) TakeRawModeRequest();
      if ((pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        if (decoder_.Pending()) continue;
        return out.size() > before ? kGot : kTimeout;
      }
    }
    if (r == 0) {
      if (decoder_.Pending()) {
        decoder_.Flush(out);
        if (out.size() > before) return kGot;
        continue;
      }
      return kTimeout;
    }
    uint8_t buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN) ended_ = true;
      continue;
    }
    if (n == 0) {
      ended_ = true;
      continue;
    }
    decoder_.Feed(buf, static_cast<size_t>(n), out);
    if (out.size() > before && !decoder_.Pending()) return kGot;
  }
}

#endif

}  // namespace qk
