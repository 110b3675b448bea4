// Keyboard input: the sources of key bytes and the decoder of terminal bytes.
//
// A key is one byte (1 to 255), or 0 followed by a PC scan code for an
// extended key. Terminal bytes are decoded: xterm/VT escape sequences into
// extended keys, Esc and a key in one burst (what Alt+key sends) into the
// PC's Alt+key extended key, UTF-8 characters into their CP437 codes, DEL
// into Backspace. An Esc with nothing after it at once stays Esc.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qk {

class Clock;

// Control bytes with a meaning of their own in the line editor.
namespace key {
constexpr uint8_t kCtrlB = 2, kCtrlC = 3, kCtrlE = 5, kCtrlF = 6, kBell = 7, kBackspace = 8,
                  kTab = 9, kLineFeed = 10, kCtrlK = 11, kCtrlL = 12, kEnter = 13, kCtrlN = 14,
                  kCtrlR = 18, kCtrlT = 20, kCtrlU = 21, kEsc = 27, kCursorRight = 28,
                  kCursorLeft = 29, kCursorUp = 30, kCursorDown = 31;
}

namespace scan {
constexpr uint8_t kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                  kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kCtrlLeft = 115,
                  kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118, kCtrlHome = 119,
                  kCtrlPgUp = 132, kF11 = 133, kF12 = 134;
}

// Turns terminal bytes into keys.
class KeyDecoder {
 public:
  // Adds bytes; complete keys are appended to out.
  void Feed(const uint8_t* data, size_t n, std::deque<uint8_t>& out);
  // True when bytes wait for the rest of a sequence.
  bool Pending() const { return !pending_.empty(); }
  // No more bytes are coming soon: what waits is taken as it stands (a lone
  // Esc, a broken sequence).
  void Flush(std::deque<uint8_t>& out);
  // Characters refused (no CP437 code, broken UTF-8) since the last call.
  int TakeBeeps() {
    int b = beeps_;
    beeps_ = 0;
    return b;
  }

 private:
  // Decodes from the front of pending_; returns false when more bytes are
  // needed. With force, an incomplete sequence is taken as it stands.
  bool DecodeOne(std::deque<uint8_t>& out, bool force);
  // The halves of DecodeOne: each returns the bytes it used, 0 when it needs
  // more. The escape half: a lone Esc, an Alt key, or a CSI/SS3 sequence.
  size_t DecodeEscape(std::deque<uint8_t>& out, bool force);
  size_t DecodeSequence(std::deque<uint8_t>& out, bool force);
  // The UTF-8 half: the character that starts at pending_[at] (dropped with
  // a beep when drop is set, or when CP437 has no code for it).
  size_t DecodeUtf8(size_t at, std::deque<uint8_t>& out, bool force, bool drop = false);
  std::vector<uint8_t> pending_;
  int beeps_ = 0;
};

// How long a key source waits next, in milliseconds (-1: no limit): a short
// wait for the rest of an escape sequence from a terminal (none from a pipe),
// else no limit or what is left until the deadline.
int NextKeyWait(bool sequence_pending, bool tty, int timeout_ms,
                std::chrono::steady_clock::time_point deadline);

// Where keys come from.
class KeyInput {
 public:
  enum Status { kGot, kTimeout, kEnded };
  virtual ~KeyInput() = default;
  // Waits up to timeout_ms (-1: no limit, 0: no wait) for keys and appends
  // them to out. kEnded: no key will ever come again.
  virtual Status Fetch(std::deque<uint8_t>& out, int timeout_ms) = 0;
  virtual int TakeBeeps() { return 0; }
};

// Keys from a file descriptor: a terminal in raw mode or a pipe. Fetch is
// the platform's own, in terminal.cpp or terminal_win32.cpp.
class FdKeyInput : public KeyInput {
 public:
  FdKeyInput(int fd, bool is_tty) : fd_(fd), tty_(is_tty) {}
  Status Fetch(std::deque<uint8_t>& out, int timeout_ms) override;
  int TakeBeeps() override { return decoder_.TakeBeeps(); }
  // Bytes that were read from the terminal before the keys were wanted
  // (typed while the display asked the terminal where its cursor is).
  void Preload(const std::string& bytes) { early_ += bytes; }

 private:
  int fd_;
  bool tty_;
  bool ended_ = false;
  std::string early_;
  KeyDecoder decoder_;
};

}  // namespace qk
