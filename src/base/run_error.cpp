/*
 * Keeps the program-wide report place and stop state. Each ReportPlace remembers the place before
 * it, so nested scopes must end in reverse order.
 */
#include "base/run_error.h"

namespace qk {
namespace {
int g_place = 0;
}  // namespace

volatile std::sig_atomic_t g_stop_request = 0;
int g_stop_deferred = 0;

int CurrentReportPlace() { return g_place; }

ReportPlace::ReportPlace(int place) : saved_(g_place) { g_place = place; }
ReportPlace::~ReportPlace() { g_place = saved_; }
void ReportPlace::Mark(int place) { g_place = place; }

void ClearStopRequest() { g_stop_request = 0; }

}  // namespace qk
