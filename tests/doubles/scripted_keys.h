// Keys for tests, typed ahead or arriving at chosen times of a fake clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/keys.h"
#include "doubles/fake_clock.h"

namespace qk {

// Scripted keys for tests: each arrives at a time of the fake clock (0: at
// once, typed ahead).
class ScriptedKeyInput : public KeyInput {
 public:
  explicit ScriptedKeyInput(FakeClock* clock = nullptr) : clock_(clock) {}
  void Add(const std::string& keys, double at = 0.0);
  void AddExtended(uint8_t scan_code, double at = 0.0);
  Status Fetch(std::deque<uint8_t>& out, int timeout_ms) override;
  size_t Remaining() const { return keys_.size(); }

 private:
  struct Timed {
    uint8_t byte;
    double at;
  };
  FakeClock* clock_;
  std::deque<Timed> keys_;
};

}  // namespace qk
