// quorkeep-check: a read-only look at the game folder. It reads every file
// with the program's own readers, changes nothing, and reports each line that
// the readers would not take as one whole record in a writer's form, the
// limits a record breaks, and what tonight's event would do.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace qk {

class Files;
class Os;

struct CheckOptions {
  std::string config = "QUORIX.CFG";
  bool quiet = false;  // the summary only
};

// What the check made of one line of the question database, for callers
// that look closer (the tests).
struct DatabaseLine {
  uint64_t line = 0;                 // from 1
  uint64_t offset = 0;               // of its first byte
  bool record = false;               // one whole record in a writer's form, read as such
  uint64_t index = 0;                // for a record: its number in the rotation's order, from 1
  std::string text, answer, points;  // for a record: the fields as read
};

struct CheckHooks {
  std::function<void(const DatabaseLine&)> on_database_line;
};

enum CheckStatus : int { kCheckClean = 0, kCheckFound = 1, kCheckUnreadable = 2 };

// Checks the game folder that is the current directory.
int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks = {});

// The command: arguments without the program name; gives the exit status.
int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qk
