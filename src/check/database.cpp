#include "check/database.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "check/character_set.h"
#include "check/line_scan.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "check/same_questions.h"
#include "files/files.h"
#include "program/data_files.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk::check {

namespace {

// The questions that the archive holds: each archive line is the question,
// a comma, the answer, a comma and the points, without quotes; the question
// is what stands before the last two commas.
std::vector<uint64_t> ArchiveQuestions(Files& files) {
  std::vector<uint64_t> hashes;
  TextFile f = files.OpenTextFile(kArchiveFile, FileMode::kInput);
  while (!files.EndOfFile(f)) {
    std::string line = files.ReadTextLine(f);
    size_t last = line.rfind(',');
    if (last == std::string::npos || last == 0) continue;
    size_t before = line.rfind(',', last - 1);
    if (before == std::string::npos) continue;
    hashes.push_back(QuestionHash(std::string_view(line).substr(0, before)));
  }
  files.CloseAllFiles();
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

// The archive's questions; none when there is no archive yet.
std::vector<uint64_t> ArchiveQuestionsOrNone(Files& files, Report& rep) {
  try {
    return ArchiveQuestions(files);
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    if (e.number != kFileNotFound) rep.Unreadable(kArchiveFile, e.number);
  }
  return {};
}

bool InWriterForm(std::string_view line, const std::string_view* f) {
  // The rotation's rewrite, the add dialog's (a blank before the points) or
  // the import's (the answer bare): only the form that the bytes after the
  // question can begin is compared.
  size_t after = f[0].size() + 3;  // the quotes and the comma
  if (line.size() <= after) return false;
  bool quoted = line[after] == '"';
  size_t points_at = after + f[1].size() + (quoted ? 3 : 1);
  if (quoted && points_at < line.size() && line[points_at] == ' ')
    return IsRecordLine(line, f[0], f[1], " " + std::string(f[2]), true);
  return IsRecordLine(line, f[0], f[1], f[2], quoted);
}

void CheckRecordLimits(Report& rep, const LinePlace& where, const ScanLine& s) {
  const RecordLine& l = s.l;
  const std::string_view text = s.field[0];
  if (!l.cut && (text.empty() || text.back() != kLineBreakMarker)) {
    rep.Finding(where() + "the question does not end with a line-break marker (0xF0)");
  } else {
    uint64_t length = l.length[0] - 1;
    if (length < kMinQuestion || length > kMaxQuestion)
      rep.Finding(where() + "question of " + Num(length) + " characters: outside " +
                  Num(kMinQuestion) + " to " + Num(kMaxQuestion));
    size_t from = 0, piece = 1;
    for (;;) {
      size_t mark = text.find(kLineBreakMarker, from);
      if (mark == std::string_view::npos) break;
      if (mark - from > kDisplayLine)
        rep.Finding(where() + "display line " + Num(piece) + " of " + Num(mark - from) +
                    " characters: over " + Num(kDisplayLine));
      from = mark + 1;
      ++piece;
    }
  }
  if (l.length[1] > kMaxAnswer)
    rep.Finding(where() + "answer of " + Num(l.length[1]) + " characters: over " + Num(kMaxAnswer));
  // The value the number reader gives a whole points field is the import's
  // rounding of the same text.
  if (!IsPointsValue(l.points))
    rep.Finding(where() + "points " + Quoted(s.field[2]) + ": not 5, 10 or 15");
}

// A record's line in none of the writers' forms.
void CheckWriterForm(Report& rep, const LinePlace& where, const ScanLine& s) {
  const RecordLine& l = s.l;
  if (s.plain || !s.held || l.cut || s.nuls) return;
  std::string_view line = s.bytes;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string_view* f = s.field;
  if (InWriterForm(line, f)) return;
  rep.Finding(where() + "not in a writer's form: read as " + Quoted(f[0]) + ", " + Quoted(f[1]) +
              ", " + Quoted(f[2]));
}

// The line as the hooks see it.
DatabaseLine HookLine(const ScanLine& s) {
  DatabaseLine d;
  d.line = s.l.line;
  d.offset = static_cast<uint64_t>(s.l.begin);
  d.record = s.taken;
  d.index = s.l.index;
  if (s.l.verdict == LineVerdict::kRecord) {
    d.text = s.field[0];
    d.answer = s.field[1];
    d.points = s.field[2];
    d.value = s.l.points;
  }
  return d;
}

// What follows the first end-of-data byte, when one stands before the
// physical end of the file.
void CheckDataEnd(Files& files, Os& os, Report& rep, const LineScan& scan) {
  if (scan.size <= scan.data_end) return;
  uint64_t after = scan.size - scan.data_end - 1;
  std::string where =
      Place(kDatabaseFile, scan.lines + (scan.last_line_open ? 0 : 1), scan.data_end);
  // An editor's end: the byte and only padding after it, which the next
  // save writes over and a rotation does not carry.
  bool padding = false;
  if (after > 0 && scan.size - scan.data_end <= 256) {
    RawBytes raw(os);
    raw.Open(files.ResolveName(kDatabaseFile));
    padding = IsEndOfDataPadding(raw.Get(scan.data_end, scan.size));
  }
  if (after > 0 && !padding) {
    rep.Finding(where + "an end-of-data byte (0x1A) before the end: the readers stop here, " +
                Plural(after, "byte follows", "bytes follow") + " it");
  } else if (after > 0) {
    rep.Info(where + "an end-of-data byte (0x1A) and " +
             Plural(after, "byte of padding", "bytes of padding") + " end the file");
  } else {
    rep.Info(where + "an end-of-data byte (0x1A) ends the file");
  }
}

}  // namespace

DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks, CharacterScan& characters) {
  DatabaseResult result;
  const std::vector<uint64_t> archive = ArchiveQuestionsOrNone(files, rep);
  LineScan scan(files, os, rep, kDatabaseFile, static_cast<uint64_t>(std::max(set_size, 0)), true);
  std::optional<SameQuestions> same;  // sized by the file, once it is open
  scan.on_line = [&](const ScanLine& s) {
    const RecordLine& l = s.l;
    const LinePlace where{kDatabaseFile, l.line, static_cast<uint64_t>(l.begin)};
    const bool record = l.verdict == LineVerdict::kRecord;
    if (record && l.later_points_fault.empty()) CheckRecordLimits(rep, where, s);
    if (record) CheckWriterForm(rep, where, s);
    if (!same) same.emplace(scan.size, hooks.copy_sizing);
    same->NoteLine(l.line, l.lines, record);
    if (record) {
      uint64_t h = QuestionHash(s.field[0]);
      same->Note(h);
      if (std::binary_search(archive.begin(), archive.end(), h))
        rep.Finding(where() + "played before: " + kArchiveFile + " holds this question");
    }
    if (hooks.on_database_line) hooks.on_database_line(HookLine(s));
  };
  scan.on_bytes = [&](std::string_view piece) { characters.Take(piece); };
  result.error = scan.RunOrReport();
  if (result.error) return result;
  result.read = true;
  result.all_bytes = scan.all_bytes;
  result.records = scan.records;
  result.refusal = scan.refusal;
  result.error = scan.refusal.number;
  // Fewer records than the set takes: the set's read runs out.
  if (!result.error && scan.records < static_cast<uint64_t>(std::max(set_size, 0)))
    result.error = kInputPastEnd;
  CheckDataEnd(files, os, rep, scan);
  if (same) same->ReportCopies(files, os, rep, scan.size);
  return result;
}

}  // namespace qk::check
