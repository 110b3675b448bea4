// What one run of the program owns: the console, the open-file table, the
// configuration fixed at start-up and the random source.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qk {

class Console;
class Files;

inline const std::string kVersionText = "v1.6";
inline const std::string kDateText = "12/25/92";
inline const std::string kThreeLineEnds = "\r\r\r";

struct Configuration {
  std::string file_name;
  bool event_mode = false;
  std::vector<std::string> lines;  // ConfigLines, line n at index n - 1
  int16_t set_size = 0;
  // Line n, or the empty text beyond the last stored line.
  const std::string& Line(int n) const;
};

struct Program {
  Program(Console& c, Files& f) : con(c), files(f) {}
  Console& con;
  Files& files;
  Configuration config;
  // A fraction 0 <= r < 1 from the random sequence; tests may replace it.
  std::function<double()> random_fraction;
  std::mt19937_64 random_engine;
  void SeedRandom(double seconds_since_midnight);
  double NextRandom();
};

}  // namespace qk
