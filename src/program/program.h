// What one run of the program owns: the console, the open-file table, the
// configuration fixed at start-up and the random source.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/identity.h"

namespace qk {

class Console;
class Files;
class RunLog;

// The game's own version and date, shown on the menu; the package's version
// (CMake's project version) is another number, for --version.
inline const std::string kVersionText = "v1.6";
inline const std::string kDateText = "12/25/92";
inline const std::string kThreeLineEnds = "\r\r\r";
inline const std::string kPackageVersion = QK_PACKAGE_VERSION;

struct Configuration {
  std::string file_name;
  bool event_mode = false;
  std::vector<std::string> lines;  // ConfigLines, line n at index n - 1
  int16_t set_size = 0;
  // Line 11's value before rounding: the rotation shows it, and a slot has
  // finished the set when its answered count equals it.
  double set_value = 0;
  // Line n, or the empty text beyond the last stored line.
  const std::string& Line(int n) const;
};

// The part of a rotation under way: what a stop there means for the files.
enum class RotationStage {
  kNone,
  kPlayerCheck,  // counting the finished players in QUORIX.SCO
  kOldSet,       // the old set's answers and archive
  kNewSet,       // reading the new set from QUORIX.DAT
  kSetFile,      // writing the new QUORIX.QUE
  kRewrite,      // rewriting QUORIX.DAT without the new set
  kScoreReset,   // fresh player slots in QUORIX.SCO
  kWaiting,      // waiting for another copy to give the game folder back
  kIntent,       // writing the intent file that names the staged files
  kCommit,       // putting the staged files in place, the intent file whole
};

// How the run went, for the last line of its log; the procedures set it.
struct RunState {
  bool usage = false;    // the usage screen was shown
  bool in_menu = false;  // the main menu was entered
  RotationStage rotation = RotationStage::kNone;
  int rotations = 0;             // rotations completed
  long long records_left = -1;   // records in QUORIX.DAT after the last one
  bool too_few_players = false;  // event mode: the player check said no
  int finished = 0;
  double needed = 0;
  bool set_size_refused = false;
  // The first error report, and the part of a rotation it stopped.
  bool error = false;
  int error_number = 0;
  int error_place = 0;
  RotationStage error_stage = RotationStage::kNone;
  // A line that a rotation refused: the file, its line and what is wrong.
  std::string refused_line;
  // An ending signal, and the part of a rotation it stopped.
  int signal = 0;
  RotationStage signal_stage = RotationStage::kNone;
  bool input_ended = false;
  bool break_key = false;
  // The import while it writes to QUORIX.DAT (a line, or the last lines at
  // its closing): lines read and added so far, and whether the whole import
  // file was read. A write that fails loses the added lines not yet written
  // out, so the words of its report say which lines are kept.
  bool import_writing = false;
  // The import's opening of QUORIX.DAT (its host path) and where its first
  // line went: what it left there is counted from there after a stop.
  std::string import_database;
  off_t import_start = -1;
  // Each import that came to its end or was left with E: the file's name as
  // typed, the lines added and the lines not added, for the words after the
  // run.
  struct ImportDone {
    std::string file;
    long long added = 0;
    long long refused = 0;
    bool left = false;  // left with E before the file's end
  };
  std::vector<ImportDone> imports;
  bool import_read_all = false;
  long long import_read = 0;
  long long import_added = 0;
};

struct Program {
  Program(Console& c, Files& f) : con(c), files(f) {}
  Console& con;
  Files& files;
  Configuration config;
  RunState run;
  // The run's log when standard output is not a terminal; null otherwise.
  RunLog* log = nullptr;
  // Who the run works as: set by the entry before anything is opened.
  FolderIdentity identity;
  // A fraction 0 <= r < 1 from the random sequence; tests may replace it.
  std::function<double()> random_fraction;
  std::mt19937_64 random_engine;
  void SeedRandom(double seconds_since_midnight);
  double NextRandom();
};

}  // namespace qk
