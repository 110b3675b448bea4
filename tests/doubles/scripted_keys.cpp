/*
 * Plays queued key bytes back through Fetch, which moves the fake clock forward instead of
 * waiting. Keys must be added in time order, since delivery stops at the first later one.
 */
#include "doubles/scripted_keys.h"

#include "base/run_error.h"

namespace qk {

void ScriptedKeyInput::Add(const std::string& keys, double at) {
  for (char c : keys) keys_.push_back({static_cast<uint8_t>(c), at});
}

void ScriptedKeyInput::AddExtended(uint8_t scan_code, double at) {
  keys_.push_back({0, at});
  keys_.push_back({scan_code, at});
}

KeyInput::Status ScriptedKeyInput::Fetch(std::deque<uint8_t>& out, int timeout_ms) {
  CheckStopRequest();
  if (keys_.empty()) return kEnded;
  double now = clock_ ? clock_->Now() : 0.0;
  double next = keys_.front().at;
  if (next > now) {
    if (timeout_ms >= 0 && next > now + timeout_ms / 1000.0) {
      if (clock_) clock_->Advance(timeout_ms / 1000.0);
      return kTimeout;
    }
    if (clock_) clock_->Advance(next - now);
    // Without a clock now would stay 0, and the loop below would deliver nothing.
    now = next;
  }
  while (!keys_.empty() && keys_.front().at <= now) {
    out.push_back(keys_.front().byte);
    keys_.pop_front();
  }
  return kGot;
}

}  // namespace qk
