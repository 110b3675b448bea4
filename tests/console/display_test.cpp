// What the terminal display sends: only the cells the program has written,
// the terminal's own scrolling for rows 1 to 24, nothing cleared at start.
#include "console/display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include <string>

#include "console/console.h"
#include "doubles/fake_clock.h"
#include "doubles/scripted_keys.h"

namespace qk {
namespace {

class TerminalOutput : public ::testing::Test {
 protected:
#if defined(_WIN32)
  void SetUp() override { ASSERT_EQ(_pipe(fds_, 1 << 16, _O_BINARY), 0); }
#else
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK), 0); }
#endif
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Everything written so far, without waiting for more.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (;;) {
#if defined(_WIN32)
      DWORD avail = 0;
      HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fds_[0]));
      if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
      int n = read(fds_[0], buf, avail < sizeof buf ? avail : sizeof buf);
#else
      ssize_t n = read(fds_[0], buf, sizeof buf);
#endif
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(TerminalOutput, DrawsWhatIsWrittenAndScrollsTheTerminal) {
  FakeClock clock;
  ScriptedKeyInput keys(&clock);
  TerminalDisplay display(-1, fds_[1], clock);
  Console con(keys, clock, display);
  // No terminal to ask: the cursor starts at 1,1 and nothing is cleared.
  EXPECT_EQ(display.Start(con.screen()), "");
  EXPECT_EQ(Drain(), "\x1b[0m\x1b[?7l\x1b[?25l");

  con.MoveCursor(3, 5);
  EXPECT_EQ(Drain(), "\x1b[3;5H");  // the terminal's cursor follows the model's
  con.PrintText("ab");
  con.Flush();
  EXPECT_EQ(Drain(), "\x1b[3;5Hab\x1b[3;7H");  // those two cells only

  // A row break from row 24: the terminal scrolls rows 1 to 24 itself; "ab",
  // shown already, is not drawn again, "z" (not drawn yet) lands on row 23.
  con.MoveCursor(24, 1);
  con.PrintLine("z");
  con.Flush();
  EXPECT_EQ(Drain(), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[23;1Hz\x1b[24;1H" + std::string(80, ' ') +
                         "\x1b[24;1H");

  // A clear erases rows 1 to 24 on the terminal and leaves row 25 alone.
  con.MoveCursor(25, 1);
  con.PrintText("25");
  con.Flush();
  Drain();
  con.ClearScreen();
  con.Flush();
  std::string cleared = Drain();
  EXPECT_EQ(cleared.rfind("\x1b[24;1H\x1b[2K\x1b[1J", 0), 0u) << cleared.substr(0, 40);
  EXPECT_EQ(cleared.find("\x1b[25;"), std::string::npos);
  EXPECT_EQ(con.screen().Row(25).substr(0, 2), "25");
}

}  // namespace
}  // namespace qk
