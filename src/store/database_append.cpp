#include "store/database_append.h"

#include <cmath>
#include <string>

#include "base/numbers.h"
#include "console/console.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/program.h"
#include "program/prompts.h"
#include "store/question_record.h"

namespace qk {

namespace {
// Longer than any line the program writes: a longer unfinished line was
// not left by it, and is kept.
constexpr size_t kLongestRecordLine = 1 << 17;
}  // namespace

bool IsWholeRecordLine(std::string_view line) {
  // No line-break marker is asked of the text: a line cut short inside one
  // of the program's record lines never reads as three fields with a points
  // value (a cut in a quoted field leaves it open, one in the points leaves
  // 1, a blank or no valid value), so a hand-typed record is told apart
  // from a fragment without it.
  auto skip_blanks = [&](size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
  };
  if (line.size() < 2 || line[0] != '"') return false;
  size_t close = line.find('"', 1);
  if (close == std::string_view::npos) return false;
  size_t at = skip_blanks(close + 1);
  if (at >= line.size() || line[at] != ',') return false;
  at = skip_blanks(at + 1);
  if (at < line.size() && line[at] == '"') {
    size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos) return false;
    end = skip_blanks(end + 1);
    if (end >= line.size() || line[end] != ',') return false;
    at = end + 1;
  } else {
    size_t end = line.find(',', at);
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  std::string_view points = line.substr(at);
  if (points.find_first_of(",\"\r\n") != std::string_view::npos) return false;
  double value = TextToNumber(std::string(points));
  if (!FitsInt16(value)) return false;
  double rounded = std::nearbyint(value);
  return rounded == 5 || rounded == 10 || rounded == 15;
}

TextFile OpenDatabaseForAppend(Program& p) {
  // A database without any write bit is refused as the rotation refuses
  // it, also where the system would let root write it.
  p.files.CheckWritable(p.files.ResolveTarget(kDatabaseFile));
  TextFile f = p.files.OpenTextFile(kDatabaseFile, FileMode::kAppend);
  off_t length = 0;
  std::string tail = p.files.UnfinishedTail(f, kLongestRecordLine, &length);
  if (length == 0 || length > static_cast<off_t>(kLongestRecordLine) || IsWholeRecordLine(tail))
    return f;
  p.files.CutUnfinishedTail(f);
  ClearMessageRows(p);
  p.con.MoveCursor(kMessageRow, 1);
  p.con.PrintText("Unfinished Line Removed From End of QUORIX.DAT:");
  p.con.PrintNumber(static_cast<long long>(length), false);
  p.con.PrintLine("Bytes");
  p.con.Pause(kNoticePause);
  return f;
}

}  // namespace qk
