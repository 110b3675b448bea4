/*
 * Runs one database command from its command line to its exit status. DbCommand reads the options
 * that stand before the command, enters the game folder, takes the identity of the folder's owner
 * and builds a Program without keys or display. Dispatch then turns the command's own arguments
 * into numbers, ranges and code page 437 texts and calls the function that does the work. Errors
 * travel as exceptions, Usage for a wrong command line and others for refusals and file errors,
 * and DbCommand turns them into a message and a status. The folder is entered first because the
 * identity is taken from ".".
 */
#include "db/db.h"

#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "base/utf8.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keys.h"
#include "console/terminal.h"
#include "db/commands.h"
#include "db/transfer.h"
#include "files/files.h"
#include "files/identity.h"
#include "program/program.h"

#ifndef QK_VERSION
#define QK_VERSION "unknown"
#endif

namespace qk {

namespace {

constexpr const char kUsage[] =
    "Usage: quorkeep-db [-C DIR] [--wait SECONDS] COMMAND [ARGUMENTS]\n"
    "The sysop's hands on the question database QUORIX.DAT of the Quorix game folder\n"
    "(the current directory, or DIR). Records are numbered from 1 in the order the\n"
    "nightly rotation takes them; night 1 is the set the next rotation puts in place.\n"
    "\n"
    "  list [N | FIRST-LAST]   one line per record: number, night, points, question, answer\n"
    "  find TEXT               the records whose question or answer holds TEXT (any case)\n"
    "  show N                  record N: its display lines, answer, points, night, line\n"
    "  edit N [--question TEXT] [--answer TEXT] [--points 5|10|15|R]\n"
    "                          changes record N, with the import's checks\n"
    "  delete N[-M] ...        removes records; their lines go to QUORIX.DEL\n"
    "  move N[-M] --to K       moves records so that the first stands at K\n"
    "  dedupe [--archive]      removes later copies of a question (and, with --archive,\n"
    "                          those QUORQUE.OLD holds); their lines go to QUORIX.DEL\n"
    "  repair                  moves every line that holds no whole record to QUORIX.BAD\n"
    "  init                    creates an empty QUORIX.QUE and QUORIX.DAT where missing\n"
    "  undo [--dry-run] [--yes] puts the folder back as it was before the last rotation\n"
    "                          (its set back at the top of QUORIX.DAT); asks first\n"
    "  import FILE [--format import|csv|tsv|json|opentdb] [--encoding auto|utf-8|cp437]\n"
    "              [--points 5|10|15|R] [--skip-duplicates]\n"
    "                          appends FILE's questions, with the import's checks\n"
    "  export [--format import|csv|tsv|json] [--encoding utf-8|cp437]\n"
    "                          writes every record to standard output\n"
    "\n"
    "  -C DIR          work in the game folder DIR\n"
    "  --wait SECONDS  wait this long for the folder lock (default 5)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Every change takes the folder lock, completes a change a stop cut short, and\n"
    "rewrites the database all or nothing. Texts are UTF-8, turned into code page 437.\n"
    "Exit status: 0 done, 1 refused or nothing to do (nothing changed), 2 a wrong\n"
    "command line or a file that cannot be read.\n";

// Thrown for a wrong command line. DbCommand puts the program's name before the message and the
// hint at --help after it, so the message holds neither.
struct Usage {
  std::string message;
};

// No keys ever come: nothing here asks.
class NoKeys : public KeyInput {
 public:
  Status Fetch(std::deque<uint8_t>&, int) override { return kEnded; }
};

// Takes digits alone, at most 18 of them, so std::stoull can neither throw nor overflow: the
// largest value, 999999999999999999, is well below 2^64. A sign, a blank or an empty text is
// refused. 0 passes, so a caller that counts from 1 has to test for it. `what` is used for the
// message alone.
uint64_t Number(const std::string& text, const char* what) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    throw Usage{std::string(what) + " '" + text + "' is not a record number"};
  return std::stoull(text);
}

// Both ends belong to the range: "7" gives {7, 7} and "3-7" gives {3, 7}. The split is at the
// first dash, so "3-" and "-7" leave an empty half and "1-2-3" leaves "2-3", all of which Number
// refuses.
RecordRange Range(const std::string& text) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) {
    uint64_t n = Number(text, "record");
    return {n, n};
  }
  RecordRange g{Number(text.substr(0, dash), "record"), Number(text.substr(dash + 1), "record")};
  if (g.first > g.last) throw Usage{"range '" + text + "' runs backwards"};
  return g;
}

// A text of the command line in code page 437.
std::string Cp437(const std::string& utf8, const char* what) {
  Utf8Decoding d = Utf8ToCp437(utf8);
  if (d.ok) return d.text;
  // A code point of 0 tells bytes that do not decode from a character that decodes but has no
  // place in the code page.
  if (d.code_point == 0) throw DbRefusal{std::string(what) + ": bytes that are no UTF-8 character"};
  // This reason quotes the character in UTF-8, so the refusal is marked as UTF-8 and DbCommand
  // writes it as it stands instead of passing it through Say.
  throw DbRefusal{std::string(what) + ": the character \"" + d.character + "\" (" +
                      CodePointName(d.code_point) + ") is not in code page 437",
                  true};
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool OptionValue(const std::vector<std::string>& a, size_t* i, const std::string& name,
                 std::string* value) {
  // On a match *i is left at the last word used, so the caller's own ++i goes on behind the value.
  // In the two-word form the next word is taken whatever it looks like, even with a dash in front.
  const std::string& arg = a[*i];
  if (arg == name) {
    if (*i + 1 >= a.size()) throw Usage{name + " needs a value"};
    *value = a[++*i];
    return true;
  }
  // The "=" is part of the prefix compared, so "--points=5" matches "--points" and "--pointsize=5"
  // does not. The value may be empty, as in "--answer=".
  if (arg.rfind(name + "=", 0) == 0) {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

// `from` counts the words the command may have, its own name included: 2 for "show 5", so a third
// word is the one named in the message.
void NoMore(const std::vector<std::string>& a, size_t from, const std::string& command) {
  if (from < a.size()) throw Usage{"'" + a[from] + "' is more than " + command + " takes"};
}

// Needs at least the command word in `a`; DbCommand refuses an empty list before it calls. Each
// command's arguments are checked to the end before its function runs, so a wrong word late in the
// line stops the command before it has begun.
int Dispatch(DbRun& r, const std::vector<std::string>& a) {
  const std::string& command = a[0];
  if (command == "list") {
    NoMore(a, 2, command);
    return ListRecords(r, a.size() > 1 ? std::optional(Range(a[1])) : std::nullopt);
  }
  if (command == "find") {
    // An empty TEXT is refused as well, since every text contains the empty one.
    if (a.size() < 2 || a[1].empty()) throw Usage{"find needs a TEXT"};
    NoMore(a, 2, command);
    return FindRecords(r, Cp437(a[1], "TEXT"));
  }
  if (command == "show") {
    if (a.size() < 2) throw Usage{"show needs a record number"};
    NoMore(a, 2, command);
    return ShowRecord(r, Number(a[1], "record"));
  }
  if (command == "edit") {
    if (a.size() < 2) throw Usage{"edit needs a record number"};
    uint64_t n = Number(a[1], "record");
    // The three values are optional, so one that was not given differs from one given as empty:
    // --answer "" is passed on as a change. When an option is repeated, the last value counts.
    EditValues v;
    for (size_t i = 2; i < a.size(); ++i) {
      std::string value;
      if (OptionValue(a, &i, "--question", &value)) {
        v.question = Cp437(value, "--question");
      } else if (OptionValue(a, &i, "--answer", &value)) {
        v.answer = Cp437(value, "--answer");
      } else if (OptionValue(a, &i, "--points", &value)) {
        v.points = Cp437(value, "--points");
      } else {
        throw Usage{"edit does not take '" + a[i] + "'"};
      }
    }
    if (!v.question && !v.answer && !v.points)
      throw Usage{"edit needs --question, --answer or --points"};
    return EditRecord(r, n, v);
  }
  if (command == "delete") {
    if (a.size() < 2) throw Usage{"delete needs record numbers"};
    std::vector<RecordRange> ranges;
    // Ranges are handed on in the order typed; overlaps and repeats are not sorted out here.
    for (size_t i = 1; i < a.size(); ++i) ranges.push_back(Range(a[i]));
    return DeleteRecords(r, ranges);
  }
  if (command == "move") {
    std::optional<RecordRange> range;
    std::optional<uint64_t> to;
    for (size_t i = 1; i < a.size(); ++i) {
      std::string value;
      // --to is tried first, so its value is never taken for the range. One range is allowed: a
      // second one, or a word that begins with a dash, ends in the refusal below.
      if (OptionValue(a, &i, "--to", &value)) {
        to = Number(value, "--to");
      } else if (!range && !a[i].empty() && a[i][0] != '-') {
        range = Range(a[i]);
      } else {
        throw Usage{"move does not take '" + a[i] + "'"};
      }
    }
    if (!range || !to) throw Usage{"move needs N[-M] and --to K"};
    // Number lets 0 through, so the position is checked here.
    if (*to == 0) throw Usage{"--to 0: positions are counted from 1"};
    return MoveRecords(r, *range, *to);
  }
  if (command == "dedupe") {
    bool archive = false;
    for (size_t i = 1; i < a.size(); ++i) {
      if (a[i] != "--archive") throw Usage{"dedupe does not take '" + a[i] + "'"};
      archive = true;
    }
    return DedupeRecords(r, archive);
  }
  if (command == "repair") {
    NoMore(a, 1, command);
    return RepairDatabase(r);
  }
  if (command == "import" || command == "export") {
    // TransferCommand reads its own options and reports a wrong one as text in `usage`. Throwing
    // that text as Usage gives it the same help hint and status as the other commands, and the
    // returned status is dropped.
    std::string usage;
    int status = TransferCommand(r, a, &usage);
    if (!usage.empty()) throw Usage{usage};
    return status;
  }
  if (command == "init") {
    NoMore(a, 1, command);
    return InitFolder(r);
  }
  if (command == "undo") {
    bool dry_run = false, yes = false;
    for (size_t i = 1; i < a.size(); ++i) {
      if (a[i] == "--dry-run") {
        dry_run = true;
      } else if (a[i] == "--yes") {
        yes = true;
      } else {
        throw Usage{"undo does not take '" + a[i] + "'"};
      }
    }
    return UndoRotation(r, dry_run, yes);
  }
  throw Usage{"unknown command '" + command + "'"};
}

}  // namespace

int DbCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const CopySizing& sizing, const PieceSizing& pieces) {
  std::vector<std::string> a;
  double wait = 5;
  try {
    size_t i = 0;
    // Options of the tool stand before the command. The first word without a leading dash ends the
    // loop, and it and all that follows go to Dispatch, dashes included; "list --wait 3" therefore
    // does not set the wait.
    for (; i < args.size(); ++i) {
      const std::string& arg = args[i];
      std::string value;
      if (arg == "--help" || arg == "-h") {
        out << kUsage;
        return kDbDone;
      }
      if (arg == "--version") {
        out << "quorkeep-db " << QK_VERSION << "\n";
        return kDbDone;
      }
      // Takes "-C DIR" and "-CDIR". The change of directory happens at once, so a repeated option
      // builds on the one before: "-C games -C quorix" ends in games/quorix when both are
      // relative.
      if (arg == "-C" || (arg.rfind("-C", 0) == 0 && arg.size() > 2)) {
        if (arg == "-C" && i + 1 >= args.size()) throw Usage{"-C needs a folder"};
        std::string dir = arg == "-C" ? args[++i] : arg.substr(2);
        std::error_code ec;
        std::filesystem::current_path(dir, ec);
        if (ec) {
          err << "quorkeep-db: cannot work in " << dir << ": " << ec.message() << "\n";
          return kDbTrouble;
        }
      } else if (OptionValue(args, &i, "--wait", &value)) {
        char* end = nullptr;
        wait = std::strtod(value.c_str(), &end);
        // A rest behind the number, as in "5s", is refused through *end. The test is written as
        // !(wait >= 0) so that it catches NaN too, for which every comparison is false; "2.5"
        // passes and "-1" does not.
        if (value.empty() || *end || !(wait >= 0)) throw Usage{"--wait '" + value + "'"};
      } else if (!arg.empty() && arg[0] == '-') {
        throw Usage{"unknown option " + arg};
      } else {
        break;
      }
    }
    a.assign(args.begin() + static_cast<long>(i), args.end());
    if (a.empty()) throw Usage{"a command is needed"};
  } catch (const Usage& u) {
    err << "quorkeep-db: " << u.message << "\nTry 'quorkeep-db --help'.\n";
    return kDbTrouble;
  }

  // Before anything is opened: root becomes the game folder's owner.
  const FolderIdentity identity = TakeFolderOwnersIdentity(".");
  // A refused identity ends the run before a file is opened or a command is looked at. Becoming
  // the owner is reported below and the run goes on.
  if (identity.outcome == FolderIdentity::kRefused) {
    err << "quorkeep-db: " << identity.words << "\n";
    return kDbRefused;
  }
  if (identity.outcome == FolderIdentity::kBecameOwner)
    err << "quorkeep-db: " << identity.words << "\n";

  // Each object below is built on ones declared above it and is destroyed before them, so the
  // order of these declarations matters.
  RealClock clock;
  NoKeys keys;
  NullDisplay display;
  Console con(keys, clock, display);
  Files files;
  Program p(con, files);
  DbRun r{p, out, err, wait, sizing, pieces, {}};
  // On a terminal a question is asked there, and a line answers it.
  if (IsTerminal(0) && &err == &std::cerr) {
    r.ask = [&err](const std::string& question) {
      err << question << std::flush;
      std::string answer;
      // The end of input counts as no, and so does any spelling but these four, "Yes" among them.
      return std::getline(std::cin, answer) &&
             (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES");
    };
  }
  int status = kDbTrouble;
  try {
    status = Dispatch(r, a);
  } catch (const Usage& u) {
    err << "quorkeep-db: " << u.message << "\nTry 'quorkeep-db --help'.\n";
    status = kDbTrouble;
  } catch (const DbRefusal& refusal) {
    // Reasons marked utf8 already have the encoding of the output; the others go through Say.
    if (refusal.utf8) {
      err << "quorkeep-db: " << refusal.reason << "\n";
    } else {
      Say(err, "quorkeep-db: " + refusal.reason);
    }
    status = kDbRefused;
  } catch (const DbFileError& e) {
    err << "quorkeep-db: " << e.file << ": cannot be read: error " << e.number << " ("
        << ErrorName(e.number) << ")\n";
    status = kDbTrouble;
  } catch (const RunError& e) {
    // This error number is read as the folder being held by another copy, which is a refusal and
    // not trouble with a file, hence the different status.
    if (e.number == kPermissionDenied) {
      err << "quorkeep-db: the game folder is in use: another copy is changing it; nothing was "
             "changed\n";
      status = kDbRefused;
    } else {
      err << "quorkeep-db: error " << e.number << " (" << ErrorName(e.number)
          << "); nothing was changed\n";
      status = kDbTrouble;
    }
  } catch (const ProgramEnd& end) {
    err << "quorkeep-db: stopped by signal " << end.signal << "\n";
    status = kDbRefused;
  }
  // Reached after a normal end and after every exception caught above, so files that a throw left
  // open are closed here.
  files.CloseAllQuietly();
  out.flush();
  return status;
}

}  // namespace qk
