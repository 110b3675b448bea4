/*
 * Reads the configuration with the program's own line and number readers, tells how each number is
 * taken, and works out where those numbers would stop a run or make it change nothing.
 * CheckConfiguration fills a ConfigResult in steps: the lines, the numbers, then the counts that
 * fit. CheckRanges comes last because it judges the counts already stored there and sets the stop
 * or the no-change flag that later checks and the event line go by.
 */
#include "check/configuration.h"

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/files.h"
#include "program/places.h"
#include "rotation/rotation.h"

namespace qk::check {

namespace {

// Raw lines that the GTUSER.BBS rule leaves out, between stored ones.
void ReportUnstoredLines(Report& rep, const std::string& name, const ConfigFileLines& cfg) {
  for (size_t i = 1; i < cfg.raw_numbers.size(); ++i) {
    if (cfg.raw_numbers[i] - cfg.raw_numbers[i - 1] <= 1) continue;
    int from = cfg.raw_numbers[i - 1] + 1, to = cfg.raw_numbers[i] - 1;
    rep.Info(name + ": " +
             (from == to ? "raw line " + Num(static_cast<uint64_t>(from)) + " is"
                         : "raw lines " + Num(static_cast<uint64_t>(from)) + " and " +
                               Num(static_cast<uint64_t>(to)) + " are") +
             " not stored: GTUSER.BBS stands in the file");
  }
}

// "NAME: line N", the named line of a number.
std::string LineHead(const std::string& name, const ConfigNumber& n) {
  return name + ": line " + Num(static_cast<uint64_t>(n.line));
}

// A number's line as it stands in the file, and what is read from it.
void Describe(Report& rep, const std::string& name, const ConfigFileLines& cfg,
              const ConfigNumber& n, const std::string& what) {
  // A number's line counts stored lines from 1, so it can differ from the raw line once lines were
  // left out. The test must come before the lookup, which would otherwise run past the end of both
  // vectors.
  if (n.line > static_cast<int>(cfg.lines.size())) {
    rep.Info(LineHead(name, n) + ": not in the file, read as empty: " + what);
  } else {
    const size_t at = static_cast<size_t>(n.line - 1);
    rep.Info(LineHead(name, n) + " (raw line " + Num(static_cast<uint64_t>(cfg.raw_numbers[at])) +
             ") " + Quoted(cfg.lines[at]) + ": " + what);
  }
}

// A count as the program takes it: its value, and the count it rounds to
// where that differs.
std::string CountText(const ConfigNumber& n, int count) {
  // Where the number does not fit, count is just the default 0, so the value itself is shown. A
  // value of 9.7 with count 10 gives "10, rounded from 9.7".
  if (!n.fits || n.value == count) return Real(n.value);
  return std::to_string(count) + ", rounded from " + Real(n.value);
}

// The counts out of range, and what a run does with them.
void CheckRanges(Report& rep, const std::string& name, ConfigResult& r) {
  const ConfigNumber& set = r.numbers.set_size;
  const ConfigNumber& slots = r.numbers.slot_count;
  if (!set.fits) {
    const Stop stop{kOverflow, place::kStartup};
    rep.Finding(LineHead(name, set) + ": set size " + Real(set.value) +
                " outside -32768 to 32767: the program stops at start-up with " + StopText(stop));
    // Kept in the result because EarlyStop in the event report puts this stop before all other
    // outcomes.
    r.stop = stop;
  } else if (r.set_size < 0 || r.set_size > kSetCapacity) {
    rep.Finding(LineHead(name, set) + ": set size " + Real(set.value) + " outside 0 to " +
                Num(kSetCapacity) + ": a rotation changes nothing");
    // A size such as -5 fits the integer range, so start-up goes on; the flag makes RotationSizes
    // false, and the later checks then do without a set size.
    r.changes_nothing = true;
  }
  // Tested apart from the set size, as both can be wrong at once. It is not stored as r.stop,
  // which is for start-up: this one comes later, in the event.
  if (!slots.fits)
    rep.Finding(LineHead(name, slots) + ": slot count " + Real(slots.value) +
                " outside -32768 to 32767: the event stops with " +
                StopText({kOverflow, place::kRotateCheck}));
}

}  // namespace

ConfigResult CheckConfiguration(Files& files, Report& rep, const std::string& name) {
  ConfigResult r;
  ConfigFileLines cfg;
  try {
    cfg = ReadConfigLines(files, name);
  } catch (const RunError& e) {
    // The failed read may leave the file open, and the same Files object serves the checks that
    // follow. With read still false, neither count is used by them.
    files.CloseAllQuietly();
    rep.Unreadable(name, e.number);
    r.stop = Stop{e.number, place::kStartup};
    return r;
  }
  r.read = true;
  ReportUnstoredLines(rep, name, cfg);
  r.numbers = ReadConfigNumbers(cfg.lines);
  const ConfigNumbers& n = r.numbers;
  if (n.slot_count.fits) r.slots = n.slot_count.Count();
  if (n.set_size.fits) r.set_size = n.set_size.Count();
  Describe(rep, name, cfg, n.slot_count, "slot count " + CountText(n.slot_count, r.slots));
  Describe(rep, name, cfg, n.set_size, "set size " + CountText(n.set_size, r.set_size));
  Describe(rep, name, cfg, n.min_finishers, "minimum finishers " + Real(n.min_finishers.value));
  CheckRanges(rep, name, r);
  return r;
}

}  // namespace qk::check
