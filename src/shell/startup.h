// The program's entry: command line, configuration, and the road taken.
#pragma once

#include <string>
#include <vector>

namespace qk {

struct Program;
struct Configuration;

// The command line text: the arguments joined by single blanks, leading
// blanks removed, letters a to z upper-cased.
std::string CommandLineText(const std::vector<std::string>& args);

// Whether the system's paths use "/". Where they do, the switch begins at
// the first "/" that follows a blank, so that an absolute name such as
// /srv/bbs/QUORIX.CFG stays whole; elsewhere, and where no "/" follows a
// blank, at the first "/".
#if defined(_WIN32)
inline constexpr bool kSlashPaths = false;
#else
inline constexpr bool kSlashPaths = true;
#endif

// The file name and switch of a command line. ok is false when the usage
// screen is due. Raises RunError 5 when the switch's "/" comes first.
struct CommandLine {
  bool ok = false;
  std::string file_name;
  bool event_mode = false;
};
CommandLine ParseCommandLine(const std::string& text, bool slash_paths = kSlashPaths);

// What `quorkeep --help` or `quorkeep --version` prints: the help or the
// version when the arguments are that one word, as typed; otherwise empty,
// and the command line is the program's own.
std::string InformationText(const std::vector<std::string>& args);

// Reads the configuration file into config.lines with the GTUSER.BBS rule.
void ReadConfiguration(Program& p, const std::string& file_name);

// Runs the whole program and gives its exit status (always 0).
int RunProgram(Program& p, const std::vector<std::string>& args);

}  // namespace qk
