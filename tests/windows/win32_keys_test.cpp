// Keys on Windows from a pipe and from a file, as the board's event or a
// script hands them over: decoded as from a terminal, waits bounded, the end
// of the input seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <deque>
#include <string>

#include "console/keys.h"
#include "support/harness.h"

namespace qk {
namespace {

std::deque<uint8_t> Keys(const std::string& s) { return std::deque<uint8_t>(s.begin(), s.end()); }

TEST(Win32Keys, FromAPipe) {
  HANDLE read_end, write_end;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  FdKeyInput input(fd, false);
  std::deque<uint8_t> out;
  // Nothing written yet: the wait ends at its time, with no key.
  EXPECT_EQ(input.Fetch(out, 30), KeyInput::kTimeout);
  EXPECT_TRUE(out.empty());
  const std::string typed = "1\x1b[AAB\r\xc3\xa9";  // a key, Up, two keys, ENTER, e acute
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(write_end, typed.data(), static_cast<DWORD>(typed.size()), &put, nullptr));
  EXPECT_EQ(input.Fetch(out, 1000), KeyInput::kGot);
  while (input.Fetch(out, 0) == KeyInput::kGot) {
  }
  EXPECT_EQ(out, Keys(std::string("1\0\x48"
                                  "AB\r\x82",
                                  7)));
  // The writer goes: the input has ended, at once and for good.
  CloseHandle(write_end);
  out.clear();
  EXPECT_EQ(input.Fetch(out, -1), KeyInput::kEnded);
  EXPECT_EQ(input.Fetch(out, 1000), KeyInput::kEnded);
  EXPECT_TRUE(out.empty());
  _close(fd);
}

TEST(Win32Keys, FromAFile) {
  test::TempDir dir;
  test::WriteFileBytes("KEYS.TXT", "25\x1b[B");
  int fd = _open("KEYS.TXT", _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  FdKeyInput input(fd, false);
  std::deque<uint8_t> out;
  EXPECT_EQ(input.Fetch(out, -1), KeyInput::kGot);
  while (input.Fetch(out, 0) == KeyInput::kGot) {
  }
  EXPECT_EQ(out, Keys(std::string("25\0\x50", 4)));
  EXPECT_EQ(input.Fetch(out, -1), KeyInput::kEnded);
  _close(fd);
}

}  // namespace
}  // namespace qk
