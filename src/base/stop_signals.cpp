// The ending signals on POSIX systems: SIGTERM, SIGHUP and SIGINT. The
// handler only records the request; the program's one flow sees it and
// ends the normal way. Windows: stop_signals_win32.cpp.
#include <signal.h>

#include <cstring>

#include "base/run_error.h"

namespace qk {
namespace {

void OnStopSignal(int signal) { g_stop_request = signal; }

}  // namespace

void InstallStopSignals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace qk
