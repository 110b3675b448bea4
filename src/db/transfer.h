// Questions in and out of the database in the forms people have:
// quorkeep-db import and export.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/commands.h"
#include "db/transfer_readers.h"

namespace qk {

enum class TransferEncoding { kAuto, kUtf8, kCp437 };

struct ImportOptions {
  std::string file;
  TransferFormat format = TransferFormat::kImport;
  TransferEncoding encoding = TransferEncoding::kAuto;
  std::optional<std::string> points;  // 5, 10, 15 or R for every question
  bool skip_duplicates = false;
};

// Every item of the file through the import's checks and record writer,
// appended to QUORIX.DAT under the folder lock; refused items are named on
// standard error. 0 every item imported (or skipped as a copy), 1 some
// refused, 2 the file cannot be read or is not of its form (nothing
// imported).
int ImportQuestions(DbRun& r, const ImportOptions& options);

struct ExportOptions {
  TransferFormat format = TransferFormat::kImport;
  bool utf8 = true;
};

// Every record on standard output in the form: the question's display
// lines joined by a blank, the answer, the points. 1 when some record
// cannot stand in the form (it is left out and named).
int ExportQuestions(DbRun& r, const ExportOptions& options);

// quorkeep-db import FILE [options] and export [options]: the arguments
// from the command's name on. A wrong command line gives its words in
// `usage` (status 2).
int TransferCommand(DbRun& r, const std::vector<std::string>& args, std::string* usage);

}  // namespace qk
