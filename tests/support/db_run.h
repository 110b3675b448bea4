// quorkeep-db run in the test's process, its output caught.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "db/db.h"
#include "store/copy_finder.h"

namespace qk::test {

struct DbResult {
  int status;
  std::string out, err;
};
inline DbResult Db(const std::vector<std::string>& args, const CopySizing& sizing = {},
                   const PieceSizing& pieces = {}) {
  std::ostringstream out, err;
  int status = DbCommand(args, out, err, sizing, pieces);
  return {status, out.str(), err.str()};
}

}  // namespace qk::test
