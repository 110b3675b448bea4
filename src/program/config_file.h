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

// Stored line n (from 1), or the empty text beyond the last stored line.
const std::string& ConfigLine(const std::vector<std::string>& lines, int n);

// One number of the configuration as the program takes it: the value that
// its line reads as, and the count that value rounds to (half to even) when
// it fits in 16 bits.
struct ConfigNumber {
  int line = 0;  // the named line it is read from
  double value = 0;
  bool fits = false;  // the rounded value within -32768 to 32767
  // The count; RunError 6 when it does not fit.
  int16_t Count() const;
};

ConfigNumber ReadConfigNumber(const std::vector<std::string>& lines, int line);

// The numbers the program reads from its configuration. The minimum number
// of finishers is compared as its value, never rounded.
struct ConfigNumbers {
  ConfigNumber slot_count;     // line 8
  ConfigNumber set_size;       // line 11
  ConfigNumber min_finishers;  // line 13
};

ConfigNumbers ReadConfigNumbers(const std::vector<std::string>& lines);

}  // namespace qk
