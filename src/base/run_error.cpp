#include "base/run_error.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <cstring>

namespace qk {
namespace {
int g_place = 0;

#if !defined(_WIN32)
void OnStopSignal(int signal) { g_stop_request = signal; }
#endif
}  // namespace

volatile std::sig_atomic_t g_stop_request = 0;
int g_stop_deferred = 0;

int CurrentReportPlace() { return g_place; }

ReportPlace::ReportPlace(int place) : saved_(g_place) { g_place = place; }
ReportPlace::~ReportPlace() { g_place = saved_; }
void ReportPlace::Mark(int place) { g_place = place; }

#if !defined(_WIN32)  // Windows: stop_signals_win32.cpp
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

#endif

void ClearStopRequest() { g_stop_request = 0; }

}  // namespace qk
