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
class RunLog;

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

// How the run went, for the last line of its log; the procedures set it.
struct RunState {
  bool usage = false;    // the usage screen was shown
  bool in_menu = false;  // the main menu was entered
  // The step of a rotation under way (1 to 7), 0 when none is.
  int rotation_step = 0;
  int rotations = 0;             // rotations completed
  long long records_left = -1;   // records in QUORIX.DAT after the last one
  bool too_few_players = false;  // event mode: the player check said no
  int finished = 0;
  double needed = 0;
  bool set_size_refused = false;
  // The first error report, and the rotation step it stopped.
  bool error = false;
  int error_number = 0;
  int error_place = 0;
  int error_step = 0;
  // An ending signal, and the rotation step it stopped.
  int signal = 0;
  int signal_step = 0;
  bool input_ended = false;
  bool break_key = false;
};

struct Program {
  Program(Console& c, Files& f) : con(c), files(f) {}
  Console& con;
  Files& files;
  Configuration config;
  RunState run;
  // The run's log when standard output is not a terminal; null otherwise.
  RunLog* log = nullptr;
  // A fraction 0 <= r < 1 from the random sequence; tests may replace it.
  std::function<double()> random_fraction;
  std::mt19937_64 random_engine;
  void SeedRandom(double seconds_since_midnight);
  double NextRandom();
};

}  // namespace qk
