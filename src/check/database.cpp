#include "check/database.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error_numbers.h"
#include "base/in_order.h"
#include "base/run_error.h"
#include "check/character_set.h"
#include "check/line_scan.h"
#include "check/record_scan.h"
#include "check/report.h"
#include "check/same_questions.h"
#include "files/files.h"
#include "files/os.h"
#include "files/pieces.h"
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

// Each line of the database: its findings to `rep`, its question's hash to
// note_hash, the line to note_line (as RecordLineSet::Add takes it).
template <class NoteHash, class NoteLine>
void CheckLine(Report& rep, const std::vector<uint64_t>& archive, const ScanLine& s,
               NoteHash&& note_hash, NoteLine&& note_line) {
  const RecordLine& l = s.l;
  const LinePlace where{kDatabaseFile, l.line, static_cast<uint64_t>(l.begin)};
  const bool record = l.verdict == LineVerdict::kRecord;
  if (record && l.later_points_fault.empty()) CheckRecordLimits(rep, where, s);
  if (record) CheckWriterForm(rep, where, s);
  note_line(l.line, l.lines, record);
  if (record) {
    const uint64_t h = QuestionHash(s.field[0]);
    note_hash(h);
    if (std::binary_search(archive.begin(), archive.end(), h))
      rep.Finding(where() + "played before: " + kArchiveFile + " holds this question");
  }
}

// A database this large or larger is read in pieces at once, each of
// about a quarter of its bytes over the threads, within these bounds.
constexpr uint64_t kLeastForPieces = uint64_t{8} << 20;
constexpr uint64_t kLeastPiece = uint64_t{1} << 20, kMostPiece = uint64_t{2} << 20;
// (the threads' buffers stay well within the check's memory beside the
// filter)
constexpr unsigned kMostThreads = 8;
// What each piece's readers read at a time (the lines in the writers' forms
// go by without them).
constexpr size_t kPieceBuffer = size_t{1} << 14;

// The pieces the database is read in (see CutFile), their first lines
// counted; one piece where the hooks look at every line.
FilePieces DatabasePieces(Files& files, Os& os, const CheckHooks& hooks) {
  FilePieces pieces;
  pieces.start = {0};
  pieces.line = {1};
  if (hooks.on_database_line) return pieces;
  const std::string path = files.ResolveName(kDatabaseFile);
  FileStat st{};
  if (os.Stat(path, &st) != 0) return pieces;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const FileCuts cuts = CutFile(os, path, size, hooks.piece_bytes, hooks.threads,
                                {kLeastForPieces, kLeastPiece, kMostPiece, kMostThreads});
  if (!cuts.pieces()) return pieces;
  pieces.start = cuts.starts;
  pieces.threads = cuts.threads;
  pieces.size = size;
  const size_t count = pieces.start.size();
  pieces.line.resize(count);
  InOrder<uint64_t>(
      count, pieces.threads, 4 * size_t{pieces.threads},
      [&](size_t i) {
        RawBytes raw(os);
        raw.Open(path, pieces.start[i]);
        uint64_t ends = 0;
        bool after_cr = false;  // (each piece starts after an LF)
        raw.Stream(
            pieces.start[i], i + 1 < count ? pieces.start[i + 1] : raw.size(),
            [&](std::string_view b) { ends += CountLineEnds(b.data(), b.size(), &after_cr); });
        return ends;
      },
      [&](size_t i, uint64_t& ends) {
        if (i + 1 < count) pieces.line[i + 1] = pieces.line[i] + ends;
        return true;
      });
  return pieces;
}

// One piece of the database checked on its own, its findings held until
// those of the pieces before it are told.
struct PieceCheck {
  PieceCheck(Os& os, bool quiet, uint64_t set)
      : files(os), rep(out, quiet), scan(files, os, rep, kDatabaseFile, set, true) {
    files.LimitInputBuffer(kPieceBuffer);
  }
  std::ostringstream out;
  Files files;
  Report rep;
  LineScan scan;
  CharacterScan characters;
  RecordLineNotes lines;
  LineScan::Between end;
  bool whole = false;  // it ended where the next piece begins
};

}  // namespace

DatabaseResult CheckDatabase(Files& files, Os& os, Report& rep, int set_size,
                             const CheckHooks& hooks, CharacterScan& characters) {
  DatabaseResult result;
  const std::vector<uint64_t> archive = ArchiveQuestionsOrNone(files, rep);
  const uint64_t set = static_cast<uint64_t>(std::max(set_size, 0));
  LineScan scan(files, os, rep, kDatabaseFile, set, true);
  std::optional<SameQuestions> same;  // sized by the file, once it is open
  scan.on_line = [&](const ScanLine& s) {
    if (!same) same.emplace(scan.size, hooks.copy_sizing);
    CheckLine(
        rep, archive, s, [&](uint64_t h) { same->Note(h); },
        [&](uint64_t line, uint64_t lines, bool record) { same->NoteLine(line, lines, record); });
    if (hooks.on_database_line) hooks.on_database_line(HookLine(s));
  };
  scan.on_bytes = [&](std::string_view piece) { characters.Take(piece); };
  FilePieces pieces;
  result.error = ReadOrReport(files, rep, kDatabaseFile, [&] {
    pieces = DatabasePieces(files, os, hooks);
    LineScan::Between at;  // where the pieces told so far end
    if (pieces.start.size() > 1) {
      // The pieces at once, each told in its turn; where one did not end
      // where the next begins (a field that runs on over the cut, the
      // data's end) or the set's records are not all before it, the rest
      // of the file is read on from there as one.
      const uint64_t size = pieces.size;
      same.emplace(size, hooks.copy_sizing);
      const size_t count = pieces.start.size();
      InOrder<std::unique_ptr<PieceCheck>>(
          count, pieces.threads, 2 * size_t{pieces.threads},
          [&](size_t i) {
            auto piece = std::make_unique<PieceCheck>(os, rep.quiet(), set);
            const uint64_t begin = pieces.start[i];
            const uint64_t limit = i + 1 < count ? pieces.start[i + 1] : size;
            CopyFinder::Notes notes(same->finder());
            PieceCheck& p = *piece;
            p.scan.on_line = [&](const ScanLine& s) {
              CheckLine(
                  p.rep, archive, s, [&](uint64_t h) { notes.Note(h); },
                  [&](uint64_t line, uint64_t lines, bool record) {
                    p.lines.Add(line, lines, record);
                  });
            };
            // (the bytes of the piece only: its reads go on past its end)
            if (i > 0) p.characters.StartAt(pieces.line[i], begin);
            p.scan.on_bytes = [&, read = begin](std::string_view b) mutable {
              if (read < limit)
                p.characters.Take(b.substr(0, std::min<uint64_t>(b.size(), limit - read)));
              read += b.size();
            };
            // (a piece after the first counts on from the set's records, and
            // is told only where as many stand before it)
            LineScan::Between from;
            if (i > 0) from = {begin, pieces.line[i], begin, set, false};
            p.whole = p.scan.Piece(from, limit, &p.end);
            notes.Done();
            return piece;
          },
          [&](size_t i, std::unique_ptr<PieceCheck>& piece) {
            PieceCheck& p = *piece;
            const uint64_t guessed = i > 0 ? set : 0;
            if (!p.whole || at.at != pieces.start[i] || (i > 0 && at.records < set) ||
                (i > 0 && at.line != pieces.line[i]))
              return false;
            rep.Append(p.out.str(), p.rep.findings());
            scan.TakeCounts(p.scan);
            characters.Append(p.characters);
            same->NoteLines(p.lines);
            const uint64_t records = at.records + (p.end.records - guessed);
            at = p.end;
            at.records = records;
            return true;
          });
    }
    scan.Rest(at);
  });
  if (result.error) return result;
  result.read = true;
  result.all_bytes = scan.all_bytes;
  result.records = scan.records;
  result.refusal = scan.refusal;
  result.error = scan.refusal.number;
  // Fewer records than the set takes: the set's read runs out.
  if (!result.error && scan.records < set) result.error = kInputPastEnd;
  CheckDataEnd(files, os, rep, scan);
  if (same) same->ReportCopies(files, os, rep, scan.size, &pieces);
  return result;
}

}  // namespace qk::check
