#include "check/check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "files/files.h"
#include "files/os.h"
#include "program/config_file.h"
#include "program/data_files.h"
#include "program/places.h"
#include "program/program.h"
#include "rotation/rotation.h"
#include "rotation/round_files.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

using namespace check;  // the parts moved to their own files so far

namespace {

// ---------------------------------------------------------------------------
// The question database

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

struct DatabaseResult {
  uint64_t records = 0;
  int error = 0;  // the rotation's read would fail with this number
  bool read = false;
};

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

DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks) {
  DatabaseResult result;
  std::vector<uint64_t> archive;
  try {
    archive = ArchiveQuestions(files);
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    if (e.number != kFileNotFound) rep.Unreadable(kArchiveFile, e.number);
  }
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
    if (!hooks.on_database_line) return;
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
    hooks.on_database_line(d);
  };
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
    result.error = e.number;
    return result;
  }
  result.read = true;
  result.records = scan.records;
  result.error = scan.chain_error;

  if (scan.size > scan.data_end) {
    uint64_t after = scan.size - scan.data_end - 1;
    std::string where = std::string(kDatabaseFile) + ":" +
                        Num(scan.lines + (scan.last_line_open ? 0 : 1)) + " (byte " +
                        Num(scan.data_end) + "): ";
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

  // The same question twice: the hashes that stand more than once, then
  // one more look for the lines that hold them, where the texts are compared.
  std::sort(seen.begin(), seen.end());
  std::vector<uint64_t> twice;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i] == seen[i - 1] && (twice.empty() || twice.back() != seen[i]))
      twice.push_back(seen[i]);
  seen = std::vector<uint64_t>();
  if (!twice.empty()) {
    // The record lines again: the question of each, where its hash is one
    // of those.
    std::unordered_map<std::string, uint64_t> first;  // question, the line it stands on first
    try {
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
          rep.Finding(std::string(kDatabaseFile) + ":" + Num(line) + " (byte " + Num(start) +
                      "): the same question as line " + Num(it->second));
      }
      files.CloseAllFiles();
    } catch (const RunError& e) {
      files.CloseAllQuietly();
      rep.Unreadable(kDatabaseFile, e.number);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The round files

struct RoundResult {
  uint64_t records = 0;
  uint64_t lines = 0;
  int error = 0;
  bool read = false;
};

RoundResult CheckQuestionSet(Files& files, Os& os, Report& rep, int set_size) {
  RoundResult r;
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
  FileScan scan(files, os, rep, rule);
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kQuestionSetFile, e.number);
    r.error = e.number;
    return r;
  }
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

struct ScoreResult {
  int error = 0;
  uint64_t finished = 0;
  bool read = false;
};

ScoreResult CheckScoreFile(Files& files, Os& os, Report& rep, int slots, double set_value) {
  ScoreResult r;
  RecordRule rule;
  rule.name = kScoreFile;
  rule.fields = {"name", "second field", "third field", "answered count", "date"};
  rule.first = {Kind::kText, Kind::kText, Kind::kText, Kind::kInteger, Kind::kText};
  rule.first_count = static_cast<uint64_t>(std::max(slots, 0));
  rule.rest_to_end = false;
  rule.look = rule.first;
  rule.form = [](std::string_view, const std::vector<std::string>&, int) { return true; };
  rule.form_name = "a player slot's form";
  FileScan scan(files, os, rep, rule);
  try {
    scan.Run();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kScoreFile, e.number);
    r.error = e.number;
    return r;
  }
  // The count the rotation makes, by its own reader of a slot.
  r.finished = 0;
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

}  // namespace

// ---------------------------------------------------------------------------

int CheckGameFolder(Files& files, Os& os, const CheckOptions& options, std::ostream& out,
                    const CheckHooks& hooks) {
  Report rep(out, options.quiet);
  std::optional<Stop> stop;
  bool changes_nothing = false;
  const std::string& cfg_name = options.config;

  // The configuration, as start-up takes it.
  ConfigFileLines cfg;
  bool cfg_read = false;
  try {
    cfg = ReadConfigLines(files, cfg_name);
    cfg_read = true;
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(cfg_name, e.number);
    stop = Stop{e.number, place::kStartup};
  }
  auto line_of = [&](int n) -> std::string {
    return n <= static_cast<int>(cfg.lines.size()) ? cfg.lines[static_cast<size_t>(n - 1)] : "";
  };
  int set_size = 0, slots = 0;
  double set_value = 0, min_finishers = 0;
  bool set_fits = true, slots_fit = true;
  if (cfg_read) {
    for (size_t i = 0; i < cfg.raw_numbers.size(); ++i) {
      if (i > 0 && cfg.raw_numbers[i] - cfg.raw_numbers[i - 1] > 1) {
        int from = cfg.raw_numbers[i - 1] + 1, to = cfg.raw_numbers[i] - 1;
        rep.Info(cfg_name + ": " +
                 (from == to ? "raw line " + Num(static_cast<uint64_t>(from)) + " is"
                             : "raw lines " + Num(static_cast<uint64_t>(from)) + " and " +
                                   Num(static_cast<uint64_t>(to)) + " are") +
                 " not stored: GTUSER.BBS stands in the file");
      }
    }
    auto describe = [&](int n, const std::string& what) {
      std::string head = cfg_name + ": line " + Num(static_cast<uint64_t>(n));
      if (n > static_cast<int>(cfg.lines.size())) {
        rep.Info(head + ": not in the file, read as empty: " + what);
      } else {
        rep.Info(head + " (raw line " +
                 Num(static_cast<uint64_t>(cfg.raw_numbers[static_cast<size_t>(n - 1)])) + ") " +
                 Quoted(cfg.lines[static_cast<size_t>(n - 1)]) + ": " + what);
      }
    };
    set_value = TextToNumber(line_of(kSetSizeLine));
    min_finishers = TextToNumber(line_of(kMinFinishersLine));
    double slot_value = TextToNumber(line_of(kSlotCountLine));
    slots_fit = FitsInt16(slot_value);
    set_fits = FitsInt16(set_value);
    if (slots_fit) slots = ConfigCount(line_of(kSlotCountLine));
    if (set_fits) set_size = ConfigCount(line_of(kSetSizeLine));
    auto rounded = [](double v, int n) {
      return v == n ? Real(v) : std::to_string(n) + ", rounded from " + Real(v);
    };
    describe(kSlotCountLine, slots_fit ? "slot count " + rounded(slot_value, slots)
                                       : "slot count " + Real(slot_value));
    describe(kSetSizeLine,
             set_fits ? "set size " + rounded(set_value, set_size) : "set size " + Real(set_value));
    describe(kMinFinishersLine, "minimum finishers " + Real(min_finishers));
    if (!set_fits) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) +
                  " outside -32768 to 32767: the program stops at start-up with " +
                  ErrorText(kOverflow) + " at line " + Num(place::kStartup));
      stop = Stop{kOverflow, place::kStartup};
    } else if (set_size < 0 || set_size > kSetCapacity) {
      rep.Finding(cfg_name + ": line 11: set size " + Real(set_value) + " outside 0 to " +
                  Num(kSetCapacity) + ": a rotation changes nothing");
      changes_nothing = true;
    }
    if (!slots_fit)
      rep.Finding(cfg_name + ": line 8: slot count " + Real(slot_value) +
                  " outside -32768 to 32767: the event stops with " + ErrorText(kOverflow) +
                  " at line " + Num(place::kRotateCheck));
  }
  const bool rotation_sizes = cfg_read && set_fits && !changes_nothing;

  // The round files and the database, in the order a rotation reads them.
  ScoreResult sco;
  if (cfg_read && slots_fit) sco = CheckScoreFile(files, os, rep, slots, set_value);
  RoundResult que = CheckQuestionSet(files, os, rep, rotation_sizes ? set_size : -1);
  CheckAnswerFile(files, os, rep);
  DatabaseResult dat = CheckDatabase(files, os, rep, rotation_sizes ? set_size : 0, hooks);

  // The summary.
  std::string records = std::string(kDatabaseFile) + ": " +
                        (dat.read ? Plural(dat.records, "record", "records") : "not read");
  if (dat.read && rotation_sizes) {
    if (set_size == 0) {
      records += ": set size 0 takes none";
    } else {
      records += ": " + Plural(dat.records / static_cast<uint64_t>(set_size), "night", "nights") +
                 " at set size " + Num(static_cast<uint64_t>(set_size));
    }
  }
  rep.Summary(records);
  bool enough = false;
  if (cfg_read && slots_fit && sco.read && !sco.error) {
    enough = static_cast<double>(sco.finished) >= min_finishers;
    rep.Summary(std::string(kScoreFile) + ": " + Num(sco.finished) + " of " +
                Plural(static_cast<uint64_t>(std::max(slots, 0)), "slot", "slots") + " finished, " +
                Real(min_finishers) + " needed");
  }
  if (!stop && !changes_nothing) {
    if (!slots_fit) {
      stop = Stop{kOverflow, place::kRotateCheck};
    } else if (sco.error) {
      stop = Stop{sco.error, place::kRotateCheck};
    }
  }
  std::string event = "tonight's event: ";
  if (stop) {
    event += "stops with " + ErrorText(stop->number) + " at line " +
             Num(static_cast<uint64_t>(stop->place));
  } else if (changes_nothing) {
    event += "changes nothing: the set size is outside 0 to " + Num(kSetCapacity);
  } else if (!enough) {
    event += "does not rotate: not enough players have completed the set";
  } else if (que.error) {
    event += "stops with " + ErrorText(que.error) + " at line " + Num(place::kRotateCheck);
  } else if (dat.error) {
    event += "stops with " + ErrorText(dat.error) + " at line " + Num(place::kRotateSet);
  } else {
    event += "rotates";
  }
  rep.Summary(event);
  rep.Summary(rep.findings() == 0 ? "check: nothing found"
                                  : "check: " + Plural(rep.findings(), "finding", "findings"));
  if (rep.unreadable()) return kCheckUnreadable;
  return rep.findings() ? kCheckFound : kCheckClean;
}

int CheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CheckOptions options;
  bool named = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      out << "Usage: quorkeep-check [-q] [CONFIG]\n"
             "Checks the Quorix game folder that is the current directory, read-only:\n"
             "the question database QUORIX.DAT, the round files QUORIX.QUE, QUORIX.SCO and\n"
             "LASTANS.DAT, the archive QUORQUE.OLD and the configuration file CONFIG\n"
             "(default QUORIX.CFG). Nothing is changed.\n"
             "\n"
             "  -q         print only the summary\n"
             "  --help     show this help and exit\n"
             "  --version  show the version and exit\n"
             "\n"
             "Exit status: 0 nothing found, 1 something reported, 2 a file could not be read.\n";
      return kCheckClean;
    }
    if (a == "--version") {
      out << "quorkeep-check " << kVersionText << "\n";
      return kCheckClean;
    }
    if (a == "-q" || a == "--quiet") {
      options.quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "quorkeep-check: unknown option " << a << "\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else if (named) {
      err << "quorkeep-check: one configuration file only\nTry 'quorkeep-check --help'.\n";
      return kCheckUnreadable;
    } else {
      options.config = a;
      named = true;
    }
  }
  Files files;
  return CheckGameFolder(files, RealOs(), options, out);
}

}  // namespace qk
