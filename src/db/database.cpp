#include "db/database.h"

#include "base/cp437.h"
#include "base/run_error.h"
#include "base/text.h"
#include "files/files.h"
#include "program/data_files.h"
#include "store/question_record.h"

namespace qk {

std::string NightText(uint64_t index, int set_size) {
  if (set_size <= 0 || index == 0) return "-";
  return std::to_string((index - 1) / static_cast<uint64_t>(set_size) + 1);
}

std::string DisplayLines(std::string_view stored_text) {
  // The stored text ends with a marker: the empty piece after it is no line.
  if (!stored_text.empty() && stored_text.back() == kLineBreakMarker) stored_text.remove_suffix(1);
  std::string out;
  for (char c : stored_text) {
    if (c == kLineBreakMarker) {
      out += " / ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string ListLine(const RecordLine& l, int set_size) {
  return std::to_string(l.index) + "\t" + NightText(l.index, set_size) + "\t" +
         Cp437ToUtf8(l.field[2]) + "\t" + Cp437ToUtf8(DisplayLines(l.field[0])) + "\t" +
         Cp437ToUtf8(l.field[1]);
}

std::string CopyKey(std::string_view stored_text) {
  std::string key;
  key.reserve(stored_text.size());
  bool blank = false;
  for (char c : stored_text) {
    if (c == ' ' || c == '\t' || c == kLineBreakMarker) {
      blank = !key.empty();
      continue;
    }
    if (blank) key.push_back(' ');
    blank = false;
    key.push_back(c);
  }
  return UpperCase(std::move(key));
}

DatabaseScan ScanDatabase(Files& files, const RecordLineOptions& options,
                          const std::function<void(const RecordLine&)>& each) {
  DatabaseScan scan;
  try {
    TextFile in = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
    RecordLineReader reader(files, in, options);
    RecordLine l;
    while (reader.Next(l)) {
      if (l.verdict == LineVerdict::kRefused && scan.refused++ == 0) scan.first_refused = l;
      if (l.verdict == LineVerdict::kUnfinished) scan.unfinished = true;
      if (each) each(l);
    }
    scan.records = reader.records();
    scan.data_end = reader.data_end();
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    throw DbFileError{kDatabaseFile, e.number};
  }
  return scan;
}

std::string LineReport(const RecordLine& l) {
  return std::string(kDatabaseFile) + ":" + std::to_string(l.line) + ": " + l.what;
}

DbRefusal RefuseDamagedDatabase(const DatabaseScan& scan) {
  std::string more;
  if (scan.refused > 1) more = " (and " + std::to_string(scan.refused - 1) + " more such lines)";
  return DbRefusal{LineReport(scan.first_refused) + more +
                   "\nnothing was changed: a line that holds no whole record would shift the "
                   "records after it; 'quorkeep-db repair' moves such lines to " +
                   kRefusedFile};
}

}  // namespace qk
