// The terminal's side on Windows: the console's modes (virtual-terminal
// output and input, UTF-8), its window size, and keys from the console, a
// pipe or a file, so that the renderer and the key decoder serve unchanged.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "base/run_error.h"
#include "base/utf8.h"
#include "console/keys.h"
#include "console/terminal.h"

namespace qk {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool ConsoleMode(HANDLE h, DWORD* mode) {
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, mode) != 0;
}

// Set when the console reports a new window size; taken by the display.
volatile LONG g_resized = 0;

// Reads what the console has within wait_ms: the characters of key presses
// as UTF-8 (with virtual-terminal input, special keys come as the escape
// sequences a terminal sends), a new window size noted. 1: records were
// read, 0: none came, -1: the console cannot be read.
int ReadConsoleBytes(HANDLE h, DWORD wait_ms, std::string& bytes) {
  if (WaitForSingleObject(h, wait_ms) != WAIT_OBJECT_0) return 0;
  INPUT_RECORD rec[64];
  DWORD got = 0;
  if (!ReadConsoleInputW(h, rec, 64, &got)) return -1;
  char32_t high = 0;
  for (DWORD i = 0; i < got; ++i) {
    if (rec[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
      InterlockedExchange(&g_resized, 1);
      continue;
    }
    if (rec[i].EventType != KEY_EVENT || !rec[i].Event.KeyEvent.bKeyDown) continue;
    char32_t c = static_cast<char32_t>(rec[i].Event.KeyEvent.uChar.UnicodeChar);
    if (c == 0) continue;  // Shift, Ctrl and the like on their own
    if (c >= 0xD800 && c <= 0xDBFF) {
      high = c;
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (high == 0) continue;
      c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
    }
    high = 0;
    for (WORD k = rec[i].Event.KeyEvent.wRepeatCount; k > 0; --k) AppendUtf8(bytes, c);
  }
  return 1;
}

// The modes found at the start, given back at the end.
int g_in_fd = -1;
DWORD g_in_mode = 0;
bool g_in_raw = false;
DWORD g_out_mode = 0;
UINT g_out_cp = 0;
bool g_out_set = false;

}  // namespace

// Keys as a terminal sends them (no line editing, no echo, Ctrl+C as a key,
// window size changes reported) and, with output_raw, virtual-terminal
// output in UTF-8 on standard output, so that the renderer serves as it is.
// True when anything was changed (LeaveRawMode then gives it back), also
// when only the output is a console.
bool EnterRawMode(int in_fd, bool output_raw) {
  DWORD mode;
  HANDLE out = HandleOf(1);
  if (output_raw && !g_out_set && ConsoleMode(out, &mode)) {
    g_out_mode = mode;
    g_out_cp = GetConsoleOutputCP();
    g_out_set = true;
    SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                            DISABLE_NEWLINE_AUTO_RETURN);
    SetConsoleOutputCP(CP_UTF8);
  }
  HANDLE in = HandleOf(in_fd);
  if (ConsoleMode(in, &mode)) {
    DWORD raw =
        (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                    ENABLE_MOUSE_INPUT | ENABLE_QUICK_EDIT_MODE)) |
        ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
    if (SetConsoleMode(in, raw)) {
      g_in_fd = in_fd;
      g_in_mode = mode;
      g_in_raw = true;
    }
  }
  return g_in_raw || g_out_set;
}

void LeaveRawMode() {
  if (g_in_raw) {
    HANDLE in = HandleOf(g_in_fd);
    FlushConsoleInputBuffer(in);  // keys not taken do not go to the shell
    SetConsoleMode(in, g_in_mode);
  }
  g_in_raw = false;
  if (g_out_set) {
    SetConsoleMode(HandleOf(1), g_out_mode);
    SetConsoleOutputCP(g_out_cp);
  }
  g_out_set = false;
}

bool RawModeActive() { return g_in_raw; }

// A console has no job control: no stop, no continue; a new window size
// arrives with the keys.
void InstallTerminalSignals(int) {}
void SetParkRow(int) {}
int TakeDisplayEvents() { return InterlockedExchange(&g_resized, 0) != 0 ? kResized : 0; }
bool TakeRawModeRequest() { return false; }
int TerminalWakeFd() { return -1; }
void DrainTerminalWake() {}
bool InForeground(int fd) { return fd >= 0; }

bool TerminalSize(int fd, int* rows, int* cols) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(fd), &info)) return false;
  *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  *cols = info.srWindow.Right - info.srWindow.Left + 1;
  return *rows > 0 && *cols > 0;
}

bool IsTerminal(int fd) {
  DWORD mode;
  return ConsoleMode(HandleOf(fd), &mode);
}

long ReadTerminal(int fd, char* buf, size_t n, int timeout_ms) {
  HANDLE h = HandleOf(fd);
  DWORD mode;
  if (!ConsoleMode(h, &mode)) return -1;
  using Steady = std::chrono::steady_clock;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
  std::string bytes;
  while (bytes.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    if (left.count() <= 0) return 0;
    if (ReadConsoleBytes(h, static_cast<DWORD>(left.count()), bytes) < 0) return -1;
  }
  // The answers asked for are short; more than fits is not kept.
  size_t k = bytes.size() < n ? bytes.size() : n;
  bytes.copy(buf, k);
  return static_cast<long>(k);
}

void ShortWait(int seconds) { Sleep(static_cast<DWORD>(seconds) * 1000); }

const double kLongestSleep = 0.05;

// Bytes in and out as they are: no CR LF translation by the C library.
void PrepareStandardStreams() {
  _setmode(0, _O_BINARY);  // standard input
  _setmode(1, _O_BINARY);  // standard output
}

namespace {

// Where the keys come from: the console, a pipe, or a file.
struct KeySource {
  HANDLE h;
  bool console;
  bool pipe;
};
enum class Slice { kNothing, kBytes, kEnded, kAgain };

// One slice of the wait for bytes from the source. kBytes also when the
// console only had a new window size to report (bytes then empty); kAgain:
// a pipe that cannot be looked into (wine's) is read as a file from now on.
Slice ReadSlice(KeySource& src, DWORD slice, std::string& bytes) {
  if (src.console) {
    int r = ReadConsoleBytes(src.h, slice, bytes);
    return r < 0 ? Slice::kEnded : r > 0 ? Slice::kBytes : Slice::kNothing;
  }
  char buf[4096];
  DWORD got = 0;
  if (src.pipe) {
    DWORD avail = 0;
    if (!PeekNamedPipe(src.h, nullptr, 0, nullptr, &avail, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return Slice::kEnded;  // the writer has gone
      src.pipe = false;
      return Slice::kAgain;
    }
    if (avail == 0) {
      if (slice > 0) Sleep(slice < 10 ? slice : 10);
      return Slice::kNothing;
    }
    if (!ReadFile(src.h, buf, avail < sizeof buf ? avail : sizeof buf, &got, nullptr))
      return Slice::kEnded;
  } else if (!ReadFile(src.h, buf, sizeof buf, &got, nullptr) || got == 0) {
    return Slice::kEnded;
  }
  bytes.assign(buf, got);
  return Slice::kBytes;
}

}  // namespace

// Keys from the console (its key events), from a pipe (what it holds) or
// from a file. The waits are cut into short slices so that a stop request
// (Ctrl+C, the window closed) is seen at once.
KeyInput::Status FdKeyInput::Fetch(std::deque<uint8_t>& out, int timeout_ms) {
  using Steady = std::chrono::steady_clock;
  const size_t before = out.size();
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  KeySource src;
  src.h = HandleOf(fd_);
  DWORD mode;
  src.console = ConsoleMode(src.h, &mode);
  src.pipe = !src.console && GetFileType(src.h) == FILE_TYPE_PIPE;
  if (!early_.empty()) {
    decoder_.Feed(reinterpret_cast<const uint8_t*>(early_.data()), early_.size(), out);
    early_.clear();
  }
  for (;;) {
    CheckStopRequest();
    if (ended_ || src.h == INVALID_HANDLE_VALUE) {
      decoder_.Flush(out);
      return out.size() > before ? kGot : kEnded;
    }
    if (out.size() > before && !decoder_.Pending()) return kGot;
    int wait = NextKeyWait(decoder_.Pending(), tty_, timeout_ms, deadline);
    DWORD slice = wait < 0 || wait > 50 ? 50 : static_cast<DWORD>(wait);
    std::string bytes;
    const Slice got = ReadSlice(src, slice, bytes);
    if (got == Slice::kEnded) ended_ = true;
    if (got == Slice::kEnded || got == Slice::kAgain) continue;
    if (got == Slice::kBytes && src.console && bytes.empty() && g_resized != 0 &&
        !decoder_.Pending())
      return out.size() > before ? kGot : kTimeout;  // the caller shows the new size
    if (!bytes.empty()) {
      decoder_.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
      if (out.size() > before && !decoder_.Pending()) return kGot;
      continue;
    }
    if (got == Slice::kBytes) continue;
    bool time_up = wait == 0 || (wait > 0 && Steady::now() >= deadline);
    if (decoder_.Pending() && (time_up || wait == 40)) {
      decoder_.Flush(out);
      if (out.size() > before) return kGot;
      continue;
    }
    if (time_up && !decoder_.Pending()) return kTimeout;
  }
}

}  // namespace qk
