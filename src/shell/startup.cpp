#include "shell/startup.h"

#include <functional>
#include <string_view>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "console/clock.h"
#include "console/console.h"
#include "files/files.h"
#include "files/os.h"
#include "program/config_file.h"
#include "program/error_trap.h"
#include "program/folder_transaction.h"
#include "program/places.h"
#include "program/program.h"
#include "program/run_log.h"
#include "rotation/rotation.h"
#include "shell/menu.h"

namespace qk {

namespace {
// The switch that names the mode; Y or N follows it.
constexpr std::string_view kEventSwitch = "/EVENT=";

// The body of the run and at most three error reports after it: a report
// can itself fail, and so can the closing of the files after each, but the
// run always comes to its end.
constexpr int kMostRounds = 4;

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
  // Root in a folder that others may write works there not at all.
  if (p.identity.outcome == FolderIdentity::kRefused) throw RunError(kPathFileAccessError);
  CommandLine cl = ParseCommandLine(CommandLineText(args));
  // A rotation that a stop cut between its renames is completed before
  // anything else, in any mode.
  p.config.event_mode = cl.event_mode;
  CompletePendingTransaction(p);
  if (!cl.ok) UsageScreen(p);
  p.config.file_name = cl.file_name;
  p.config.event_mode = cl.event_mode;
  ReadConfiguration(p, cl.file_name);
  const ConfigNumber set_size = ReadConfigNumber(p.config.lines, kSetSizeLine);
  p.config.set_size = set_size.Count();
  p.config.set_value = set_size.value;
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

CommandLine ParseCommandLine(const std::string& c, bool slash_paths) {
  CommandLine cl;
  size_t slash = slash_paths ? c.find(" /") : std::string::npos;
  slash = slash == std::string::npos ? c.find('/') : slash + 1;
  if (slash == std::string::npos) return cl;
  if (slash == 0) throw RunError(kIllegalFunctionCall);  // a name length of -1
  cl.file_name = c.substr(0, slash - 1);
  size_t q = c.find(kEventSwitch);
  if (q == std::string::npos) return cl;
  std::string sw = c.substr(q + kEventSwitch.size());
  if (sw != "N" && sw != "Y") return cl;
  cl.event_mode = sw == "Y";
  cl.ok = true;
  return cl;
}

std::string InformationText(const std::vector<std::string>& args) {
  if (args.size() != 1) return "";
  if (args[0] == "--version") {
    return "quorkeep " + kPackageVersion + "\n" + "Kelvano Quorix maintenance module " +
           kVersionText + " (" + kDateText + ")\n" +
           "Copyright 2026 The quorkeep developers; MIT licence.\n";
  }
  if (args[0] != "--help") return "";
  return std::string(
             "Usage: quorkeep CONFIG /EVENT=N     the main menu\n"
             "       quorkeep CONFIG /EVENT=Y     the nightly event: rotates the question set\n"
             "                                    when enough players have completed it\n"
             "       quorkeep --help | --version\n"
             "\n"
             "The maintenance program of the Kelvano Quorix quiz door: adds questions typed\n"
             "at the keyboard, imports question files, and replaces the question set with\n"
             "the next questions of the database. It works on the game's files in the\n"
             "current directory; run it in the game's folder. CONFIG is the game's\n"
             "configuration file, normally QUORIX.CFG, or the path of it. The command line\n"
             "is upper-cased, and the switch is exactly /EVENT=N or /EVENT=Y; any other\n"
             "command line shows the usage screen. The exit status is 0 on every ending.\n"
             "\n"
             "The other commands:\n"
             "  quorkeep-check [-q] [CONFIG]     checks the game's folder, read-only\n"
             "  quorkeep-db COMMAND ...          lists, finds, edits, deletes and moves questions\n"
             "\n") +
         (kManualPagesAsText
              ? "The manual pages: quorkeep.txt, quorkeep-check.txt and quorkeep-db.txt beside "
                "the program.\n"
              : "Manual pages: quorkeep(1), quorkeep-check(1), quorkeep-db(1).\n");
}

void ReadConfiguration(Program& p, const std::string& file_name) {
  p.config.lines = ReadConfigLines(p.files, file_name).lines;
}

int RunProgram(Program& p, const std::vector<std::string>& args) {
  p.con.on_break = [&p] { p.files.CloseAllQuietly(); };
  BeginRunLog(p);
  std::function<void()> step = [&] { Startup(p, args); };
  // The closing of the files reports the place where the program ended, or
  // that of the error it reported.
  int closing_place = place::kStartupTrap;
  // The body runs until it ends the program; an error is reported once, and
  // a failure while closing the files at the end is reported in its turn.
  for (int round = 0; round < kMostRounds; ++round) {
    try {
      step();
    } catch (const RunError& e) {
      RunError err = e;
      closing_place = err.place;
      step = [&p, err] { ErrorTrap(p, err); };
      continue;
    } catch (const ProgramEnd& end) {
      NoteProgramEnd(p, end);
      if (end.place != 0) closing_place = end.place;
    } catch (const MenuReturn&) {
    }
    try {
      ReportPlace closing(closing_place);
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
