// A display that shows nothing: the screen model's changes and beeps are
// taken and dropped.
#pragma once

#include "console/display.h"

namespace qk {

class NullDisplay : public Display {
 public:
  void Refresh(Screen& s, bool) override {
    s.ClearDirty();
    s.TakeBeeps();
  }
  void Finish(Screen& s) override { Refresh(s, true); }
};

}  // namespace qk
