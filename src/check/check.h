// quorkeep-check: a read-only look at the game folder. It reads every file
// with the program's own readers, changes nothing, and reports each line that
// the readers would not take as one whole record in a writer's form, the
// limits a record breaks, and what tonight's event would do.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "check/hooks.h"

namespace qk {

class Files;
class Os;

struct CheckOptions {
  std::string config = "QUORIX.CFG";
  bool quiet = false;  // the summary only
};

enum CheckStatus : int { kCheckClean = 0, kCheckFound = 1, kCheckUnreadable = 2 };

// Checks the game folder that is the current directory.
int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks = {});

// The command: arguments without the program name; gives the exit status.
int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qk
