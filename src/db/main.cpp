// quorkeep-db: the sysop's hands on the question database of the Quorix
// game folder.
#include <iostream>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "console/terminal.h"
#include "db/db.h"

int main(int argc, char** argv) {
  qk::InstallStopSignals();
  qk::PrepareStandardStreams();
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return qk::DbCommand(args, std::cout, std::cerr);
}
