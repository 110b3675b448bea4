// The local time of a moment, on every system the program is built for.
#pragma once

#include <ctime>

namespace qk {

inline bool LocalTime(std::time_t t, std::tm* out) {
#if defined(_WIN32)
  return localtime_s(out, &t) == 0;
#else
  return localtime_r(&t, out) != nullptr;
#endif
}

}  // namespace qk
