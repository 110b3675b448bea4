/*
 * Holds the round files against the form and counts a rotation relies on, and reports each
 * mismatch as a finding. Question lines are compared with what their writer would produce; the
 * score file is scanned by rule, then read again with the rotation's slot reader; the answer file
 * is judged by its size alone. The three checks do not depend on one another.
 */
#include "check/round_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/numbers.h"
#include "base/run_error.h"
#include "check/line_scan.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"
#include "files/os.h"
#include "program/data_files.h"
#include "rotation/round_files.h"
#include "store/question_record.h"

namespace qk::check {

namespace {

// A line of the question set in the form the rotation writes it.
void CheckSetForm(Report& rep, const ScanLine& s) {
  const RecordLine& l = s.l;
  if (l.verdict != LineVerdict::kRecord || !s.held || l.cut || s.nuls) return;
  std::string_view line = s.bytes;
  // LF goes first, then CR, so CR LF, a lone LF and a lone CR all leave the same bytes to compare.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  QuestionRecord q;
  q.text = s.field[0];
  q.answer = s.field[1];
  const double v = TextToNumber(std::string(s.field[2]));
  // Points outside the 16-bit range go straight to the finding; otherwise the line passes only
  // when its fields, written back, give the same bytes.
  if (FitsInt16(v)) {
    q.points = RoundToInt16(v);
    if (line == QuestionSetLine(q)) return;
  }
  rep.Finding(Place(kQuestionSetFile, l.line, static_cast<uint64_t>(l.begin)) +
              "not in the question set's form: read as " + Quoted(s.field[0]) + ", " +
              Quoted(s.field[1]) + ", " + Quoted(s.field[2]));
}

// The score file as the event reads it: one slot a line, as many as the
// slot count, nothing after them.
RecordRule ScoreRule(int slots) {
  RecordRule rule;
  rule.name = kScoreFile;
  rule.fields = {"name", "second field", "third field", "answered count", "date"};
  rule.first = {Kind::kText, Kind::kText, Kind::kText, Kind::kInteger, Kind::kText};
  // Clamped before the cast: -1 would otherwise wrap to a huge count.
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
  // The old set is read to the end of its data, its points as text.
  LineScan scan(files, os, rep, kQuestionSetFile, UINT64_MAX, false);
  scan.on_line = [&](const ScanLine& s) { CheckSetForm(rep, s); };
  r.error = scan.RunOrReport();
  if (r.error) return r;
  r.read = true;
  r.records = scan.records;
  r.lines = scan.lines;
  r.refusal = scan.refusal;
  // After a refusal the error is set although read is true, so read alone tells whether the counts
  // were taken.
  r.error = scan.refusal.number;
  if (set_size >= 0 && r.records != static_cast<uint64_t>(set_size))
    rep.Finding(std::string(kQuestionSetFile) + ": " + Plural(r.records, "question", "questions") +
                ", the set size is " + Num(static_cast<uint64_t>(set_size)));
  return r;
}

ScoreResult CheckScoreFile(Files& files, Os& os, Report& rep, int slots, double set_value) {
  ScoreResult r;
  // The scan keeps a reference to the rule, so the rule must outlive it.
  const RecordRule rule = ScoreRule(slots);
  FileScan scan(files, os, rep, rule);
  r.error = scan.RunOrReport();
  if (r.error) return r;
  // The count the rotation makes, by its own reader of a slot.
  try {
    // Starts again from the first slot. With 3 slots, a set value of 20 and counts 20, 5, 20,
    // finished ends at 2; a slot that raises ends the loop and keeps the count so far.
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
    // A name that does not resolve is passed over without a finding, as a failed Stat is below.
    return;
  }
  FileStat st{};
  if (os.Stat(path, &st) != 0) return;  // made by the first rotation
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // An empty file passes, as its remainder is 0; a partial last record does not.
  if (size % kAnswerRecordLength != 0)
    rep.Finding(std::string(kAnswerFile) + ": " + Num(size) + " bytes, not a multiple of " +
                Num(kAnswerRecordLength));
}

}  // namespace qk::check
