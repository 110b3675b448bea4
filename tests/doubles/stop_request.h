// A stop request as an ending signal's handler records it, without the
// signal: the next console or file operation ends the program.
#pragma once

#include <csignal>

#include "base/run_error.h"

namespace qk {

inline void RequestStop(int signal = SIGTERM) { g_stop_request = signal; }

}  // namespace qk
