// The log of a run whose standard output is not a terminal (the nightly
// event, a redirection): the run's first and last lines and the warnings go
// into the log display as lines of its own; error reports, stops by a signal
// and warnings also go to standard error, so that cron mails them and the
// journal keeps them.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qk {

class LogDisplay;
struct Program;
struct ProgramEnd;
enum class RotationStage;

class RunLog {
 public:
  // argv: the program's name and its arguments as given. error_fd -1 keeps
  // the standard-error lines in errors() instead (tests).
  RunLog(LogDisplay& log, int error_fd, std::vector<std::string> argv);

  // "quorkeep: <local date and time>: " and the text, to the log / to
  // standard error.
  void ToLog(const std::string& text);
  void ToErrors(const std::string& text);

  const std::vector<std::string>& argv() const { return argv_; }
  const std::string& errors() const { return errors_; }
  // The wall clock; tests may fix it.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // Standard error is the sysop's terminal: a warning in a menu run stays in
  // the log, off the screen.
  bool errors_on_terminal = false;

 private:
  std::string Stamp();
  LogDisplay& log_;
  int error_fd_;
  std::vector<std::string> argv_;
  std::string errors_;
};

// The first line: the date and time, the program's name and the command line.
void BeginRunLog(Program& p);
// The last line: how the run ended; a stop by a signal goes to standard
// error too, as an error report does.
void EndRunLog(Program& p);
// What a run did to the files or what stopped it, one short line each, in
// the log's words: for the terminal, after the last screen. Empty when
// nothing changed and nothing stopped the run.
std::vector<std::string> EndOfRunLines(const Program& p);
// Keeps why the program ended (signal, keys ran out, Ctrl+C break).
void NoteProgramEnd(Program& p, const ProgramEnd& end);

// Called by the rotation: a completed rotation with the records left in the
// database (and the warning when they last less than two more sets); the
// player check that stopped the event; a set size the rotation refused.
void NoteRotationDone(Program& p, long long records_left);
void NoteTooFewPlayers(Program& p, int finished, double needed);
void NoteSetSizeRefused(Program& p);
// An intent file that the folder transaction does not follow.
void NoteForeignIntent(Program& p);

// The report of a run error in words: the error's number, name and place,
// then what stopped and what that means for the files.
std::string DescribeError(const Program& p, int number, int place, RotationStage rotation);

}  // namespace qk
