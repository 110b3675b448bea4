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
  const std::vector<uint8_t>& p = pending_;
  size_t used = 1;
  uint8_t b = p[0];
  if (b == 0x1B) {
    if (p.size() < 2) {
      if (!force) return false;
      out.push_back(27);
    } else if (p[1] == '[' || p[1] == 'O') {
      // CSI: parameters, then a final byte 0x40..0x7E. SS3: one final byte.
      size_t i = 2;
      if (p[1] == '[' && i < p.size() && p[i] == '[') {
        // Linux console F1..F5: ESC [ [ A..E
        if (i + 1 >= p.size()) {
          if (!force) return false;
          out.push_back(27);
          pending_.erase(pending_.begin());
          return true;
        }
        uint8_t f = p[i + 1];
        if (f >= 'A' && f <= 'E') Extended(out, static_cast<uint8_t>(scan::kF1 + (f - 'A')));
        used = i + 2;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
        return true;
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
        if (!force) return false;
        // Broken sequence: Esc alone, the rest as typed.
        out.push_back(27);
        pending_.erase(pending_.begin());
        return true;
      }
      uint8_t final = p[i];
      used = i + 1;
      int mod = np >= 1 ? params[1] : 0;
      uint8_t code = 0;
      if (final == '~') {
        code = TildeKey(params[0], mod);
      } else if (final >= 0x40 && final <= 0x7E) {
        code = CursorKey(final, p[1] == 'O' ? (any ? params[0] : 0) : mod);
      }
      if (code != 0) Extended(out, code);
      // Unknown sequences are dropped.
    } else {
      out.push_back(27);  // Esc, then what follows as its own key
    }
  } else if (b >= 0x80) {
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) {
      ++beeps_;
    } else {
      if (p.size() < len) {
        if (!force) return false;
        ++beeps_;
      } else {
        char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
          if ((p[k] & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          cp = (cp << 6) | (p[k] & 0x3F);
        }
        if (!ok) {
          ++beeps_;
        } else {
          used = len;
          int code = UnicodeToCp437(cp);
          if (code <= 0) {
            ++beeps_;
          } else {
            out.push_back(static_cast<uint8_t>(code));
          }
        }
      }
    }
  } else if (b == 0x7F) {
    out.push_back(8);
  } else if (b == 0) {
    // A NUL from the terminal (Ctrl+Space) is not a key here.
  } else {
    out.push_back(b);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(used));
  return true;
}

#if !defined(_WIN32)  // the console's own reading is in terminal_win32.cpp
KeyInput::Status FdKeyInput::Fetch(std::deque<uint8_t>& out, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const size_t before = out.size();
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    CheckStopRequest();
    if (ended_) {
      decoder_.Flush(out);
      return out.size() > before ? kGot : kEnded;
    }
    int wait;
    if (decoder_.Pending()) {
      wait = tty_ ? 40 : 0;  // the rest of an escape sequence comes at once or never
    } else if (timeout_ms < 0) {
      wait = -1;
    } else {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    struct pollfd pfd = {fd_, POLLIN, 0};
    int r = ::poll(&pfd, 1, wait);
    if (r < 0) {
      if (errno != EINTR) ended_ = true;
      continue;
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
