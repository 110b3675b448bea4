#include "check/check.h"

#include "check/character_set.h"
#include "check/configuration.h"
#include "check/database.h"
#include "check/event.h"
#include "check/report.h"
#include "check/round_files.h"
#include "files/files.h"
#include "files/os.h"
#include "program/data_files.h"
#include "program/program.h"

namespace qk {

int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks) {
  check::Report rep(out, options.quiet);
  // The configuration, as start-up takes it.
  const check::ConfigResult cfg = check::CheckConfiguration(files, rep, options.config);
  // The round files and the database, in the order a rotation reads them.
  check::ScoreResult sco;
  if (cfg.SlotsRead())
    sco = check::CheckScoreFile(files, os, rep, cfg.slots, cfg.numbers.set_size.value);
  const bool sizes = cfg.RotationSizes();
  const check::RoundResult que = check::CheckQuestionSet(files, os, rep, sizes ? cfg.set_size : -1);
  check::CheckAnswerFile(files, os, rep);
  const check::DatabaseResult dat =
      check::CheckDatabase(files, os, rep, sizes ? cfg.set_size : 0, hooks);
  // Text a modern editor left: a byte order mark, UTF-8 characters.
  check::CheckCharacterSet(files, os, rep, options.config.c_str(), false);
  for (const char* name : {kDatabaseFile, kQuestionSetFile, kScoreFile, kArchiveFile})
    check::CheckCharacterSet(files, os, rep, name, true);
  check::ReportEvent(rep, cfg, sco, que, dat);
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
      options.config = a;
      named = true;
    }
  }
  Files files;
  return CheckGameFolder(files, RealOs(), options, out);
}

}  // namespace qk
