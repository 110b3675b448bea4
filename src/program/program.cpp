#include "program/program.h"

#include "program/config_file.h"

namespace qk {

const std::string& Configuration::Line(int n) const { return ConfigLine(lines, n); }

void Program::SeedRandom(double seconds_since_midnight) {
  // Seconds with their hundredths, so two runs differ.
  random_engine.seed(static_cast<uint64_t>(seconds_since_midnight * 100.0));
}

double Program::NextRandom() {
  if (random_fraction) return random_fraction();
  return static_cast<double>(random_engine() >> 11) * 0x1.0p-53;  // [0, 1)
}

}  // namespace qk
