// TextToNumber over arbitrary text, and the console form of what it gives.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/numbers.h"
#include "base/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double v = qk::TextToNumber(text);
  if (std::isnan(v)) std::abort();
  std::string form = qk::ConsoleNumberForm(v);
  if (form.size() < 3 || (form[0] != ' ' && form[0] != '-') || form.back() != ' ') std::abort();
  if (std::isfinite(v) && std::fabs(v) < 1e300 && form.find('D') == std::string::npos) {
    // The plain form reads back to the same value, to 15 significant digits.
    double back = qk::TextToNumber(form);
    if (std::fabs(back - v) > std::fabs(v) * 1e-14) std::abort();
  }
  try {
    int16_t r = qk::RoundToInt16(v);
    if (std::fabs(r - v) > 0.5) std::abort();
  } catch (const qk::RunError& e) {
    if (e.number != 6 || qk::FitsInt16(v)) std::abort();
  }
  return 0;
}
