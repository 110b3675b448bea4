#include "check/check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "check/database.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "check/round_files.h"
#include "files/files.h"
#include "files/os.h"
#include "program/config_file.h"
#include "program/data_files.h"
#include "program/places.h"
#include "program/program.h"
#include "rotation/rotation.h"
#include "rotation/round_files.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

using namespace check;  // the parts moved to their own files so far

namespace {}  // namespace

// ---------------------------------------------------------------------------

int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks) {
  Report rep(out, options.quiet);
  std::optional<Stop> stop;
  bool changes_nothing = false;
  const std::string& cfg_name = options.config;

  // The configuration, as start-up takes it.
  ConfigFileLines cfg;
  bool cfg_read = false;
  try {
    cfg = ReadConfigLines(files, cfg_name);
    cfg_read = true;
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(cfg_name, e.number);
    stop = Stop{e.number, place::kStartup};
  }
  auto line_of = [&](int n) -> std::string {
    return n <= static_cast<int>(cfg.lines.size()) ? cfg.lines[static_cast<size_t>(n - 1)] : "";
  };
  int set_size = 0, slots = 0;
  double set_value = 0, min_finishers = 0;
  bool set_fits = true, slots_fit = true;
  if (cfg_read) {
    for (size_t i = 0; i < cfg.raw_numbers.size(); ++i) {
      if (i > 0 && cfg.raw_numbers[i] - cfg.raw_numbers[i - 1] > 1) {
        int from = cfg.raw_numbers[i - 1] + 1, to = cfg.raw_numbers[i] - 1;
        rep.Info(cfg_name + ": " +
                 (from == to ? "raw line " + Num(static_cast<uint64_t>(from)) + " is"
                             : "raw lines " + Num(static_cast<uint64_t>(from)) + " and " +
                                   Num(static_cast<uint64_t>(to)) + " are") +
                 " not stored: GTUSER.BBS stands in the file");
      }
    }
    auto describe = [&](int n, const std::string& what) {
      std::string head = cfg_name + ": line " + Num(static_cast<uint64_t>(n));
      if (n > static_cast<int>(cfg.lines.size())) {
        rep.Info(head + ": not in the file, read as empty: " + what);
      } else {
        rep.Info(head + " (raw line " +
                 Num(static_cast<uint64_t>(cfg.raw_numbers[static_cast<size_t>(n - 1)])) + ") " +
                 Quoted(cfg.lines[static_cast<size_t>(n - 1)]) + ": " + what);
      }
    };
    set_value = TextToNumber(line_of(kSetSizeLine));
    min_finishers = TextToNumber(line_of(kMinFinishersLine));
    double slot_value = TextToNumber(line_of(kSlotCountLine));
    slots_fit = FitsInt16(slot_value);
    set_fits = FitsInt16(set_value);
    if (slots_fit) slots = ConfigCount(line_of(kSlotCountLine));
    if (set_fits) set_size = ConfigCount(line_of(kSetSizeLine));
    auto rounded = [](double v, int n) {
      return v == n ? Real(v) : std::to_string(n) + ", rounded from " + Real(v);
    };
    describe(kSlotCountLine, slots_fit ? "slot count " + rounded(slot_value, slots)
                                       : "slot count " + Real(slot_value));
    describe(kSetSizeLine,
             set_fits ? "set size " + rounded(set_value, set_size) : "set size " + Real(set_value));
    describe(kMinFinishersLine, "minimum finishers " + Real(min_finishers));
    if (!set_fits) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) +
                  " outside -32768 to 32767: the program stops at start-up with " +
                  ErrorText(kOverflow) + " at line " + Num(place::kStartup));
      stop = Stop{kOverflow, place::kStartup};
    } else if (set_size < 0 || set_size > kSetCapacity) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) + " outside 0 to " +
                  Num(kSetCapacity) + ": a rotation changes nothing");
      changes_nothing = true;
    }
    if (!slots_fit)
      rep.Finding(cfg_name + ": line 8: slot count " + Real(slot_value) +
                  " outside -32768 to 32767: the event stops with " + ErrorText(kOverflow) +
                  " at line " + Num(place::kRotateCheck));
  }
  const bool rotation_sizes = cfg_read && set_fits && !changes_nothing;

  // The round files and the database, in the order a rotation reads them.
  ScoreResult sco;
  if (cfg_read && slots_fit) sco = CheckScoreFile(files, os, rep, slots, set_value);
  RoundResult que = CheckQuestionSet(files, os, rep, rotation_sizes ? set_size : -1);
  CheckAnswerFile(files, os, rep);
  DatabaseResult dat = CheckDatabase(files, os, rep, rotation_sizes ? set_size : 0, hooks);

  // The summary.
  std::string records = std::string(kDatabaseFile) + ": " +
                        (dat.read ? Plural(dat.records, "record", "records") : "not read");
  if (dat.read && rotation_sizes) {
    if (set_size == 0) {
      records += ": set size 0 takes none";
    } else {
      records += ": " + Plural(dat.records / static_cast<uint64_t>(set_size), "night", "nights") +
                 " at set size " + Num(static_cast<uint64_t>(set_size));
    }
  }
  rep.Summary(records);
  bool enough = false;
  if (cfg_read && slots_fit && sco.read && !sco.error) {
    enough = static_cast<double>(sco.finished) >= min_finishers;
    rep.Summary(std::string(kScoreFile) + ": " + Num(sco.finished) + " of " +
                Plural(static_cast<uint64_t>(std::max(slots, 0)), "slot", "slots") + " finished, " +
                Real(min_finishers) + " needed");
  }
  if (!stop && !changes_nothing) {
    if (!slots_fit) {
      stop = Stop{kOverflow, place::kRotateCheck};
    } else if (sco.error) {
      stop = Stop{sco.error, place::kRotateCheck};
    }
  }
  std::string event = "tonight's event: ";
  if (stop) {
    event += "stops with " + ErrorText(stop->number) + " at line " +
             Num(static_cast<uint64_t>(stop->place));
  } else if (changes_nothing) {
    event += "changes nothing: the set size is outside 0 to " + Num(kSetCapacity);
  } else if (!enough) {
    event += "does not rotate: not enough players have completed the set";
  } else if (que.error) {
    event += "stops with " + ErrorText(que.error) + " at line " + Num(place::kRotateCheck);
  } else if (dat.error) {
    event += "stops with " + ErrorText(dat.error) + " at line " + Num(place::kRotateSet);
  } else {
    event += "rotates";
  }
  rep.Summary(event);
  rep.Summary(rep.findings() == 0 ? "check: nothing found"
                                  : "check: " + Plural(rep.findings(), "finding", "findings"));
  if (rep.unreadable()) return kCheckUnreadable;
  return rep.findings() ? kCheckFound : kCheckClean;
}

int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CheckOptions options;
  bool named = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << "Usage: quorkeep-check [-q] [CONFIG]\n"
             "Checks the Quorix game folder that is the current directory, read-only:\n"
             "the question database QUORIX.DAT, the round files QUORIX.QUE, QUORIX.SCO and\n"
             "LASTANS.DAT, the archive QUORQUE.OLD and the configuration file CONFIG\n"
             "(default QUORIX.CFG). Nothing is changed.\n"
             "\n"
             "  -q         print only the summary\n"
             "  --help     show this help and exit\n"
             "  --version  show the version and exit\n"
             "\n"
             "Exit status: 0 nothing found, 1 something reported, 2 a file could not be read.\n";
      return kCheckClean;
    }
    if (a == "--version") {
      out << "quorkeep-check " << kVersionText << "\n";
      return kCheckClean;
    }
    if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "quorkeep-check: unknown option " << a << "\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else if (named) {
      err << "quorkeep-check: one configuration file only\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else {
      options.config = a;
      named = true;
    }
  }
  Files files;
  return CheckGameFolder(files, RealOs(), options, out);
}

}  // namespace qk
