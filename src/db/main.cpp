// quorkeep-db: the sysop's hands on the question database of the Quorix
// game folder.
#include <signal.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <iostream>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "db/db.h"

int main(int argc, char** argv) {
  qk::InstallStopSignals();
#if defined(_WIN32)
  _setmode(1, _O_BINARY);
#else
  signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return qk::DbCommand(args, std::cout, std::cerr);
}
