// The configuration as start-up and tonight's event take it: the stored
// lines, the numbers read from them, and what those numbers mean for a run.
#pragma once

#include <optional>
#include <string>

#include "check/report.h"
#include "program/config_file.h"

namespace qk {
class Files;
}

namespace qk::check {

struct ConfigResult {
  bool read = false;
  ConfigNumbers numbers;
  int slots = 0;                 // the slot count, where it fits
  int set_size = 0;              // the set size, where it fits
  bool changes_nothing = false;  // a set size outside 0 to the set's capacity
  std::optional<Stop> stop;      // where start-up stops

  // The slot count can be read: the score file is read by it.
  bool SlotsRead() const { return read && numbers.slot_count.fits; }
  // A rotation takes records by the set size.
  bool RotationSizes() const { return read && numbers.set_size.fits && !changes_nothing; }
};

// Reads and reports the configuration file `name`.
ConfigResult CheckConfiguration(Files& files, Report& rep, const std::string& name);

}  // namespace qk::check
