// The ending signals on Windows: Ctrl+C and Ctrl+Break (when the console
// still delivers them as signals), closing the window, logging off and
// shutting down. The handler runs on a thread of its own and only records
// the request; the program's one flow sees it and ends the normal way.
#include <windows.h>

#include <csignal>

#include "base/run_error.h"

namespace qk {
namespace {

// Ctrl+C and Ctrl+Break stand for SIGINT, the window closed, a log-off and
// a shutdown for SIGTERM, as the run's log names them.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    g_stop_request = SIGINT;
    return TRUE;
  }
  g_stop_request = SIGTERM;
  // The system ends the process when this returns: wait for the program to
  // close its files and give the console back (its own exit ends this wait).
  Sleep(10000);
  return TRUE;
}

void OnSignal(int sig) {
  g_stop_request = sig;
  std::signal(sig, OnSignal);
}

}  // namespace

void InstallStopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::signal(SIGTERM, OnSignal);
}

}  // namespace qk
