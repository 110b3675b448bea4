#include "check/round_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/run_error.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"
#include "files/os.h"
#include "program/data_files.h"
#include "rotation/round_files.h"
#include "store/question_record.h"

namespace qk::check {

namespace {

// The question set as the rotation reads it when it retires the set: three
// texts a record, to the end of the data, empty lines passed over.
RecordRule QuestionSetRule() {
  RecordRule rule;
  rule.name = kQuestionSetFile;
  rule.skips_blank_lines = true;
  rule.fields = {"question", "answer", "points"};
  rule.rest = {Kind::kText, Kind::kText, Kind::kText};
  rule.look = {Kind::kText, Kind::kText, Kind::kInteger};
  rule.form = [](std::string_view line, const std::vector<std::string>& f, int) {
    QuestionRecord q;
    q.text = f[0];
    q.answer = f[1];
    double v = TextToNumber(f[2]);
    if (!FitsInt16(v)) return false;
    q.points = RoundToInt16(v);
    return line == QuestionSetLine(q);
  };
  rule.form_name = "the question set's form";
  return rule;
}

// The score file as the event reads it: one slot a line, as many as the
// slot count, nothing after them.
RecordRule ScoreRule(int slots) {
  RecordRule rule;
  rule.name = kScoreFile;
  rule.fields = {"name", "second field", "third field", "answered count", "date"};
  rule.first = {Kind::kText, Kind::kText, Kind::kText, Kind::kInteger, Kind::kText};
  rule.first_count = static_cast<uint64_t>(std::max(slots, 0));
  rule.rest_to_end = false;
  rule.look = rule.first;
  rule.form = [](std::string_view, const std::vector<std::string>&, int) { return true; };
  rule.form_name = "a player slot's form";
  return rule;
}

}  // namespace

RoundResult CheckQuestionSet(Files& files, Os& os, Report& rep, int set_size) {
  RoundResult r;
  const RecordRule rule = QuestionSetRule();
  FileScan scan(files, os, rep, rule);
  r.error = scan.RunOrReport();
  if (r.error) return r;
  r.read = true;
  r.records = scan.records;
  r.lines = scan.lines;
  r.error = scan.chain_error;
  if (r.error)
    rep.Finding(std::string(kQuestionSetFile) + ": the rotation's read stops at line " +
                Num(scan.chain_error_line) + " with " + ErrorText(r.error));
  if (set_size >= 0 && r.records != static_cast<uint64_t>(set_size))
    rep.Finding(std::string(kQuestionSetFile) + ": " + Plural(r.records, "question", "questions") +
                ", the set size is " + Num(static_cast<uint64_t>(set_size)));
  return r;
}

ScoreResult CheckScoreFile(Files& files, Os& os, Report& rep, int slots, double set_value) {
  ScoreResult r;
  const RecordRule rule = ScoreRule(slots);
  FileScan scan(files, os, rep, rule);
  r.error = scan.RunOrReport();
  if (r.error) return r;
  // The count the rotation makes, by its own reader of a slot.
  try {
    TextFile f = files.OpenTextFile(kScoreFile, FileMode::kInput);
    for (int slot = 1; slot <= slots; ++slot)
      if (ReadPlayerSlot(files, f) == set_value) ++r.finished;
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    r.error = e.number;
  }
  r.read = true;
  if (r.error)
    rep.Finding(std::string(kScoreFile) + ": the event's count of finished slots stops at line " +
                Num(scan.chain_error_line ? scan.chain_error_line : scan.lines + 1) + " with " +
                ErrorText(r.error));
  uint64_t want = static_cast<uint64_t>(std::max(slots, 0));
  if (scan.lines != want)
    rep.Finding(
        std::string(kScoreFile) + ": " + Plural(scan.lines, "line", "lines") +
        ", the slot count is " + Num(want) +
        (scan.lines > want ? ": the lines after it are not read, and a rotation drops them" : ""));
  return r;
}

void CheckAnswerFile(Files& files, Os& os, Report& rep) {
  std::string path;
  try {
    path = files.ResolveName(kAnswerFile);
  } catch (const RunError&) {
    return;
  }
  FileStat st{};
  if (os.Stat(path, &st) != 0) return;  // made by the first rotation
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size % kAnswerRecordLength != 0)
    rep.Finding(std::string(kAnswerFile) + ": " + Num(size) + " bytes, not a multiple of " +
                Num(kAnswerRecordLength));
}

}  // namespace qk::check
