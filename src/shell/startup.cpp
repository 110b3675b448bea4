#include "shell/startup.h"

#include <functional>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "console/clock.h"
#include "console/console.h"
#include "files/files.h"
#include "program/config_file.h"
#include "program/error_trap.h"
#include "program/places.h"
#include "program/program.h"
#include "program/run_log.h"
#include "rotation/commit.h"
#include "rotation/rotation.h"
#include "shell/menu.h"

namespace qk {

namespace {
// The usage screen's first row.
constexpr int kUsageRow = 10;

[[noreturn]] void UsageScreen(Program& p) {
  Console& con = p.con;
  p.run.usage = true;
  con.ClearScreen();
  con.MoveCursor(kUsageRow, 1);
  con.Beep();
  con.PrintLine("Command Line Error! Use one of the following:");
  con.PrintLine();
  con.PrintLine("QUORKEEP QUORIX.CFG /EVENT=N");
  con.PrintLine();
  con.PrintLine("            or");
  con.PrintLine();
  con.PrintLine("QUORKEEP QUORIX.CFG /EVENT=Y");
  con.PrintLine();
  con.Beep();
  EndProgram(p);
}

[[noreturn]] void Startup(Program& p, const std::vector<std::string>& args) {
  ReportPlace place(place::kStartupTrap);
  place.Mark(place::kStartupTexts);
  p.SeedRandom(p.con.clock().SecondsSinceMidnight());
  place.Mark(place::kStartup);
  CommandLine cl = ParseCommandLine(CommandLineText(args));
  // A rotation that a stop cut between its renames is completed before
  // anything else, in any mode.
  p.config.event_mode = cl.event_mode;
  CompletePendingRotation(p);
  if (!cl.ok) UsageScreen(p);
  p.config.file_name = cl.file_name;
  p.config.event_mode = cl.event_mode;
  ReadConfiguration(p, cl.file_name);
  p.config.set_size = ConfigCount(p.config.Line(kSetSizeLine));
  if (p.config.event_mode) {
    RotateQuestionSet(p);
    EndProgram(p);
  }
  p.run.in_menu = true;
  MainMenu(p);
}
}  // namespace

std::string CommandLineText(const std::vector<std::string>& args) {
  std::string c;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) c.push_back(' ');
    c += args[i];
  }
  size_t lead = c.find_first_not_of(' ');
  c = lead == std::string::npos ? std::string() : c.substr(lead);
  return UpperCase(c);
}

CommandLine ParseCommandLine(const std::string& c) {
  CommandLine cl;
  size_t slash = c.find('/');
  if (slash == std::string::npos) return cl;
  if (slash == 0) throw RunError(kIllegalFunctionCall);  // a name length of -1
  cl.file_name = c.substr(0, slash - 1);
  size_t q = c.find("/EVENT=");
  if (q == std::string::npos) return cl;
  std::string sw = c.substr(q + 7);
  if (sw != "N" && sw != "Y") return cl;
  cl.event_mode = sw == "Y";
  cl.ok = true;
  return cl;
}

void ReadConfiguration(Program& p, const std::string& file_name) {
  p.config.lines = ReadConfigLines(p.files, file_name).lines;
}

int RunProgram(Program& p, const std::vector<std::string>& args) {
  p.con.on_break = [&p] { p.files.CloseAllQuietly(); };
  BeginRunLog(p);
  std::function<void()> step = [&] { Startup(p, args); };
  // The body runs until it ends the program; an error is reported once, and
  // a failure while closing the files at the end is reported in its turn.
  for (int round = 0; round < 4; ++round) {
    try {
      step();
    } catch (const RunError& e) {
      RunError err = e;
      step = [&p, err] { ErrorTrap(p, err); };
      continue;
    } catch (const ProgramEnd& end) {
      NoteProgramEnd(p, end);
    } catch (const MenuReturn&) {
    }
    try {
      p.files.CloseAllFiles();
    } catch (const RunError& e) {
      RunError err = e;
      step = [&p, err] { ErrorTrap(p, err); };
      continue;
    }
    break;
  }
  p.files.CloseAllQuietly();
  p.con.Finish();
  EndRunLog(p);
  return 0;
}

}  // namespace qk
