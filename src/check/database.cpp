#include "check/database.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"
#include "program/data_files.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk::check {

namespace {

uint64_t HashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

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
    hashes.push_back(HashOf(std::string_view(line).substr(0, before)));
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

bool InWriterForm(std::string_view line, const std::vector<std::string>& f) {
  // The rotation's rewrite, the add dialog's (a blank before the points) or
  // the import's (the answer bare): only the form that the bytes after the
  // question can begin is compared.
  size_t after = f[0].size() + 3;  // the quotes and the comma
  if (line.size() <= after) return false;
  bool quoted = line[after] == '"';
  size_t points_at = after + f[1].size() + (quoted ? 3 : 1);
  if (quoted && points_at < line.size() && line[points_at] == ' ')
    return IsRecordLine(line, f[0], f[1], " " + f[2], true);
  return IsRecordLine(line, f[0], f[1], f[2], quoted);
}

// The database as the rotation reads it: the first set_size records by the
// number reader for their points, the records after them as three texts, to
// the end of the data.
RecordRule DatabaseRule(int set_size) {
  RecordRule rule;
  rule.name = kDatabaseFile;
  rule.fields = {"question", "answer", "points"};
  rule.first = {Kind::kText, Kind::kText, Kind::kInteger};
  rule.first_count = static_cast<uint64_t>(std::max(set_size, 0));
  rule.rest = {Kind::kText, Kind::kText, Kind::kText};
  rule.look = rule.first;  // a record may be taken into a set on another night
  rule.keeps_unfinished = true;
  rule.skips_blank_lines = true;
  rule.form = [](std::string_view line, const std::vector<std::string>& f, int) {
    return InWriterForm(line, f);
  };
  rule.form_name = "a writer's form";
  return rule;
}

void CheckRecordLimits(Report& rep, const FileScan& scan, const LineLook& l) {
  const std::string& text = l.f[0];
  const std::string& answer = l.f[1];
  auto where = [&] { return scan.Where(l); };
  if (text.empty() || text.back() != kLineBreakMarker) {
    rep.Finding(where() + "the question does not end with a line-break marker (0xF0)");
  } else {
    size_t length = text.size() - 1;
    if (length < kMinQuestion || length > kMaxQuestion)
      rep.Finding(where() + "question of " + Num(length) + " characters: outside " +
                  Num(kMinQuestion) + " to " + Num(kMaxQuestion));
    size_t from = 0, piece = 1;
    for (;;) {
      size_t mark = text.find(kLineBreakMarker, from);
      if (mark == std::string::npos) break;
      if (mark - from > kDisplayLine)
        rep.Finding(where() + "display line " + Num(piece) + " of " + Num(mark - from) +
                    " characters: over " + Num(kDisplayLine));
      from = mark + 1;
      ++piece;
    }
  }
  if (answer.size() > kMaxAnswer)
    rep.Finding(where() + "answer of " + Num(answer.size()) + " characters: over " +
                Num(kMaxAnswer));
  // The value the number reader gives a whole points field is the import's
  // rounding of the same text.
  if (!IsPointsValue(l.value))
    rep.Finding(where() + "points " + Quoted(l.f[2]) + ": not 5, 10 or 15");
}

// The line as the hooks see it.
DatabaseLine HookLine(const LineLook& l, bool record, uint64_t index) {
  DatabaseLine d;
  d.line = l.number;
  d.offset = l.start;
  d.record = record;
  d.index = index;
  if (record) {
    d.text = l.f[0];
    d.answer = l.f[1];
    d.points = l.f[2];
  }
  return d;
}

// What follows the first end-of-data byte, when one stands before the
// physical end of the file.
void CheckDataEnd(Files& files, Os& os, Report& rep, const FileScan& scan) {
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

// The hashes that stand more than once, sorted; the list they came from is
// let go.
std::vector<uint64_t> HashesTwice(std::vector<uint64_t> seen) {
  std::sort(seen.begin(), seen.end());
  std::vector<uint64_t> twice;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i] == seen[i - 1] && (twice.empty() || twice.back() != seen[i]))
      twice.push_back(seen[i]);
  return twice;
}

// The record lines again: the question of each, where its hash is one of
// `twice`, compared with those of the lines before it.
void ReportSameQuestions(Files& files, Report& rep, const std::vector<uint64_t>& twice,
                         const std::vector<bool>& record_lines) {
  std::unordered_map<std::string, uint64_t> first;  // question, the line it stands on first
  TextFile f = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
  std::string question;
  uint64_t at = 0;
  for (uint64_t line = 1; line <= record_lines.size(); ++line) {
    files.SkipInputTo(f, static_cast<off_t>(at));
    if (files.EndOfFile(f)) break;
    uint64_t start = at;
    files.ReadTextLine(f);
    at = Pos(files, f);
    if (!record_lines[line - 1]) continue;
    files.SkipInputTo(f, static_cast<off_t>(start));
    files.ReadField(f, question);
    if (!std::binary_search(twice.begin(), twice.end(), HashOf(question))) continue;
    auto [it, is_first] = first.try_emplace(question, line);
    if (!is_first)
      rep.Finding(Place(kDatabaseFile, line, start) + "the same question as line " +
                  Num(it->second));
  }
  files.CloseAllFiles();
}

// The same question twice: the hashes that stand more than once, then one
// more look for the lines that hold them, where the texts are compared.
void CheckSameQuestions(Files& files, Report& rep, std::vector<uint64_t> seen,
                        const std::vector<bool>& record_lines) {
  const std::vector<uint64_t> twice = HashesTwice(std::move(seen));
  if (twice.empty()) return;
  try {
    ReportSameQuestions(files, rep, twice, record_lines);
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
  }
}

}  // namespace

DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks) {
  DatabaseResult result;
  const std::vector<uint64_t> archive = ArchiveQuestionsOrNone(files, rep);
  const RecordRule rule = DatabaseRule(set_size);
  FileScan scan(files, os, rep, rule);
  std::vector<uint64_t> seen;  // the hash of each record's question, in order
  scan.on_fields = [&](const LineLook& l) { CheckRecordLimits(rep, scan, l); };
  scan.on_record = [&](const LineLook& l, uint64_t) {
    uint64_t h = HashOf(l.f[0]);
    seen.push_back(h);
    if (std::binary_search(archive.begin(), archive.end(), h))
      rep.Finding(scan.Where(l) + "played before: " + kArchiveFile + " holds this question");
  };
  std::vector<bool> record_lines;  // by line: one whole record
  scan.on_line = [&](const LineLook& l, bool record, uint64_t index) {
    record_lines.push_back(record);
    if (hooks.on_database_line) hooks.on_database_line(HookLine(l, record, index));
  };
  result.error = scan.RunOrReport();
  if (result.error) return result;
  result.read = true;
  result.records = scan.records;
  result.error = scan.chain_error;
  CheckDataEnd(files, os, rep, scan);
  CheckSameQuestions(files, rep, std::move(seen), record_lines);
  return result;
}

}  // namespace qk::check
