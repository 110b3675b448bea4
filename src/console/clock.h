// Time of day and waiting; tests use a fake clock so pauses cost nothing.
#pragma once

namespace qk {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;                   // seconds, steady
  virtual double SecondsSinceMidnight() = 0;  // with its fraction
  virtual void Sleep(double seconds) = 0;
};

class RealClock : public Clock {
 public:
  double Now() override;
  double SecondsSinceMidnight() override;
  void Sleep(double seconds) override;
};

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
