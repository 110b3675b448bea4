// The game's configuration file as the program takes it: the stored lines
// with the GTUSER.BBS rule, and the numbers it reads from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qk {

class Files;

constexpr size_t kConfigRoom = 50;
constexpr int kSlotCountLine = 8;
constexpr int kSetSizeLine = 11;
constexpr int kMinFinishersLine = 13;

struct ConfigFileLines {
  std::vector<std::string> lines;  // stored line n at index n - 1
  std::vector<int> raw_numbers;    // the raw line each stored line came from
};

// Reads the file line by line. Once a line holds GTUSER.BBS (any case), raw
// lines 5 and 6 are not stored; at most kConfigRoom lines are stored.
ConfigFileLines ReadConfigLines(Files& files, const std::string& file_name);

// A count taken from a configuration line: its value rounded half to even;
// RunError 6 outside the 16-bit range.
int16_t ConfigCount(const std::string& line);

}  // namespace qk
