/*
 * Steady time for measuring waits, the local time of day, and a sleep cut into slices so that a
 * stop request is noticed while the program waits.
 */
#include "console/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cerrno>

#include "base/local_time.h"
#include "base/run_error.h"
#include "console/terminal.h"

namespace qk {

double RealClock::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double RealClock::SecondsSinceMidnight() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm lt;
  LocalTime(t, &lt);
  return lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + tv.tv_usec / 1e6;
}

void RealClock::Sleep(double seconds) {
  // The end is fixed once on the steady clock, so early wake-ups and the rounding of each slice do
  // not add up.
  double end = Now() + seconds;
  for (;;) {
    CheckStopRequest();
    double left = end - Now();
    if (left <= 0) return;
    if (left > kLongestSleep) left = kLongestSleep;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left);
    ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);  // EINTR: the loop checks for a stop request
  }
}

}  // namespace qk
