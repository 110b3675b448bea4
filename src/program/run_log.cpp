/*
 * Turns what a run recorded in its RunState into sentences: stamped lines for the log and the
 * error output, and unstamped ones for the caller of EndOfRunLines. Apart from NoteForeignIntent,
 * which only writes a warning, the Note functions store events as they happen; EndRunLog and
 * EndOfRunLines read that state, so they belong after the notes. DescribeError words a failure by
 * the rotation's stage if there is one, otherwise by the report place. Without a log the state is
 * still kept, and EndOfRunLines still gives its lines.
 */
#include "program/run_log.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/error_numbers.h"
#include "base/local_time.h"
#include "base/run_error.h"
#include "console/display.h"
#include "files/files.h"
#include "program/config_file.h"
#include "program/places.h"
#include "program/program.h"

namespace qk {

namespace {

// Whole values print without a fraction and others with at most six significant digits: 12.0 gives
// "12", 2.5 gives "2.5" and 33.33333333 gives "33.3333".
std::string Number(double v) {
  char buf[40];
  if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  } else {
    std::snprintf(buf, sizeof buf, "%g", v);
  }
  return buf;
}

// The words carry their verb where one is needed ("player has", "players have"). Only 1 takes the
// singular, so 0 reads "0 questions".
std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The words of a set size that a rotation refuses.
std::string SetSizeRefused(const Program& p) {
  return "configuration line " + std::to_string(kSetSizeLine) + " (questions per set) reads " +
         std::to_string(p.config.set_size) + ", must be 0 to 100";
}

// An argument shown as given: quoted when a shell would split or lose it.
std::string ShownArgument(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\n'\"\\$`*?;&|<>()") == std::string::npos) return a;
  std::string q = "'";
  for (char c : a) {
    // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'. An empty argument comes out as
    // ''.
    if (c == '\'') {
      q += "'\\''";
    } else {
      q.push_back(c);
    }
  }
  return q + "'";
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
#ifdef SIGHUP  // not on Windows
    case SIGHUP:
      return "SIGHUP";
#endif
    case SIGINT:
      return "SIGINT";
    default:
      return "a signal";
  }
}

// What a rotation stopped in one of its parts means for the round files and
// the database, as the rotation writes them.
std::string RotationStopped(const Program& p, RotationStage stage, int number) {
  const std::string set = std::to_string(p.config.set_size);
  // Up to its renames a rotation writes only scratch files, which go when
  // it stops.
  const std::string kNothing = "; no file was changed";
  // A refused line says more than the stage does, so it is tested first and replaces the stage's
  // words whatever the stage was.
  if (!p.run.refused_line.empty()) {
    // rfind from position 0 can match only at the start, so this asks whether the refused line's
    // text begins with the database's name. The repair advice is given for that file alone.
    const bool database = p.run.refused_line.rfind("QUORIX.DAT", 0) == 0;
    return "the rotation refused " + p.run.refused_line +
           "; nothing was changed; quorkeep-check names every such line" +
           (database ? ", and 'quorkeep-db repair' moves each line that holds no whole record to "
                       "QUORIX.BAD"
                     : "");
  }
  // The cases name every stage and there is no default, so a compiler that checks enum switches
  // can point here when a stage is added.
  switch (stage) {
    case RotationStage::kPlayerCheck:
      return "the rotation stopped checking the players in QUORIX.SCO" + kNothing;
    case RotationStage::kOldSet:
      return "the rotation stopped saving the old set's answers and archive" + kNothing;
    case RotationStage::kNewSet:
      // Only an error number of reading past the end adds the hint about too few records.
      // SignalStopped passes 0 as the number, so a signal at this stage never claims that the
      // database is short.
      return std::string("the rotation stopped reading the new set from QUORIX.DAT") +
             (number == kInputPastEnd ? " (it holds fewer records than the set size of " + set + ")"
                                      : std::string()) +
             kNothing;
    case RotationStage::kSetFile:
      return "the rotation stopped writing the new QUORIX.QUE" + kNothing;
    case RotationStage::kRewrite:
      return "the rotation stopped rewriting QUORIX.DAT" + kNothing;
    case RotationStage::kScoreReset:
      return "the rotation stopped resetting QUORIX.SCO" + kNothing;
    case RotationStage::kWaiting:
      return "the rotation could not have the game folder, which another copy of the program "
             "holds" +
             kNothing;
    case RotationStage::kIntent:
      return "the rotation stopped writing the intent file that names its new files" + kNothing;
    // The one stage that does not end in kNothing: the intent file is whole by now, and some of
    // the renames may already be done.
    case RotationStage::kCommit:
      return "the rotation stopped putting its new files in place; the next run of the program "
             "completes it";
    case RotationStage::kNone:
      break;
  }
  return "the rotation stopped";
}

// The import stopped: what it left in QUORIX.DAT is counted there, line by
// line, from where its first line went (the lines added are written out a
// buffer at a time, and a full disk may have taken the last ones).
std::string ImportStopped(const Program& p) {
  const RunState& r = p.run;
  std::string s = "the import stopped";
  if (r.import_read_all) {
    s += " after the whole import file was read";
  } else if (r.import_read > 0) {
    s += " at line " + std::to_string(r.import_read) + " of the import file";
  }
  // import_start stays at -1 until the first line's position in the database is known, so a
  // negative value means there is nothing to count and the database is not read.
  if (r.import_start < 0) return s + "; no line of it was added to QUORIX.DAT";
  const long long in_database = p.files.CountLineEnds(r.import_database, r.import_start);
  s += " (" + Plural(r.import_added, "line", "lines") + " added); ";
  // A negative count stands for a failed reading. It is tested first because it would otherwise
  // pass for a number of lines below import_added and give a false remainder.
  if (in_database < 0) {
    s += "QUORIX.DAT could not be read back to count them";
  } else if (in_database >= r.import_added) {
    s += r.import_added == 0 ? "nothing of it is in QUORIX.DAT"
                             : "all of them are in QUORIX.DAT, counted there";
  } else {
    // With 40 lines added and 37 line ends counted, this says that 37 are in the database and the
    // other 3 are not.
    s += std::to_string(in_database) + " of them are in QUORIX.DAT, counted there; the other " +
         std::to_string(r.import_added - in_database) + " are not";
  }
  if (!r.import_read_all) s += "; the rest of the import file is not imported";
  return s;
}

// Used when no rotation was under way. That matters because the numbers overlap: 600 is both
// kAddRestart and kRotateCheck, and 250 is both kImport and kRotateEnd, so a rotation's failure
// has to be told by its stage.
std::string PlaceStopped(const Program& p, int place) {
  switch (place) {
    case place::kStartupTrap:
    case place::kStartupTexts:
      return "start-up stopped; no file was changed";
    case place::kStartup:
      // One place number covers start-up and the drawing of the menu; in_menu tells the two apart.
      return p.run.in_menu ? "the main menu stopped; no file was changed"
                           : "start-up stopped (command line, configuration file, set "
                             "size); no file was changed";
    case place::kMenuChoice:
      return "the main menu stopped; no file was changed";
    case place::kAddSaveOpen:
      return "saving a question stopped opening QUORIX.DAT; the question was not saved, "
             "the database is unchanged";
    case place::kAddSaveWrite:
      return "saving a question stopped writing it to QUORIX.DAT; the question was not "
             "saved whole, the questions saved before are kept";
    case place::kAddSaveClose:
      return "saving a question stopped closing QUORIX.DAT; the question may not be saved "
             "whole, the questions saved before are kept";
    case place::kImport:
    case place::kImportRest:
    case place::kImportWrapSetup:
    case place::kImportWrapCut:
    case place::kContinuePrompt:
    case place::kContinueKeys:
      return ImportStopped(p);
    case place::kKeyPrompt:
      return "a key prompt stopped; no file was being written";
    default:
      // The range runs from 102 to 600 and also takes in numbers that are not the add dialog's,
      // such as 103, 118 and 250. Those have their own cases above, as do the three save steps; a
      // new number within the range needs one too, or it is reported as an unsaved question.
      if (place >= place::kReplaceFirst && place <= place::kAddRestart)
        return "adding a question stopped before it was saved; no file was changed";
      return "the program stopped";
  }
}

}  // namespace

RunLog::RunLog(LogDisplay& log, int error_fd, std::vector<std::string> argv)
    : log_(log), error_fd_(error_fd), argv_(std::move(argv)) {}

std::string RunLog::Stamp() {
  std::time_t t = now();
  struct tm local;
  char buf[32] = "(no local time)";
  // When the local time cannot be had, buf keeps its placeholder text, so the line is still
  // written.
  if (LocalTime(t, &local)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string("quorkeep: ") + buf + ": ";
}

void RunLog::ToLog(const std::string& text) { log_.WriteOwnLine(Stamp() + text); }

void RunLog::ToErrors(const std::string& text) {
  std::string line = Stamp() + text + "\n";
  // A negative descriptor means there is nowhere to write yet: the lines gather in errors_, in
  // order and each with the time it was made.
  if (error_fd_ < 0) {
    errors_ += line;
  } else {
    WriteAll(error_fd_, line);
  }
}

std::string DescribeError(const Program& p, int number, int place, RotationStage rotation) {
  std::string s = "ERROR " + std::to_string(number) + " (" + ErrorName(number) + ") at line " +
                  std::to_string(place) + ": ";
  // When the run's identity was refused, its own words explain the failure, and neither the stage
  // nor the place is looked at.
  if (p.identity.outcome == FolderIdentity::kRefused) return s + p.identity.words;
  return s + (rotation != RotationStage::kNone ? RotationStopped(p, rotation, number)
                                               : PlaceStopped(p, place));
}

void BeginRunLog(Program& p) {
  if (!p.log) return;
  std::string line = "start: ";
  const std::vector<std::string>& argv = p.log->argv();
  for (size_t i = 0; i < argv.size(); ++i) {
    // The blank goes before every argument but the first, so the line has none at its end.
    if (i) line.push_back(' ');
    line += ShownArgument(argv[i]);
  }
  p.log->ToLog(line);
  if (p.identity.outcome == FolderIdentity::kBecameOwner) p.log->ToLog(p.identity.words);
}

void NoteProgramEnd(Program& p, const ProgramEnd& end) {
  switch (end.cause) {
    case EndCause::kSignal:
      // The first signal is kept, with the stage it met; a later one must not replace either. A
      // signal of 0 means that none has come.
      if (p.run.signal == 0) {
        p.run.signal = end.signal;
        p.run.signal_stage = p.run.rotation;
      }
      break;
    case EndCause::kInputEnded:
      p.run.input_ended = true;
      break;
    case EndCause::kBreak:
      p.run.break_key = true;
      break;
    case EndCause::kNormal:
      break;
  }
}

void NoteRotationDone(Program& p, long long records_left) {
  // Clearing the stage keeps a signal that comes later from being described as having stopped this
  // rotation.
  p.run.rotation = RotationStage::kNone;
  ++p.run.rotations;
  p.run.records_left = records_left;
  const long long set = p.config.set_size;
  // The counts above are stored before this test because EndOfRunLines uses them without a log.
  // Two full sets left are enough to stay silent. A set size of 0 makes the limit 0, so any count
  // from 0 up returns here, before the division.
  if (!p.log || records_left >= 2 * set) return;
  // Whole nights only: 50 records at 30 a night give 1, and "enough for 1 more night"; 20 records
  // give 0, and the warning that the next rotation will fail.
  const long long nights = records_left / set;
  std::string w =
      "WARNING: " + Plural(records_left, "question", "questions") + " left in QUORIX.DAT, ";
  if (nights > 0) {
    w += "enough for " + Plural(nights, "more night", "more nights") + " at " +
         std::to_string(set) + " a night";
  } else {
    w += "fewer than the " + std::to_string(set) + " of the next night: its rotation will fail";
  }
  w += "; add or import questions";
  p.log->ToLog(w);
  // Outside event mode the warning is not repeated to the errors when they go to a terminal; in
  // event mode it is sent there in either case.
  if (p.config.event_mode || !p.log->errors_on_terminal) p.log->ToErrors(w);
}

// Writes nothing itself. EndRunLog words the numbers as "not rotated", or SignalStopped does if a
// signal ends the run afterwards.
void NoteTooFewPlayers(Program& p, int finished, double needed) {
  p.run.rotation = RotationStage::kNone;
  p.run.too_few_players = true;
  p.run.finished = finished;
  p.run.needed = needed;
}

void NoteForeignIntent(Program& p) {
  if (!p.log) return;
  const std::string w =
      "WARNING: QUORIX.RO$ in the game folder is no change that this program left unfinished "
      "here (another user's file, or it names other files, or the archive does not stand as "
      "it says); it was left alone and nothing was done with it";
  p.log->ToLog(w);
  if (!p.log->errors_on_terminal) p.log->ToErrors(w);
}

void NoteSetSizeRefused(Program& p) {
  // The refusal ends the rotation, so the stage is cleared and the flag set even without a log;
  // EndRunLog repeats the reason in its end line.
  p.run.rotation = RotationStage::kNone;
  p.run.set_size_refused = true;
  if (!p.log) return;
  p.log->ToErrors("ERROR: " + SetSizeRefused(p) + "; the question set was not changed");
}

namespace {
// A stop by a signal, in words: the signal and what it stopped.
std::string SignalStopped(const Program& p) {
  const RunState& r = p.run;
  std::string how = std::string("stopped by ") + SignalName(r.signal);
  // The stage comes first, as it tells what happened to the files. Next comes a player check that
  // said no, then event mode; in a run with none of these the signal's name is all that is said.
  if (r.signal_stage != RotationStage::kNone) {
    how += ": " + RotationStopped(p, r.signal_stage, 0);
  } else if (r.too_few_players) {
    how += " after the player check (" + Plural(r.finished, "player has", "players have") +
           " completed the set, " + Number(r.needed) + " needed); no file was changed";
  } else if (p.config.event_mode) {
    how += "; no file was being changed";
  }
  return how;
}
}  // namespace

// Needs no log, and gives an empty list for a run that rotated and imported nothing and met
// neither error nor signal.
std::vector<std::string> EndOfRunLines(const Program& p) {
  const RunState& r = p.run;
  std::vector<std::string> lines;
  if (r.rotations > 0) {
    const std::string set = std::to_string(p.config.set_size);
    const std::string left = std::to_string(r.records_left) + " left";
    // The undo wording differs because only the last of several rotations is put back.
    lines.push_back(r.rotations == 1
                        ? "the question set was rotated (" + set + " questions, " + left +
                              "); `quorkeep-db undo` puts it back"
                        : "the question set was rotated " + std::to_string(r.rotations) +
                              " times (" + set + " questions each, " + left +
                              "); `quorkeep-db undo` puts the last one back");
  }
  for (const RunState::ImportDone& i : r.imports) {
    std::string line = Plural(i.added, "question", "questions") + " imported from " + i.file +
                       ", " + std::to_string(i.refused) + " refused";
    if (i.left) line += " (the rest of the file was left with E)";
    lines.push_back(line);
  }
  // An error hides a signal here as it does in EndRunLog, so both describe the same ending.
  if (r.error) {
    lines.push_back(DescribeError(p, r.error_number, r.error_place, r.error_stage));
  } else if (r.signal != 0) {
    lines.push_back(SignalStopped(p));
  }
  return lines;
}

void EndRunLog(Program& p) {
  if (!p.log) return;
  const RunState& r = p.run;
  std::string how;
  // The first test that holds gives the only end line, so the order is a ranking: an error before
  // a signal, and both before the ordinary outcomes. A rotation that was done and then followed by
  // an error is therefore logged as the error.
  if (r.error) {
    how = DescribeError(p, r.error_number, r.error_place, r.error_stage);
  } else if (r.signal != 0) {
    how = SignalStopped(p);
  } else if (r.usage) {
    how = "usage screen: the command line was not understood; nothing was done";
  } else if (r.too_few_players) {
    how = "not rotated: " + Plural(r.finished, "player has", "players have") +
          " completed the set, " + Number(r.needed) + " needed; no file was changed";
  } else if (r.set_size_refused) {
    how = "not rotated: " + SetSizeRefused(p) + "; no file was changed";
  } else if (p.config.event_mode && r.rotations > 0) {
    how = "rotation done: a new set of " + std::to_string(p.config.set_size) + " questions, " +
          std::to_string(r.records_left) + " left in QUORIX.DAT";
  } else {
    // Ctrl+C outranks keys that ran out, and both outrank the menu, since in_menu may be set in
    // either case.
    how = r.break_key     ? "ended by the Ctrl+C break"
          : r.input_ended ? "ended: the keys ran out"
          : r.in_menu     ? "ended from the menu"
                          : "ended";
    if (r.rotations > 0) {
      how += "; " + Plural(r.rotations, "rotation", "rotations") + " done, " +
             std::to_string(r.records_left) + " questions left in QUORIX.DAT";
    }
  }
  p.log->ToLog("end: " + how);
  // A stop fails the night as an error does: someone must learn of it.
  if (!r.error && r.signal != 0) p.log->ToErrors(how);
}

}  // namespace qk
