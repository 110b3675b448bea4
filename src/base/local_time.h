// The local time of a moment, on every system the program is built for (the
// Windows build asks its C library for localtime_r).
#pragma once

#include <ctime>

namespace qk {

inline bool LocalTime(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

}  // namespace qk
