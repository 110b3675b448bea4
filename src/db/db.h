// quorkeep-db: the sysop's hands on the question database, beside the
// program and its check: list, find, show, edit, delete, move, dedupe,
// repair and init, each on the game folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "db/database_pieces.h"
#include "store/copy_finder.h"

namespace qk {

// The command: arguments without the program name (UTF-8, as the terminal
// gives them); output in UTF-8. Gives the exit status: 0 done, 1 refused or
// nothing to do (nothing changed), 2 a wrong command line or a file that
// cannot be read.
int DbCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const CopySizing& sizing = {}, const PieceSizing& pieces = {});

}  // namespace qk
