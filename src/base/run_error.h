// Failures and the two non-local exits of the program.
//
// A RunError carries the program's error number and the report place that
// was current when it was raised. MenuReturn abandons a procedure and goes
// back to the main menu; ProgramEnd ends the program (files closed by the
// handler in main, terminal restored by destructors).
#pragma once

#include <csignal>

namespace qk {

// The report place of the code that is running now. Set by ReportPlace.
int CurrentReportPlace();

struct RunError {
  int number;
  int place;
  explicit RunError(int n) : number(n), place(CurrentReportPlace()) {}
  RunError(int n, int p) : number(n), place(p) {}
};

struct MenuReturn {};
// Why the program ends, for the log's last line: a normal ending, an ending
// signal (with its number), keys that ran out, or the Ctrl+C break.
enum class EndCause { kNormal, kSignal, kInputEnded, kBreak };
struct ProgramEnd {
  EndCause cause = EndCause::kNormal;
  int signal = 0;
  // Where the program was when it ended: the closing of its files reports
  // this place.
  int place = CurrentReportPlace();
};

// Scoped report place: sets the current place, gives the previous one back
// when the scope ends, so shared routines report their own number.
class ReportPlace {
 public:
  explicit ReportPlace(int place);
  ~ReportPlace();
  ReportPlace(const ReportPlace&) = delete;
  ReportPlace& operator=(const ReportPlace&) = delete;
  void Mark(int place);

 private:
  int saved_;
};

// Ending signals (SIGTERM, SIGHUP, SIGINT): the handler only records the
// request (the signal's number); every console and file operation calls
// CheckStopRequest, which throws ProgramEnd so that the normal ending runs.
void InstallStopSignals();
extern volatile std::sig_atomic_t g_stop_request;
extern int g_stop_deferred;
inline bool StopRequested() { return g_stop_request != 0; }
void ClearStopRequest();
inline void CheckStopRequest() {
  if (g_stop_request != 0 && g_stop_deferred == 0) {
    int signal = g_stop_request;
    ClearStopRequest();
    throw ProgramEnd{EndCause::kSignal, signal};
  }
}

// For the scope, a stop request waits: a few steps that belong together
// (the renames of a rotation) run to their end, and the next check after
// the scope stops the program.
class StopDeferral {
 public:
  StopDeferral() { ++g_stop_deferred; }
  ~StopDeferral() { --g_stop_deferred; }
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};

}  // namespace qk
