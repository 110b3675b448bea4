/*
 * Runs the checks of a game folder one after another and turns what they report into an exit
 * status. CheckCommand reads the arguments and hands over to CheckGameFolder, which makes one
 * Report and passes it along, so that findings and unreadable files add up in one place. The
 * configuration has to come first, because its slot count and set size decide how the score file,
 * the question set and the database are checked. The results then meet in ReportEvent, which comes
 * last because it also tells the total.
 */
#include "check/check.h"

#include "base/run_error.h"
#include "check/character_set.h"
#include "check/configuration.h"
#include "check/database.h"
#include "check/event.h"
#include "check/report.h"
#include "check/round_files.h"
#include "files/files.h"
#include "files/os.h"
#include "program/data_files.h"
#include "program/folder_transaction.h"
#include "program/program.h"

namespace qk {

namespace {

// A change that a stop left in the folder, and what the next run does with it.
void CheckPendingChange(Files& files, check::Report& rep) {
  TransactionPlan plan;
  PendingChange pending = PendingChange::kNone;
  try {
    pending = LookAtPendingChange(files, &plan);
  } catch (const RunError& e) {
    // An intent file that fails to read does not end the check: it is noted, and the checks after
    // this one still run.
    rep.Unreadable(kIntentName, e.number);
    return;
  }
  switch (pending) {
    case PendingChange::kNone:
      return;
    case PendingChange::kComplete: {
      std::string what;
      // An empty scratch name means that this file is not part of the change. The two arrays run
      // in parallel, so index i must mean the same file in both.
      for (size_t i = 0; i < kReplacedCount; ++i)
        if (!plan.renames[i].scratch.empty())
          what += (what.empty() ? "" : ", ") + std::string(kReplacedNames[i].name);
      if (!what.empty()) what += " replaced";
      // Cutting off the folder's length leaves the bare file name. With both kinds of change the
      // text reads "A, B replaced; C gains its new lines"; with the archive alone the separator is
      // left out.
      if (!plan.archive.empty())
        what += (what.empty() ? "" : "; ") + plan.archive.substr(FolderOf(plan.archive).size()) +
                " gains its new lines";
      rep.Finding(std::string(kIntentName) +
                  ": a change was stopped while its files were put in place; the next run of "
                  "quorkeep or quorkeep-db completes it first (" +
                  what + "), and tonight's event then starts from those files");
      return;
    }
    case PendingChange::kForeign:
      rep.Finding(std::string(kIntentName) +
                  ": an intent file that is no change this program left here (another user's "
                  "file, or it names other files, or the archive does not stand as it says): "
                  "every run leaves it alone and warns in its log; look at it, then remove it");
      return;
    case PendingChange::kLeftovers:
      rep.Info(std::string(kIntentName) +
               ": scratch files of a change stopped before it put anything in place: the next "
               "run removes them");
      return;
  }
}

}  // namespace

int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks) {
  check::Report rep(out, options.quiet);
  // The configuration, as start-up takes it.
  const check::ConfigResult cfg = check::CheckConfiguration(files, rep, options.config);
  // The round files and the database, in the order a rotation reads them.
  check::ScoreResult sco;
  // Without a slot count that fits there is nothing to read the score file by, so sco keeps its
  // defaults and ReportEvent leaves out the line on finished slots.
  if (cfg.SlotsRead())
    sco = check::CheckScoreFile(files, os, rep, cfg.slots, cfg.numbers.set_size.value);
  // A set size of 0 is valid, so the question set is given -1 when there is no usable size. The
  // database takes 0 for that, since no number of records falls short of 0.
  const bool sizes = cfg.RotationSizes();
  const check::RoundResult que = check::CheckQuestionSet(files, os, rep, sizes ? cfg.set_size : -1);
  check::CheckAnswerFile(files, os, rep);
  check::CharacterScan dat_characters;  // (the database's bytes, read once for both)
  const check::DatabaseResult dat =
      check::CheckDatabase(files, os, rep, sizes ? cfg.set_size : 0, hooks, dat_characters);
  CheckPendingChange(files, rep);
  // Text a modern editor left: a byte order mark, UTF-8 characters.
  check::CheckCharacterSet(files, os, rep, options.config.c_str(), false);
  // Only a scan that was handed the whole file can speak for it; after a partial one the file is
  // read again from the start.
  if (dat.all_bytes)
    dat_characters.ReportTo(rep, kDatabaseFile, true);
  else
    check::CheckCharacterSet(files, os, rep, kDatabaseFile, true);
  for (const char* name : {kQuestionSetFile, kScoreFile, kArchiveFile})
    check::CheckCharacterSet(files, os, rep, name, true);
  check::ReportEvent(rep, cfg, sco, que, dat);
  // Tested after ReportEvent, which can add a finding of its own. An unreadable file outweighs
  // findings: three findings and one such file give 2, not 1.
  if (rep.unreadable()) return kCheckUnreadable;
  return rep.findings() ? kCheckFound : kCheckClean;
}

int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CheckOptions options;
  bool named = false;
  // Arguments act in the order given: "-q --help" shows the help, while an unknown option before
  // --help ends the command first.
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
      out << "quorkeep-check " << kPackageVersion << "\n";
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
      // The flag, not a comparison with the default name, tells that a file was named, so giving
      // QUORIX.CFG twice is refused too. An empty argument also lands here as a name.
      options.config = a;
      named = true;
    }
  }
  Files files;
  return CheckGameFolder(files, RealOs(), options, out);
}

}  // namespace qk
