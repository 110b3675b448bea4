#include "shell/startup.h"

#include <gtest/gtest.h>

#include "base/run_error.h"
#include "support/preamble.h"

namespace qk {
namespace {

TEST(CommandLine, Cases) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* name;
    bool event;
  } cases[] = {
      {{"QUORIX.CFG", "/EVENT=N"}, true, "QUORIX.CFG", false},
      {{"quorix.cfg", "/event=y"}, true, "QUORIX.CFG", true},
      {{"QUORIX.CFG/EVENT=N"}, true, "QUORIX.CF", false},
      {{"QUORIX.CFG", "/EVENT=Y "}, false, "", false},
      {{"QUORIX.CFG", "/X", "/EVENT=Y"}, true, "QUORIX.CFG", true},
      {{"QUORIX.CFG", "/EVENT=Y", "/EVENT=N"}, false, "", false},
      {{"QUORIX.CFG"}, false, "", false},
      {{}, false, "", false},
      {{"QUORIX.CFG", "/EVENT="}, false, "", false},
      {{"  C:\\BBS\\Q.CFG", "/EVENT=N"}, true, "C:\\BBS\\Q.CFG", false},
      {{"X", "/EVENT=N"}, true, "X", false},
  };
  for (const Case& c : cases) {
    std::string text = CommandLineText(c.args);
    CommandLine cl = ParseCommandLine(text);
    EXPECT_EQ(cl.ok, c.ok) << text;
    if (cl.ok) {
      EXPECT_EQ(cl.file_name, c.name) << text;
      EXPECT_EQ(cl.event_mode, c.event) << text;
    }
  }
  EXPECT_EQ(CommandLineText({"  ab\xe9", "/Event=n"}), "AB\xe9 /EVENT=N");
  try {
    ParseCommandLine("/EVENT=N");
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 5);
  }
}

std::string Config(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

TEST(Configuration, GtuserRuleAndRoom) {
  TempDir dir;
  struct Case {
    int gtuser_line;          // 0: absent
    std::vector<int> stored;  // raw line numbers of ConfigLines 1..
  } cases[] = {
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {2, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {3, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {5, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {6, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14}},
      {7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> raw;
    for (int i = 1; i <= 60; ++i)
      raw.push_back(i == c.gtuser_line ? "C:\\BBS\\gtuser.bbs" : "raw" + std::to_string(i));
    WriteFileBytes("QUORIX.CFG", Config(raw));
    Headless h;
    ReadConfiguration(h.program, "QUORIX.CFG");
    for (size_t k = 0; k < c.stored.size(); ++k) {
      int r = c.stored[k];
      std::string want = r == c.gtuser_line ? "C:\\BBS\\gtuser.bbs" : "raw" + std::to_string(r);
      EXPECT_EQ(h.program.config.Line(static_cast<int>(k + 1)), want) << c.gtuser_line << " " << k;
    }
    EXPECT_EQ(h.program.config.lines.size(), 50u);
    EXPECT_EQ(h.program.config.Line(51), "");
    EXPECT_EQ(h.files.OpenCount(), 0u);
  }
}

TEST(Startup, UsageScreen) {
  TempDir dir;
  Headless h;
  EXPECT_EQ(h.Run("QUORIX.CFG"), 0);
  EXPECT_EQ(h.Row(10), "Command Line Error! Use one of the following:");
  EXPECT_EQ(h.Row(11), "");
  EXPECT_EQ(h.Row(12), "QUORKEEP QUORIX.CFG /EVENT=N");
  EXPECT_EQ(h.Row(14), "            or");
  EXPECT_EQ(h.Row(16), "QUORKEEP QUORIX.CFG /EVENT=Y");
  EXPECT_EQ(h.con.screen().row(), 18);
  EXPECT_EQ(h.con.screen().col(), 1);
  EXPECT_EQ(h.con.screen().total_beeps(), 2);
}

TEST(Startup, FailuresReportAtLine103) {
  TempDir dir;
  struct Case {
    const char* cfg_line11;  // nullptr: no configuration file
    const char* command;
    const char* report;
  } cases[] = {
      {nullptr, "QUORIX.CFG /EVENT=N", "ERROR # 53   LINE # 103"},
      {"20", "/EVENT=N", "ERROR # 5   LINE # 103"},
      {"20", "Q/EVENT=N", "ERROR # 52   LINE # 103"},
      {"20", "QUORIX.CFG/EVENT=N", "ERROR # 53   LINE # 103"},
      {"40000", "QUORIX.CFG /EVENT=N", "ERROR # 6   LINE # 103"},
      {"-32768.6", "QUORIX.CFG /EVENT=N", "ERROR # 6   LINE # 103"},
  };
  for (const Case& c : cases) {
    std::remove("QUORIX.CFG");
    if (c.cfg_line11) {
      std::vector<std::string> lines(13, "x");
      lines[10] = c.cfg_line11;
      WriteFileBytes("QUORIX.CFG", Config(lines));
    }
    Headless h;
    h.con.MoveCursor(5, 10);
    EXPECT_EQ(h.Run(c.command), 0);
    EXPECT_EQ(h.Row(8), c.report) << c.command;
    EXPECT_EQ(h.con.screen().row(), 9);
  }
}

TEST(Startup, SetSizeHalfToEven) {
  TempDir dir;
  struct Case {
    const char* line11;
    int set_size;
  } cases[] = {{"20", 20}, {"7.5", 8}, {"8.5", 8}, {"", 0}, {"abc", 0}, {"2 0", 20}};
  for (const Case& c : cases) {
    std::vector<std::string> lines(13, "");
    lines[10] = c.line11;
    WriteFileBytes("QUORIX.CFG", Config(lines));
    Headless h;
    h.keys.Add("5");
    h.Run("QUORIX.CFG /EVENT=N");
    EXPECT_EQ(h.program.config.set_size, c.set_size) << c.line11;
  }
  WriteFileBytes("QUORIX.CFG", Config({"only", "two"}));  // short file: empty lines
  Headless h;
  h.keys.Add("5");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(h.program.config.set_size, 0);
}

TEST(Startup, BareLfConfigurationReadsLineByLine) {
  TempDir dir;
  std::string cfg;
  for (int i = 1; i <= 13; ++i)
    cfg += (i == 11 ? std::string("25") : "l" + std::to_string(i)) + "\n";
  WriteFileBytes("QUORIX.CFG", cfg);
  Headless h;
  h.keys.Add("5");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_EQ(h.program.config.set_size, 25);
  EXPECT_EQ(h.program.config.Line(8), "l8");
}

}  // namespace
}  // namespace qk
