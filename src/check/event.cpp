/*
 * Foretells how tonight's event would end from the results of the earlier checks, and closes the
 * report with its summary lines. ReportEvent counts the finished slots against the number needed,
 * and EventLine then tests the possible outcomes in the order a run would meet them, so the first
 * that applies is the one told. No file is read here.
 */
#include "check/event.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error_numbers.h"
#include "check/configuration.h"
#include "check/database.h"
#include "check/report.h"
#include "check/round_files.h"
#include "program/data_files.h"
#include "program/places.h"
#include "rotation/rotation.h"

namespace qk::check {

namespace {

// The database's records, and the nights they make at the set size.
std::string RecordsLine(const ConfigResult& cfg, const DatabaseResult& dat) {
  std::string records = std::string(kDatabaseFile) + ": " +
                        (dat.read ? Plural(dat.records, "record", "records") : "not read");
  if (!dat.read || !cfg.RotationSizes()) return records;
  // Keeps the division below from dividing by zero; RotationSizes has already ruled out negative
  // sizes. The division drops the rest: 25 records at set size 10 make 2 nights.
  if (cfg.set_size == 0) return records + ": set size 0 takes none";
  return records + ": " +
         Plural(dat.records / static_cast<uint64_t>(cfg.set_size), "night", "nights") +
         " at set size " + Num(static_cast<uint64_t>(cfg.set_size));
}

// Where the event stops before it counts the finished slots, if it does:
// at start-up, or at the slot count or its reading.
std::optional<Stop> EarlyStop(const ConfigResult& cfg, const ScoreResult& sco) {
  // With changes_nothing set and no stop, this returns an empty value on purpose: a slot count or
  // score file error must not hide that outcome, which EventLine tells next.
  if (cfg.stop || cfg.changes_nothing) return cfg.stop;
  if (cfg.read && !cfg.numbers.slot_count.fits) return Stop{kOverflow, place::kRotateCheck};
  if (sco.error) return Stop{sco.error, place::kRotateCheck};
  return std::nullopt;
}

// The line the rotation names when it refuses one.
std::string Refused(const char* file, const Refusal& refusal) {
  if (refusal.line == 0) return {};
  return std::string(": the rotation refuses ") + file + " line " + Num(refusal.line);
}

std::string EventLine(const ConfigResult& cfg, bool enough, const ScoreResult& sco,
                      const RoundResult& que, const DatabaseResult& dat) {
  const std::optional<Stop> stop = EarlyStop(cfg, sco);
  std::string event = "tonight's event: ";
  if (stop) return event + "stops with " + StopText(*stop);
  if (cfg.changes_nothing)
    return event + "changes nothing: the set size is outside 0 to " + Num(kSetCapacity);
  // Errors in the question set or database count only once a rotation is due, so this test stands
  // before both.
  if (!enough) return event + "does not rotate: not enough players have completed the set";
  if (que.error)
    return event + "stops with " + StopText({que.error, place::kRotateCheck}) +
           Refused(kQuestionSetFile, que.refusal);
  if (dat.error)
    return event + "stops with " + StopText({dat.error, place::kRotateSet}) +
           Refused(kDatabaseFile, dat.refusal);
  return event + "rotates";
}

}  // namespace

void ReportEvent(Report& rep, const ConfigResult& cfg, const ScoreResult& sco,
                 const RoundResult& que, const DatabaseResult& dat) {
  rep.Summary(RecordsLine(cfg, dat));
  bool enough = false;
  if (cfg.SlotsRead() && sco.read && !sco.error) {
    const double needed = cfg.numbers.min_finishers.value;
    // The number needed is compared unrounded: at 2.5, two finished slots are too few and three
    // are enough.
    enough = static_cast<double>(sco.finished) >= needed;
    // A slot count can fit and still be negative; without the clamp to 0 the cast would turn it
    // into a huge number.
    rep.Summary(std::string(kScoreFile) + ": " + Num(sco.finished) + " of " +
                Plural(static_cast<uint64_t>(std::max(cfg.slots, 0)), "slot", "slots") +
                " finished, " + Real(needed) + " needed");
  }
  // The test below looks for the wording that EventLine uses for a stop, so the two must change
  // together. It adds a finding only when there is none yet, and has to do so before the total is
  // told.
  const std::string event = EventLine(cfg, enough, sco, que, dat);
  // A night that stops is never reported clean.
  if (event.find(": stops with ") != std::string::npos && rep.findings() == 0) rep.Finding(event);
  rep.Summary(event);
  rep.Summary(rep.findings() == 0 ? "check: nothing found"
                                  : "check: " + Plural(rep.findings(), "finding", "findings"));
}

}  // namespace qk::check
