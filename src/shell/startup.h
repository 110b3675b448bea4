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

// The file name and switch of a command line. ok is false when the usage
// screen is due. Raises RunError 5 when "/" comes first.
struct CommandLine {
  bool ok = false;
  std::string file_name;
  bool event_mode = false;
};
CommandLine ParseCommandLine(const std::string& text);

// Reads the configuration file into config.lines with the GTUSER.BBS rule.
void ReadConfiguration(Program& p, const std::string& file_name);

// Runs the whole program and gives its exit status (always 0).
int RunProgram(Program& p, const std::vector<std::string>& args);

}  // namespace qk
