// A clock for tests: time moves only when the program waits or a test says.
#pragma once

#include "console/clock.h"

namespace qk {

class FakeClock : public Clock {
 public:
  double Now() override { return now_; }
  double SecondsSinceMidnight() override { return 3600.0 * 12 + now_; }
  void Sleep(double seconds) override { now_ += seconds; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0.0;
};

}  // namespace qk
