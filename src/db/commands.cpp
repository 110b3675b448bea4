#include "db/commands.h"

#include <algorithm>
#include <functional>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/in_order.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "console/clock.h"
#include "console/console.h"
#include "db/rewrite.h"
#include "files/files.h"
#include "program/config_file.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/folder_transaction.h"
#include "program/program.h"
#include "rotation/rotation.h"
#include "rotation/round_files.h"
#include "store/add_dialog.h"
#include "store/import.h"
#include "store/question_record.h"

namespace qk {

namespace {

constexpr char kConfigFile[] = "QUORIX.CFG";
// Bytes kept of an archive line: longer than any the program writes.
constexpr size_t kArchiveLineKept = 1 << 16;
constexpr size_t kOutputBlock = 1 << 16;

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Span(RecordRange range) {
  return range.first == range.last
             ? "record " + std::to_string(range.first)
             : "records " + std::to_string(range.first) + " to " + std::to_string(range.last);
}

// The nights at the set size of the folder's configuration, read as start-up
// reads it; none when the rotation would take no records.
int SetSize(Files& files) {
  ConfigFileLines cfg;
  try {
    cfg = ReadConfigLines(files, kConfigFile);
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    throw DbFileError{kConfigFile, e.number};
  }
  const ConfigNumber set_size = ReadConfigNumber(cfg.lines, kSetSizeLine);
  if (!set_size.fits) return kNoNights;
  int n = set_size.Count();
  return n > 0 && n <= kSetCapacity ? n : kNoNights;
}

// The same for the lines a changing command prints, which need no
// configuration: without one they show no nights.
int SetSizeOrNone(DbRun& r) {
  try {
    return SetSize(r.p.files);
  } catch (const DbFileError&) {
    return kNoNights;
  }
}

}  // namespace

void CompletePending(DbRun& r) {
  try {
    CompletePendingTransaction(r.p);
  } catch (const RunError& e) {
    r.p.files.CloseAllQuietly();
    r.err << "quorkeep-db: a change that was cut short could not be completed: error " << e.number
          << " (" << ErrorName(e.number) << ")\n";
  }
}

namespace {

// The lines that hold no whole record, named on standard error.
void WarnOfDamage(DbRun& r, const RecordLine& l) {
  if (l.verdict == LineVerdict::kRecord) return;
  Say(r.err, "quorkeep-db: " + LineReport(l) + ": not a record (quorkeep-db repair moves it to " +
                 kRefusedFile + ")");
}

void RefuseIfDamaged(const DatabaseScan& scan) {
  if (scan.refused > 0) throw RefuseDamagedDatabase(scan);
}

DbRefusal NotThere(uint64_t n, uint64_t records) {
  return DbRefusal{"there is no record " + std::to_string(n) + ": " + kDatabaseFile + " holds " +
                   Plural(records, "record", "records")};
}

// The ranges, merged and in order.
std::vector<RecordRange> Merged(std::vector<RecordRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const RecordRange& a, const RecordRange& b) { return a.first < b.first; });
  std::vector<RecordRange> out;
  for (const RecordRange& g : ranges) {
    if (!out.empty() && g.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, g.last);
    } else {
      out.push_back(g);
    }
  }
  return out;
}

// The records a change took out, as list shows them, printed once the
// change is in place; a great many are counted, not shown.
struct Shown {
  static constexpr size_t kRoom = 1 << 20;
  std::string lines;
  uint64_t count = 0, left_out = 0;
  void Add(const RecordLine& l, int set_size) {
    ++count;
    if (lines.size() < kRoom) {
      AppendListLine(lines, l, set_size);
    } else {
      ++left_out;
    }
  }
  void Print(std::ostream& out) const {
    out << lines;
    if (left_out > 0) out << "... and " << left_out << " more\n";
  }
};

// The database the rewrite copies is the one that was read: the folder is
// locked, so only a hand at the file (an editor saving) changes it meanwhile.
std::string ChangedMeanwhile() {
  return std::string(kDatabaseFile) + " changed while it was read: nothing was changed";
}

void RefuseIfChanged(const Files::Target& read, const DatabaseRewrite& rw) {
  const Files::Target& now = rw.database();
  if (now.st.st_dev != read.st.st_dev || now.st.st_ino != read.st.st_ino ||
      now.st.st_size != read.st.st_size)
    throw DbRefusal{ChangedMeanwhile()};
}

// Reads the database once more for a rewrite: the same records as the
// first reading, each given with the rewrite in hand, which takes the bytes
// that stay from this reading as it goes.
struct Rewriting {
  TextFile in;
  DatabaseRewrite rw;
  RecordLineReader reader;
  RecordLine l;
  Rewriting(DbRun& run, const Files::Target& version, std::optional<Grown> grown,
            RecordLineOptions options = {})
      : in(run.p.files.OpenTextFile(kDatabaseFile, FileMode::kInput)),
        rw(run.p.files, grown, in),
        reader(run.p.files, in, options) {
    RefuseIfChanged(version, rw);
  }
  // The next line; with `each_run`, the records of runs in the writers'
  // forms before it go there instead. What was read before it and not
  // taken out goes to the new database first, while the reader holds it.
  bool NextLine(const std::function<void(const RunRecord&)>& each_run = {}) {
    rw.Keep(reader.next());
    while (each_run && reader.NextRun(each_run) > 0) rw.Keep(reader.next());
    return reader.Next(l);
  }
  // The same for a rewrite that refuses a line that is no whole record.
  bool Next(const std::function<void(const RunRecord&)>& each_run = {}) {
    if (!NextLine(each_run)) return false;
    // The folder is locked, so only a hand at the file changes it meanwhile.
    if (l.verdict == LineVerdict::kRefused) throw DbRefusal{ChangedMeanwhile()};
    return true;
  }
  void Check(uint64_t records) {
    if (reader.records() != records) throw DbRefusal{ChangedMeanwhile()};
  }
};

// What a refused edit value says: the option, and the import's words or the
// character that cannot stand in a record.
void CheckCharacters(const char* option, const std::string& value, bool question) {
  for (char c : value) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20)
      throw DbRefusal{std::string(option) + ": a control character (" +
                      std::to_string(static_cast<int>(b)) + ") cannot stand in a record"};
    if (question && c == kLineBreakMarker)
      throw DbRefusal{std::string(option) + ": \xF0 is the line-break marker, which " +
                      "the wrap places itself: write a blank"};
  }
}

void CheckImport(const char* option, ImportCheck check) {
  if (check != ImportCheck::kValid)
    throw DbRefusal{std::string(option) + ": " + ImportCheckMessage(check)};
}

}  // namespace

ChangeHold::ChangeHold(DbRun& r) : hold_(r.p, r.wait) { CompletePendingTransaction(r.p); }

void Say(std::ostream& out, const std::string& cp437) {
  // A line end in the text is the text's own: each line is shown as UTF-8.
  for (size_t from = 0;;) {
    size_t end = cp437.find('\n', from);
    out << Cp437ToUtf8(cp437.substr(from, end == std::string::npos ? end : end - from)) << '\n';
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

int ListRecords(DbRun& r, std::optional<RecordRange> range) {
  CompletePending(r);
  const int set_size = SetSize(r.p.files);
  RecordLineOptions options;
  std::string lines;  // written out a block at a time
  DatabaseScan scan = ScanDatabase(r.p.files, options, [&](const RecordLine& l) {
    WarnOfDamage(r, l);
    if (l.verdict != LineVerdict::kRecord) return;
    if (range && (l.index < range->first || l.index > range->last)) return;
    AppendListLine(lines, l, set_size);
    if (lines.size() >= kOutputBlock) {
      r.out << lines;
      lines.clear();
    }
  });
  r.out << lines;
  if (range && range->first == 0) throw NotThere(0, scan.records);
  if (range && range->last > scan.records) {
    if (range->first > scan.records) throw NotThere(range->first, scan.records);
    throw NotThere(scan.records + 1, scan.records);
  }
  return kDbDone;
}

namespace {
// A text looked for as find compares: letters a to z as A to Z, and a
// line-break marker as the blank it stands for; the places where its first
// and last bytes match are found sixteen at a time where the processor
// allows, else by its last byte first (Horspool).
class FoldedSearch {
 public:
  explicit FoldedSearch(const std::string& text) {
    for (int c = 0; c < 256; ++c) fold_[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) fold_[c] = static_cast<uint8_t>(c - 'a' + 'A');
    fold_[static_cast<uint8_t>(kLineBreakMarker)] = ' ';
    for (char c : text) wanted_.push_back(static_cast<char>(Fold(c)));
    const size_t m = wanted_.size();
    for (size_t& s : skip_) s = m;
    for (size_t j = 0; j + 1 < m; ++j) skip_[static_cast<uint8_t>(wanted_[j])] = m - 1 - j;
#if defined(__SSE2__)
    if (m > 0) {
      first_ = ProbeFor(static_cast<uint8_t>(wanted_[0]));
      last_ = ProbeFor(static_cast<uint8_t>(wanted_[m - 1]));
    }
#endif
  }
  bool In(std::string_view field) const {
    const size_t m = wanted_.size();
    if (m == 0) return true;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen places at a time where the first and the last byte match;
    // only those are compared whole.
    const char* p = field.data();
    for (; i + m - 1 + 16 <= field.size(); i += 16) {
      unsigned hits = Matches(p + i, first_) & Matches(p + i + m - 1, last_);
      for (; hits != 0; hits &= hits - 1)
        if (SameAt(field, i + static_cast<size_t>(__builtin_ctz(hits)))) return true;
    }
#endif
    for (; i + m <= field.size();) {
      const uint8_t last = Fold(field[i + m - 1]);
      if (last == static_cast<uint8_t>(wanted_[m - 1]) && SameAt(field, i)) return true;
      i += skip_[last];
    }
    return false;
  }

 private:
  uint8_t Fold(char c) const { return fold_[static_cast<uint8_t>(c)]; }
  bool SameAt(std::string_view field, size_t at) const {
    for (size_t j = 0; j < wanted_.size(); ++j)
      if (Fold(field[at + j]) != static_cast<uint8_t>(wanted_[j])) return false;
    return true;
  }
#if defined(__SSE2__)
  // The bytes that fold to one byte: a letter in either case, a blank or a
  // marker for a blank, or the byte itself.
  struct Probe {
    __m128i value;
    __m128i other;  // a second byte that folds to it (the marker), or the same
    bool letter;
  };
  static Probe ProbeFor(uint8_t folded) {
    Probe p;
    p.letter = folded >= 'A' && folded <= 'Z';
    p.value = _mm_set1_epi8(static_cast<char>(p.letter ? folded | 0x20 : folded));
    p.other = _mm_set1_epi8(folded == ' ' ? kLineBreakMarker : static_cast<char>(folded));
    return p;
  }
  static unsigned Matches(const char* at, const Probe& probe) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hit;
    if (probe.letter) {
      hit = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), probe.value);
    } else {
      hit = _mm_or_si128(_mm_cmpeq_epi8(v, probe.value), _mm_cmpeq_epi8(v, probe.other));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
  Probe first_, last_;
#endif
  uint8_t fold_[256];
  size_t skip_[256];
  std::string wanted_;
};
}  // namespace

int FindRecords(DbRun& r, const std::string& text) {
  CompletePending(r);
  const int set_size = SetSize(r.p.files);
  const FoldedSearch wanted(text);
  auto holds = [&](const std::string& field) { return wanted.In(field); };
  uint64_t found = 0;
  std::string lines;
  ScanDatabase(r.p.files, {}, [&](const RecordLine& l) {
    WarnOfDamage(r, l);
    if (l.verdict != LineVerdict::kRecord || !(holds(l.field[0]) || holds(l.field[1]))) return;
    ++found;
    AppendListLine(lines, l, set_size);
    if (lines.size() >= kOutputBlock) {
      r.out << lines;
      lines.clear();
    }
  });
  r.out << lines;
  if (found == 0) throw DbRefusal{"no record holds \"" + text + "\""};
  return kDbDone;
}

int ShowRecord(DbRun& r, uint64_t n) {
  CompletePending(r);
  const int set_size = SetSize(r.p.files);
  bool shown = false;
  DatabaseScan scan = ScanDatabase(r.p.files, {}, [&](const RecordLine& l) {
    WarnOfDamage(r, l);
    if (l.verdict != LineVerdict::kRecord || l.index != n) return;
    shown = true;
    Say(r.out, "record " + std::to_string(n) + ", night " + NightText(n, set_size) + ", line " +
                   std::to_string(l.line) + " of " + kDatabaseFile);
    std::string lines = DisplayLines(l.field[0]);
    for (size_t from = 0;;) {
      size_t cut = lines.find(" / ", from);
      Say(r.out, "  " + lines.substr(from, cut == std::string::npos ? cut : cut - from));
      if (cut == std::string::npos) break;
      from = cut + 3;
    }
    Say(r.out, "answer: " + l.field[1]);
    Say(r.out, "points: " + l.field[2]);
  });
  if (!shown) throw NotThere(n, scan.records);
  return kDbDone;
}

int EditRecord(DbRun& r, uint64_t n, const EditValues& values) {
  // The new values first: a value the import would refuse changes nothing.
  std::string text, answer, points;
  if (values.question) {
    CheckCharacters("--question", *values.question, true);
    CheckImport("--question", CheckImportQuestion(*values.question, &text));
  }
  if (values.answer) {
    CheckCharacters("--answer", *values.answer, false);
    CheckImport("--answer", CheckImportAnswer(*values.answer, &answer));
  }
  if (values.points) {
    int value = 0;
    if (*values.points == "R" || *values.points == "r") {
      r.p.SeedRandom(r.p.con.clock().SecondsSinceMidnight());
      value = RandomPoints(r.p);
    } else {
      CheckCharacters("--points", *values.points, false);
      CheckImport("--points", CheckImportPoints(*values.points, &value));
    }
    points = std::to_string(value);
  }

  ChangeHold hold(r);
  RecordLine old;
  const Files::Target version = r.p.files.ResolveTarget(kDatabaseFile);
  DatabaseScan scan = ScanDatabase(r.p.files, {}, [&](const RecordLine& l) {
    if (l.verdict == LineVerdict::kRecord && l.index == n) old = l;
  });
  RefuseIfDamaged(scan);
  if (n == 0 || n > scan.records) throw NotThere(n, scan.records);
  if (old.cut) throw DbRefusal{"record " + std::to_string(n) + " is too long to be edited here"};
  if (!values.question) text = old.field[0];
  if (!values.answer) answer = old.field[1];
  if (!values.points) points = old.field[2];
  if (text == old.field[0] && answer == old.field[1] && points == old.field[2])
    throw DbRefusal{"record " + std::to_string(n) + " already holds these values: nothing to do"};
  if (!RewriteFormReadsBack(text, answer, points))
    throw DbRefusal{"record " + std::to_string(n) +
                    " holds a double quote or a field that a record line cannot hold; give it "
                    "anew with --question, --answer or --points"};

  DatabaseRewrite rw(r.p.files, std::nullopt);
  RefuseIfChanged(version, rw);
  rw.Keep(old.begin);
  rw.Skip(old.end);
  rw.WriteRecord(text, answer, points);
  rw.Commit();
  RecordLine now = old;
  now.field[0] = text;
  now.field[1] = answer;
  now.field[2] = points;
  r.out << ListLine(now, SetSizeOrNone(r)) << '\n';
  return kDbDone;
}

int DeleteRecords(DbRun& r, std::vector<RecordRange> ranges) {
  ranges = Merged(std::move(ranges));
  ChangeHold hold(r);
  const int set_size = SetSizeOrNone(r);
  // Where each range's records stand: from the first one's line to the end
  // of the last one's (with the empty lines between them, if any).
  struct Piece {
    off_t begin = -1, end = 0;
  };
  std::vector<Piece> pieces(ranges.size());
  Shown shown;
  size_t next = 0;
  const Files::Target version = r.p.files.ResolveTarget(kDatabaseFile);
  auto in_range = [&](uint64_t index) {
    while (next < ranges.size() && ranges[next].last < index) ++next;
    return next < ranges.size() && index >= ranges[next].first;
  };
  auto take = [&](const RecordLine& l) {
    Piece& piece = pieces[next];
    if (piece.begin < 0) piece.begin = l.begin;
    piece.end = l.end;
    shown.Add(l, set_size);
  };
  RecordLine taken;
  DatabaseScan scan = ScanDatabase(
      r.p.files, {},
      [&](const RecordLine& l) {
        if (l.verdict == LineVerdict::kRecord && in_range(l.index)) take(l);
      },
      [&](const RunRecord& rec) {
        if (!in_range(rec.index)) return;
        ToRecordLine(rec, taken);
        take(taken);
      });
  RefuseIfDamaged(scan);
  for (const RecordRange& g : ranges) {
    if (g.first == 0) throw NotThere(0, scan.records);
    if (g.last > scan.records) throw NotThere(std::max(g.first, scan.records + 1), scan.records);
  }

  DatabaseRewrite rw(r.p.files, Grown::kDeleted);
  RefuseIfChanged(version, rw);
  for (const Piece& piece : pieces) {
    rw.Keep(piece.begin);
    rw.TakeOut(piece.end);
  }
  rw.Commit();
  shown.Print(r.out);
  Say(r.err, "quorkeep-db: " + Plural(shown.count, "record", "records") + " deleted; " +
                 (shown.count == 1 ? "its line is" : "their lines are") + " at the end of " +
                 kDeletedFile);
  return kDbDone;
}

int MoveRecords(DbRun& r, RecordRange range, uint64_t to) {
  ChangeHold hold(r);
  const int set_size = SetSizeOrNone(r);
  const uint64_t count = range.last - range.first + 1;
  // Where the block stands, and where it goes: before the record that is
  // to follow it, or after the last of the others.
  off_t block_begin = 0, block_end = 0, place = -1, after_others = 0;
  uint64_t others = 0;
  std::string trouble;
  const Files::Target version = r.p.files.ResolveTarget(kDatabaseFile);
  DatabaseScan scan = ScanDatabase(r.p.files, {}, [&](const RecordLine& l) {
    if (l.verdict != LineVerdict::kRecord) return;
    if (l.index < range.first || l.index > range.last) {
      if (++others == to) place = l.begin;
      after_others = l.end;
      return;
    }
    if (l.index == range.first) block_begin = l.begin;
    block_end = l.end;
    // Moved records are written in the rewrite's form: each must read back.
    if (trouble.empty() && (l.cut || !RewriteFormReadsBack(l.field[0], l.field[1], l.field[2])))
      trouble = "record " + std::to_string(l.index) +
                " cannot be written in the rewrite's form so that it reads back (a double quote "
                "or a field a record line cannot hold): edit it first";
  });
  RefuseIfDamaged(scan);
  if (range.first == 0) throw NotThere(0, scan.records);
  if (range.last > scan.records)
    throw NotThere(std::max(range.first, scan.records + 1), scan.records);
  const uint64_t last_start = scan.records - count + 1;
  if (to > last_start)
    throw DbRefusal{"--to " + std::to_string(to) + ": " + Plural(count, "record", "records") +
                    " can stand at 1 to " + std::to_string(last_start) + " of " +
                    std::to_string(scan.records)};
  if (to == range.first)
    throw DbRefusal{Span(range) + (count == 1 ? " already stands" : " already stand") +
                    " there: nothing to do"};
  if (!trouble.empty()) throw DbRefusal{trouble};
  if (place < 0) place = after_others;

  DatabaseRewrite rw(r.p.files, std::nullopt);
  RefuseIfChanged(version, rw);
  // The block is read again where it stands when its place comes.
  Files& files = r.p.files;
  TextFile block = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
  std::string f[3];
  auto write_block = [&] {
    files.SkipInputTo(block, block_begin);
    for (uint64_t k = 0; k < count; ++k) {
      files.SkipBlankLines(block);
      for (std::string& v : f) files.ReadField(block, v);
      rw.WriteRecord(f[0], f[1], f[2]);
    }
  };
  if (place < block_begin) {
    rw.Keep(place);
    write_block();
    rw.Keep(block_begin);
    rw.Skip(block_end);
  } else {
    rw.Keep(block_begin);
    rw.Skip(block_end);
    rw.Keep(place);
    write_block();
  }
  rw.Commit();
  Say(r.err, "quorkeep-db: " + Span(range) + " moved: now " +
                 Span(RecordRange{to, to + count - 1}) +
                 (set_size > 0 ? ", night " + NightText(to, set_size) : std::string()));
  return kDbDone;
}

namespace {

// The question of the record or archive line at an offset, read again.
class EarlierQuestions {
 public:
  explicit EarlierQuestions(bool archive)
      : files_(os_), dat_(files_.OpenTextFile(kDatabaseFile, FileMode::kInput)) {
    if (archive) arc_ = files_.OpenTextFile(kArchiveFile, FileMode::kInput);
  }
  static constexpr uint64_t kInArchive = uint64_t{1} << 63;
  std::string KeyAt(uint64_t at) {
    if (at & kInArchive) {
      files_.SkipInputTo(arc_, static_cast<off_t>(at & ~kInArchive));
      uint64_t length = 0;
      std::string line = files_.ReadTextLine(arc_, kArchiveLineKept, &length);
      std::string_view question;
      ArchiveLineQuestion(line, &question);
      return CopyKey(question);
    }
    files_.SkipInputTo(dat_, static_cast<off_t>(at));
    files_.SkipBlankLines(dat_);
    FieldRead read;
    files_.ReadField(dat_, text_, RecordLineOptions{}.keep, &read);
    return CopyKey(text_);
  }

 private:
  SmallReadsOs os_;
  Files files_;
  TextFile dat_, arc_;
  std::string text_;
};

}  // namespace

namespace {
// The questions' hashes go to the filter a batch at a time: each look-up
// is likely a miss in a large filter, and those of a batch overlap.
class BatchedNotes {
 public:
  explicit BatchedNotes(CopyFinder& finder) : finder_(finder) {}
  void Note(uint64_t hash) {
    batch_[held_++] = hash;
    if (held_ == kBatch) Flush();
  }
  void Flush() {
    for (size_t i = 0; i < held_; ++i) finder_.Note(batch_[i]);
    held_ = 0;
  }

 private:
  static constexpr size_t kBatch = 32;
  CopyFinder& finder_;
  uint64_t batch_[kBatch];
  size_t held_ = 0;
};
}  // namespace

void ForEachArchiveQuestion(Files& files,
                            const std::function<void(std::string_view, uint64_t)>& each) {
  if (!files.ResolveTarget(kArchiveFile).exists) return;
  TextFile f = files.OpenTextFile(kArchiveFile, FileMode::kInput);
  std::string line;
  while (!files.EndOfFile(f)) {
    const uint64_t at = static_cast<uint64_t>(files.InputPosition(f));
    uint64_t length = 0;
    line = files.ReadTextLine(f, kArchiveLineKept, &length);
    std::string_view question;
    if (ArchiveLineQuestion(line, &question)) each(question, at);
  }
  files.CloseAllFiles();
}

namespace {

// The questions of a piece that may be later copies, as the piece's second
// reading finds them on its thread, for the rewrite to take in turn.
struct Candidates {
  struct One {
    off_t begin = 0, end = 0;
    uint64_t hash = 0;
    bool copy = false;                 // it matched the first question of its hash, already known
    size_t key_end = 0, list_end = 0;  // where its CopyKey and its list line end in `text`
  };
  std::vector<One> found;
  std::string text;
  std::string bytes;  // the piece's, when they were read here for the rewrite
  std::string_view Key(size_t i) const {
    const size_t from = i == 0 ? 0 : found[i - 1].list_end;
    return std::string_view(text).substr(from, found[i].key_end - from);
  }
  std::string_view List(size_t i) const {
    return std::string_view(text).substr(found[i].key_end, found[i].list_end - found[i].key_end);
  }
};

// The second reading of one piece: its candidates, numbered as in the whole
// database. Where the first question of a candidate's hash is known (the
// rewrite has passed it), the two are compared here, on the piece's thread.
// With `bytes` (room used again), the piece's bytes too.
Candidates PieceCandidates(const DatabaseCuts& cuts, const DatabasePiece& piece,
                           const CopyFinder& finder, bool archive, int set_size,
                           std::string* bytes) {
  Candidates c;
  if (bytes) {
    ReadPieceBytes(cuts, piece, *bytes);
    c.bytes = std::move(*bytes);
  }
  std::optional<EarlierQuestions> earlier;
  RecordLine copy;
  auto add = [&](uint64_t hash) {
    copy.index += piece.record;
    Candidates::One one{copy.begin, copy.end, hash};
    const size_t from = c.text.size();
    c.text += CopyKey(copy.field[0]);
    one.key_end = c.text.size();
    const uint64_t first = finder.FirstKnown(hash);
    if (first != CopyFinder::kNone) {
      if (!earlier) earlier.emplace(archive);
      one.copy = earlier->KeyAt(first) == std::string_view(c.text).substr(from);
    }
    AppendListLine(c.text, copy, set_size);
    c.text.pop_back();  // its line end
    one.list_end = c.text.size();
    c.found.push_back(one);
  };
  PieceScan p = ScanPiece(
      cuts.starts, piece.cut, {},
      [&](const RecordLine& l) {
        if (l.verdict != LineVerdict::kRecord) return;
        const uint64_t hash = CopyKeyHash(l.field[0]);
        if (!finder.Candidate(hash)) return;
        copy = l;
        add(hash);
      },
      [&](const RunRecord& rec) {
        const uint64_t hash = CopyKeyHash(rec.field[0]);
        if (!finder.Candidate(hash)) return;
        ToRecordLine(rec, copy);
        add(hash);
      });
  if (p.error != 0) throw RunError(p.error);
  // The folder is locked, so only a hand at the file changes it meanwhile.
  if (p.to != piece.to || p.scan.records != piece.records || p.scan.refused > 0)
    throw DbRefusal{ChangedMeanwhile()};
  return c;
}

}  // namespace

int DedupeRecords(DbRun& r, bool archive) {
  ChangeHold hold(r);
  Files& files = r.p.files;
  const int set_size = SetSizeOrNone(r);
  // The first reading: the line rule, and every question through the filter
  // (the archive's first: a record that it holds is a later copy).
  const Files::Target version = files.ResolveTarget(kDatabaseFile);
  if (!version.exists) throw DbFileError{kDatabaseFile, kFileNotFound};
  uint64_t expected = static_cast<uint64_t>(version.st.st_size) / 32;
  if (archive) {
    Files::Target arc = files.ResolveTarget(kArchiveFile);
    if (arc.exists) expected += static_cast<uint64_t>(arc.st.st_size) / 32;
  }
  CopyFinder finder(expected, r.copy_sizing);
  BatchedNotes notes(finder);
  if (archive)
    ForEachArchiveQuestion(files,
                           [&](std::string_view q, uint64_t) { notes.Note(CopyKeyHash(q)); });
  // A large database is read in pieces at once, each piece noting its
  // questions itself.
  const DatabaseCuts cuts = CutDatabase(files, r.pieces, static_cast<uint64_t>(version.st.st_size));
  std::vector<DatabasePiece> pieces;
  DatabaseScan scan;
  if (cuts.pieces()) {
    notes.Flush();
    scan = ScanDatabasePieces(
        cuts,
        [&](size_t i) {
          CopyFinder::Notes piece(finder);
          PieceScan p = ScanPiece(
              cuts.starts, i, {},
              [&](const RecordLine& l) {
                if (l.verdict == LineVerdict::kRecord) piece.Note(CopyKeyHash(l.field[0]));
              },
              [&](const RunRecord& rec) { piece.Note(CopyKeyHash(rec.field[0])); });
          piece.Done();
          return p;
        },
        &pieces);
  } else {
    scan = ScanDatabase(
        files, {},
        [&](const RecordLine& l) {
          if (l.verdict == LineVerdict::kRecord) notes.Note(CopyKeyHash(l.field[0]));
        },
        [&](const RunRecord& rec) { notes.Note(CopyKeyHash(rec.field[0])); });
    notes.Flush();
  }
  RefuseIfDamaged(scan);
  const std::string none = std::string("no question stands twice in ") + kDatabaseFile +
                           (archive ? std::string(" or in it and ") + kArchiveFile : "") +
                           ": nothing to do";
  if (!finder.Prepare()) throw DbRefusal{none};

  // The second: each candidate compared with the first one of its hash.
  std::optional<EarlierQuestions> earlier;  // closed before the renames (Windows keeps open files)
  earlier.emplace(archive);
  // `key` gives the question's CopyKey, needed only where an earlier one
  // has its hash.
  auto is_copy_of = [&](uint64_t hash, uint64_t at, const std::function<std::string()>& key) {
    const std::vector<uint64_t>& before = finder.Earlier(hash, at);
    if (before.empty()) return false;
    const std::string k = key();
    for (uint64_t e : before)
      if (earlier->KeyAt(e) == k) return true;
    finder.Distinct(hash, at);
    return false;
  };
  auto is_copy = [&](std::string_view text, uint64_t at) {
    return is_copy_of(CopyKeyHash(text), at, [&] { return CopyKey(text); });
  };
  if (archive)
    ForEachArchiveQuestion(files, [&](std::string_view q, uint64_t at) {
      is_copy(q, at | EarlierQuestions::kInArchive);
    });
  uint64_t removed = 0;
  auto commit = [&](DatabaseRewrite& rw) {
    if (removed == 0) throw DbRefusal{none};
    earlier.reset();
    rw.Commit();
  };
  if (cuts.pieces()) {
    // The pieces read again on threads ahead of the rewrite, which takes
    // their candidates in order and copies the rest; fewer threads than the
    // first reading, the rewrite's copying being the longer part, and a
    // piece ahead for each where the pieces' bytes are held (two where only
    // their candidates are).
    DatabaseRewrite rw(files, Grown::kDeleted);
    RefuseIfChanged(version, rw);
    // While the finder's tables are small, the pieces' bytes are read on
    // the threads too (held ahead), and the rewrite only writes them.
    const bool bytes = finder.candidates() <= r.pieces.held_while;
    const unsigned readers = std::max(1u, cuts.threads * 3 / 4);
    std::mutex room_lock;
    std::vector<std::string> room;  // of the bytes given, for the next pieces
    InOrder<Candidates>(
        pieces.size(), readers, bytes ? readers : size_t{2} * readers,
        [&](size_t k) {
          std::string b;
          if (bytes) {
            std::lock_guard<std::mutex> hold(room_lock);
            if (!room.empty()) {
              b = std::move(room.back());
              room.pop_back();
            }
          }
          return PieceCandidates(cuts, pieces[k], finder, archive, set_size, bytes ? &b : nullptr);
        },
        [&](size_t k, Candidates& c) {
          const off_t from = static_cast<off_t>(cuts.starts[pieces[k].cut]);
          rw.Give(from, c.bytes);
          for (size_t i = 0; i < c.found.size(); ++i) {
            const Candidates::One& one = c.found[i];
            if (!one.copy && !is_copy_of(one.hash, static_cast<uint64_t>(one.begin),
                                         [&] { return std::string(c.Key(i)); }))
              continue;
            rw.Keep(one.begin);
            rw.TakeOut(one.end);
            ++removed;
            r.out << c.List(i) << '\n';
          }
          rw.Keep(from + static_cast<off_t>(c.bytes.size()));
          rw.Give(0, {});
          std::lock_guard<std::mutex> hold(room_lock);
          room.push_back(std::move(c.bytes));
          return true;
        });
    commit(rw);
  } else {
    Rewriting w(r, version, Grown::kDeleted);
    auto remove = [&](const RecordLine& l) {
      w.rw.Keep(l.begin);
      w.rw.TakeOut(l.end);
      ++removed;
      r.out << ListLine(l, set_size) << '\n';
    };
    RecordLine copy;
    auto each_run = [&](const RunRecord& rec) {
      if (!is_copy(rec.field[0], static_cast<uint64_t>(rec.begin))) return;
      ToRecordLine(rec, copy);
      remove(copy);
    };
    while (w.Next(each_run)) {
      if (w.l.verdict == LineVerdict::kRecord &&
          is_copy(w.l.field[0], static_cast<uint64_t>(w.l.begin)))
        remove(w.l);
    }
    w.Check(scan.records);
    commit(w.rw);
  }
  Say(r.err, "quorkeep-db: " + Plural(removed, "later copy", "later copies") + " removed; " +
                 (removed == 1 ? "its line is" : "their lines are") + " at the end of " +
                 kDeletedFile);
  return kDbDone;
}

int RepairDatabase(DbRun& r) {
  ChangeHold hold(r);
  // The lines that hold no whole record, and the records that a rewrite
  // could not write so that they read back: the rotation stops at both.
  auto moved = [](const RecordLine& l) {
    return l.verdict != LineVerdict::kRecord || !RewriteFault(l).empty();
  };
  uint64_t to_move = 0;
  const Files::Target version = r.p.files.ResolveTarget(kDatabaseFile);
  DatabaseScan scan =
      ScanDatabase(r.p.files, {}, [&](const RecordLine& l) { to_move += moved(l) ? 1 : 0; });
  if (to_move == 0)
    throw DbRefusal{std::string("every line of ") + kDatabaseFile +
                    " holds one whole record: nothing to repair"};
  // Reading them again gives the same lines.
  Rewriting w(r, version, Grown::kRefused);
  uint64_t records_left = 0;
  while (w.NextLine()) {
    if (!moved(w.l)) {
      ++records_left;
      continue;
    }
    w.rw.Keep(w.l.begin);
    w.rw.TakeOut(w.l.end);
    RecordLine& l = w.l;
    if (l.verdict == LineVerdict::kRecord) l.what = RewriteFault(l);
    Say(r.out, LineReport(l));
  }
  w.Check(scan.records);
  w.rw.Commit();
  Say(r.err, "quorkeep-db: " + Plural(to_move, "line", "lines") + " moved to the end of " +
                 kRefusedFile + "; " + Plural(records_left, "record stays", "records stay") +
                 " in " + kDatabaseFile);
  return kDbDone;
}

int InitFolder(DbRun& r) {
  ChangeHold hold(r);
  Files& files = r.p.files;
  int created = 0;
  for (const char* name : {kQuestionSetFile, kDatabaseFile}) {
    if (files.ResolveTarget(name).exists) continue;
    // Appending creates a file that is not there and changes none that is.
    files.OpenTextFile(name, FileMode::kAppend);
    files.CloseAllFiles();
    files.SyncFolderOf(files.ResolveName(name));
    ++created;
    Say(r.out, std::string("created ") + name + ", empty");
  }
  if (created == 0)
    throw DbRefusal{std::string(kQuestionSetFile) + " and " + kDatabaseFile +
                    " are there: nothing to do"};
  return kDbDone;
}

}  // namespace qk
