// Time of day and waiting. Tests put in a fake clock, so pauses cost nothing.
#pragma once

namespace qk {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() = 0;                   // seconds, steady
  virtual double SecondsSinceMidnight() = 0;  // with its fraction
  virtual void Sleep(double seconds) = 0;
  // A pause of the console begins now: when it ends, unless a key ends it first.
  virtual double PauseEnd(int seconds) { return Now() + seconds; }
};

class RealClock : public Clock {
 public:
  double Now() override;
  double SecondsSinceMidnight() override;
  void Sleep(double seconds) override;
};

}  // namespace qk
