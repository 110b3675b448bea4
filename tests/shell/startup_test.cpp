/*
 * Checks the way from the command line to a loaded configuration. CommandLineText joins and
 * upper-cases the arguments, ParseCommandLine splits the result into a file name and an event
 * flag, and ReadConfiguration fills the numbered lines and leaves no file open. The parser can end
 * in three ways: a run, a refusal that leads to the usage screen, or a thrown error number. Whole
 * runs through Headless then check what the user sees, and most of them need a configuration file
 * written to a TempDir beforehand.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/run_error.h"
#include "base/text.h"
#include "support/preamble.h"

namespace qk {
namespace {

TEST(CommandLine, Cases) {
  // The name stops one character before the slash, where the blank is expected, so
  // "QUORIX.CFG/EVENT=N" loses its G. A blank after the Y, a missing value or a second /EVENT
  // switch is refused, while an unknown /X in front of the switch is tolerated.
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
  // The same with either rule for the switch's "/": none of these has a "/"
  // in the file name.
  for (bool slash_paths : {false, true}) {
    for (const Case& c : cases) {
      std::string text = CommandLineText(c.args);
      CommandLine cl = ParseCommandLine(text, slash_paths);
      EXPECT_EQ(cl.ok, c.ok) << text << " " << slash_paths;
      if (cl.ok) {
        EXPECT_EQ(cl.file_name, c.name) << text << " " << slash_paths;
        EXPECT_EQ(cl.event_mode, c.event) << text << " " << slash_paths;
      }
    }
    // With nothing in front of the slash there is no name to cut out, which is error 5 and not a
    // usage refusal.
    EXPECT_EQ(ErrorOf([&] { ParseCommandLine("/EVENT=N", slash_paths); }), 5);
  }
  // Leading blanks are dropped, and the byte \xe9 passes through upper-casing unchanged.
  EXPECT_EQ(CommandLineText({"  ab\xe9", "/Event=n"}), "AB\xe9 /EVENT=N");
}

// Where paths use "/", the switch is the first "/" after a blank; with no
// such "/", the first "/" as before. Where they do not, always the first.
TEST(CommandLine, SlashAfterBlank) {
  enum Outcome { kMenu, kEvent, kUsage, kError5 };
  // Each command line has one outcome per rule. In "/SRV/BBS/QUORIX.CFG /EVENT=Y" the slash rule
  // splits at the slash after the blank and keeps the whole path; the other rule splits at the
  // very first character, has no name left and gives error 5. "/SRV/BBS/QUORIX.CFG/EVENT=Y" has no
  // blank before a slash, so both rules fall on the first one and fail.
  struct Case {
    std::vector<std::string> args;
    Outcome slash, other;
    const char* name;  // with the slash rule, when it gives a run
  } cases[] = {
      {{"/srv/bbs/QUORIX.CFG", "/EVENT=Y"}, kEvent, kError5, "/SRV/BBS/QUORIX.CFG"},
      {{"/srv/bbs/quorix.cfg", "/event=n"}, kMenu, kError5, "/SRV/BBS/QUORIX.CFG"},
      {{"bbs/QUORIX.CFG", "/EVENT=N"}, kMenu, kMenu, "BBS/QUORIX.CFG"},
      {{"/srv/bbs/QUORIX.CFG", "/X", "/EVENT=Y"}, kEvent, kError5, "/SRV/BBS/QUORIX.CFG"},
      {{"/srv/bbs/QUORIX.CFG/EVENT=Y"}, kError5, kError5, ""},
      {{"/srv/bbs/QUORIX.CFG", "/EVENT=Y "}, kUsage, kError5, ""},
      {{"/srv/bbs/QUORIX.CFG"}, kError5, kError5, ""},
      {{"/EVENT=Y"}, kError5, kError5, ""},
      {{"X", "/EVENT=Y"}, kEvent, kEvent, "X"},
  };
  for (const Case& c : cases) {
    std::string text = CommandLineText(c.args);
    for (bool slash_paths : {true, false}) {
      Outcome want = slash_paths ? c.slash : c.other;
      CommandLine cl;
      int error = ErrorOf([&] { cl = ParseCommandLine(text, slash_paths); });
      // The error is tested first because a parse that throws never assigns cl, whose fields then
      // say nothing about the command line.
      Outcome got = error == 5 ? kError5 : !cl.ok ? kUsage : cl.event_mode ? kEvent : kMenu;
      EXPECT_EQ(got, want) << text << " " << slash_paths;
      // Under the other rule "BBS/QUORIX.CFG /EVENT=N" also runs, but its name is cut at the first
      // slash, so names are compared for the slash rule only.
      if (slash_paths && (got == kMenu || got == kEvent)) {
        EXPECT_EQ(cl.file_name, c.name) << text;
      }
    }
  }
#if defined(_WIN32)
  EXPECT_FALSE(kSlashPaths);
#else
  EXPECT_TRUE(kSlashPaths);
#endif
}

// --help and --version alone, as typed; every other command line is the
// program's own (the usage screen or a run).
TEST(CommandLine, HelpAndVersion) {
  std::string help = InformationText({"--help"});
  for (const char* part :
       {"quorkeep CONFIG /EVENT=N", "quorkeep CONFIG /EVENT=Y", "quorkeep --help | --version",
        "quorkeep-check", "quorkeep(1)", "quorkeep-check(1)"}) {
#if defined(_WIN32)
    // The manual page names are not required of the Windows text.
    if (std::string(part).find("(1)") != std::string::npos) continue;
#endif
    EXPECT_NE(help.find(part), std::string::npos) << part << "\n" << help;
  }
  EXPECT_EQ(InformationText({"--version"}),
            "quorkeep " + kPackageVersion +
                "\nKelvano Quorix maintenance module v1.6 (12/25/92)\n"
                "Copyright 2026 The quorkeep developers; MIT licence.\n");
  // The package's version is CMake's, three numbers, not the game's v1.6.
  std::string v = kPackageVersion;
  EXPECT_EQ(v.find_first_not_of("0123456789."), std::string::npos) << v;
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
  // An empty result means that the arguments ask for no information text. The match is exact:
  // case, a trailing blank or a second argument defeats it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--HELP"},
                                             {"-h"},
                                             {"--help", "x"},
                                             {"--version", "--help"},
                                             {"--version "},
                                             {"QUORIX.CFG", "--help"},
                                             {"QUORIX.CFG", "/EVENT=N"}}) {
    EXPECT_EQ(InformationText(args), "") << CommandLineText(args);
  }
  // They stay the usage screen's when the program is run with them.
  for (const char* command : {"--HELP", "-h", "--help x", "--version --help"}) {
    TempDir dir;
    Headless h;
    EXPECT_EQ(h.Run(command), 0);
    EXPECT_EQ(h.Row(10), "Command Line Error! Use one of the following:") << command;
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
    // Sixty lines are more than the fifty that are kept, so the limit is reached even after two
    // are skipped.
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
    // Asking for a line past the end gives an empty string, not a failure.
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
    // The cases share one directory, so a file left by an earlier case must go before the case
    // that needs none.
    std::remove("QUORIX.CFG");
    if (c.cfg_line11) {
      std::vector<std::string> lines(13, "x");
      lines[10] = c.cfg_line11;
      WriteFileBytes("QUORIX.CFG", Config(lines));
    }
    Headless h;
    // Three line ends come before the report, which takes it from row 5 to row 8.
    h.con.MoveCursor(5, 10);
    EXPECT_EQ(h.Run(c.command), 0);
    EXPECT_EQ(h.Row(8), c.report) << c.command;
    EXPECT_EQ(h.con.screen().row(), 9);
  }
}

// An absolute configuration file name, as a crontab line gives it: the
// upper-cased name still finds the file, and the data files are those of the
// current directory.
TEST(Startup, AbsoluteConfigurationName) {
  if (!kSlashPaths) GTEST_SKIP() << "paths here do not use /";
  if (test::RootStandsIn()) GTEST_SKIP() << "the emulator lists its own folder as /";
  TempDir dir;
  test::WriteConfig("3", "2", "1");
  std::string slot = "PLAYER ONE,  12 ,NYN, 0 ,12/20\r\n";
  WriteFileBytes("QUORIX.SCO", slot + slot + slot);
  const std::string name = dir.path() + "/QUORIX.CFG";
  struct Case {
    const char* switch_arg;
    const char* keys;
    const char* shown;
  } cases[] = {
      {"/EVENT=N", "5", "Enter Your Choice"},
      {"/event=y", "", "Not Enough Players Have Completed Questions!!"},
  };
  for (const Case& c : cases) {
    Headless h;
    // The event run gets no keys and must finish without asking for one.
    h.keys.Add(c.keys);
    EXPECT_EQ(h.Run(name + " " + c.switch_arg), 0);
    EXPECT_EQ(h.program.config.file_name, UpperCase(name)) << c.switch_arg;
    EXPECT_EQ(h.program.config.set_size, 2) << c.switch_arg;
    EXPECT_NE(h.log.captured().find(c.shown), std::string::npos) << h.log.captured();
    // Run returns 0 even after a reported error, so only the log shows that none occurred.
    EXPECT_EQ(h.log.captured().find("ERROR"), std::string::npos) << h.log.captured();
  }
}

TEST(Startup, SetSizeHalfToEven) {
  TempDir dir;
  // Halves round to the even neighbour, so 7.5 and 8.5 both give 8. Blanks inside the number are
  // ignored, "2 0" being 20, and text without a number counts as 0.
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
