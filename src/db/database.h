// The question database as quorkeep-db shows and compares its records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/record_lines.h"

namespace qk {

class Files;

// Exit statuses of quorkeep-db.
enum DbStatus : int { kDbDone = 0, kDbRefused = 1, kDbTrouble = 2 };

// A refusal: nothing was changed; the reason goes to standard error and the
// command ends with status 1.
struct DbRefusal {
  std::string reason;  // code page 437
  bool utf8 = false;   // the reason is UTF-8 already
};

// A file that could not be read or written, with the error number.
struct DbFileError {
  std::string file;
  int number;
};

// A set size that gives no nights (the rotation takes no records, or
// changes nothing).
constexpr int kNoNights = -1;

// The night a record plays: 1 for the set the next rotation puts in place.
std::string NightText(uint64_t index, int set_size);

// The question as the door shows it: its display lines joined by " / ".
std::string DisplayLines(std::string_view stored_text);

// A record as one line of UTF-8 text: number, night, points, question,
// answer, separated by tabs (a tab in a field shows as its glyph).
std::string ListLine(const RecordLine& l, int set_size);
// The same with its line end, appended.
void AppendListLine(std::string& out, const RecordLine& l, int set_size);

// Every line of QUORIX.DAT that holds something, in order; gives the reader
// after the end (data end, counts). The records that stand in runs of lines
// in the writers' forms go to `each_run` when there is one, with their
// fields left where they were read, else to `each` like the others.
struct DatabaseScan {
  uint64_t records = 0;
  uint64_t refused = 0;
  bool unfinished = false;  // the data ends inside a last record
  off_t data_end = 0;
  RecordLine first_refused;  // when refused > 0
};
DatabaseScan ScanDatabase(Files& files, const RecordLineOptions& options,
                          const std::function<void(const RecordLine&)>& each,
                          const std::function<void(const RunRecord&)>& each_run = {});

// The words for a database that a rewrite refuses: the first line that is
// no whole record, and what to do about it.
DbRefusal RefuseDamagedDatabase(const DatabaseScan& scan);

// "QUORIX.DAT:5: " and what is wrong, for a line that is no whole record.
std::string LineReport(const RecordLine& l);

}  // namespace qk
