// A clock for tests: time moves only when the program waits or a test says,
// and every pause of the console is noted with its seconds.
#pragma once

#include <vector>

#include "console/clock.h"

namespace qk {

class FakeClock : public Clock {
 public:
  double Now() override { return now_; }
  double SecondsSinceMidnight() override { return 3600.0 * 12 + now_; }
  void Sleep(double seconds) override { now_ += seconds; }
  double PauseEnd(int seconds) override {
    pauses.push_back(seconds);
    return now_ + seconds;
  }
  void Advance(double seconds) { now_ += seconds; }

  std::vector<int> pauses;  // the seconds of each pause, in order

 private:
  double now_ = 0.0;
};

}  // namespace qk
