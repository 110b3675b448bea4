// quorkeep-check: a read-only check of the Quorix game folder.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "check/check.h"

int main(int argc, char** argv) {
#if !defined(_WIN32)
  signal(SIGPIPE, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = qk::CheckCommand(args, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
