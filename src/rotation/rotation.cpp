#include "rotation/rotation.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/files.h"
#include "program/config_file.h"
#include "program/data_files.h"
#include "program/error_trap.h"
#include "program/folder_lock.h"
#include "program/folder_transaction.h"
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "program/run_log.h"
#include "rotation/round_files.h"
#include "rotation/step_back.h"
#include "store/question_record.h"
#include "store/record_lines.h"

namespace qk {

namespace {
// How long the refusal of a set size stands.
constexpr int kSetSizeRefusedPause = 5;

// Two names of the rotation that stand for one file (a link from one to the
// other) would have one replace the other.
void RefuseSharedFiles(std::initializer_list<const Files::Target*> these,
                       std::initializer_list<const Files::Target*> all) {
  for (const Files::Target* a : these)
    for (const Files::Target* b : all)
      if (a != b && a->exists && b->exists && a->st.st_dev == b->st.st_dev &&
          a->st.st_ino == b->st.st_ino)
        throw RunError(kPathFileAccessError);
}

// One record of the answer file, as PutRecord lays it out.
std::string AnswerRecord(const std::string& answer) {
  std::string rec = answer.substr(0, static_cast<size_t>(kAnswerRecordLength));
  rec.resize(static_cast<size_t>(kAnswerRecordLength), ' ');
  return rec;
}

// The files a rotation reads and writes, and the transaction that puts what
// it writes in place.
struct Rotation {
  Program& p;
  Console& con;
  Files& files;
  FolderTransaction& tx;
  int set_size;
  double set_value;
  int slots;
  Files::Target ans, old_set, arc, dat, sco;
};

// Bytes of each field kept for the words of a refusal.
constexpr size_t kWordsKeep = 64;

// A line that holds no whole record, or a record that would not read back
// once written: the rotation stops with the line named in the log, before
// anything is put in place. Error 62, as the readers give when a record's
// fields run out (6 for points the number reader cannot hold).
[[noreturn]] void RefuseLine(Rotation& r, const char* file, uint64_t line, const std::string& what,
                             int number = kInputPastEnd) {
  r.p.run.refused_line = std::string(file) + " line " + std::to_string(line) + ": " + what;
  throw RunError(number);
}

[[noreturn]] void RefuseLine(Rotation& r, const char* file, const RecordLine& l,
                             const std::string& what) {
  RefuseLine(r, file, l.line, what,
             l.fault == LineFault::kPointsOverflow ? kOverflow : kInputPastEnd);
}

// The line of the file at `path` that the byte at `at` stands on.
uint64_t LineOf(Files& files, const std::string& path, off_t at) {
  TextFile f = files.OpenTextFile(path, FileMode::kInput);
  uint64_t line = 1, length = 0;
  while (!files.EndOfFile(f)) {
    files.ReadTextLine(f, 0, &length);
    if (files.InputPosition(f) > at) break;
    ++line;
  }
  files.CloseFiles({f});
  return line;
}

// Every record of the old set is one line, before anything is written.
void CheckOldSetLines(Rotation& r) {
  Files& files = r.files;
  TextFile in = files.OpenTextFile(r.old_set.path, FileMode::kInput);
  RecordLineOptions options;
  options.keep = kWordsKeep;
  options.number_points = 0;  // the old set's points are read as text
  RecordLineReader reader(files, in, options);
  RecordLine l;
  while (reader.Next(l))
    if (l.verdict != LineVerdict::kRecord) RefuseLine(r, kQuestionSetFile, l, l.what);
  files.CloseFiles({in});
}

// The step under way, for the log's words; the files it stages are tagged
// with it.
void EnterStage(Rotation& r, RotationStage stage) {
  r.p.run.rotation = stage;
  r.files.TagHeldFiles(static_cast<int>(stage));
}

// Flushes the files staged so far. One that does not reach the disk stops
// the rotation in the words of the step that wrote it.
void FlushStaged(Rotation& r) {
  try {
    r.files.FlushHeldFiles();
  } catch (const RunError&) {
    r.p.run.rotation = static_cast<RotationStage>(r.files.FailedHeldTag());
    throw;
  }
}

// Shows one step's announcement on the message rows.
void Announce(Rotation& r, RotationStage stage, const char* line) {
  EnterStage(r, stage);
  ClearMessageRows(r.p);
  r.con.MoveCursor(kMessageRow, 1);
  if (line != nullptr) r.con.PrintLine(line);
}

// The answers of the old set, and the lines the archive gains. The new
// answer file is written as the old set is read: its records in order,
// then the old file's bytes after them, so that neither file is held whole.
void StageAnswersAndArchive(Rotation& r) {
  Files& files = r.files;
  CheckOldSetLines(r);
  TextFile in = files.OpenTextFile(r.old_set.path, FileMode::kInput);
  TextFile gained = r.tx.StageArchiveLines(r.arc);
  TextFile answers = r.tx.Stage(Replaced::kAnswers, r.ans);
  // Each old record goes on to the archive's new lines as it is read, so
  // that a record of any length is never held whole; its answer's first
  // bytes are all the answer file keeps.
  int records = 0;
  for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
    WriteArchiveLine(files, in, gained, [&](const std::string& answer_head) {
      ++records;
      files.WriteText(answers, AnswerRecord(answer_head));
    });
  }
  files.CloseFiles({in});
  r.tx.EndArchiveLines(gained, records > 0);
  if (r.ans.exists) {  // its records after the old set's stay as they were
    TextFile old = files.OpenTextFile(r.ans.path, FileMode::kInput);
    files.AppendRawFrom(old, static_cast<off_t>(records) * kAnswerRecordLength, answers);
  }
  files.CloseAllFiles();
}

// Where the first set-size records of the database end. The records are
// read here, each one a line and written again in the set's form as it
// reads, to find that and to raise what reading them raises; the set file
// copies them from the database next, so that none is held whole. The
// database stays open for the set and the rest: its first bytes are read
// from disk once.
off_t FindSetEnd(Rotation& r, TextFile in) {
  Files& files = r.files;
  RecordLineOptions options;
  options.keep = kWordsKeep;
  options.number_points = static_cast<uint64_t>(r.set_size);
  RecordLineReader reader(files, in, options);
  RecordLine l;
  off_t after_set = 0;
  for (int i = 1; i <= r.set_size; ++i) {
    if (!reader.Next(l)) throw RunError(kInputPastEnd);  // fewer records than the set size
    if (l.verdict != LineVerdict::kRecord) RefuseLine(r, kDatabaseFile, l, l.what);
    if (!l.texts_fault.empty()) RefuseLine(r, kDatabaseFile, l, l.texts_fault);
    after_set = l.end;
  }
  return after_set;
}

// A record of the rest that is in no plain form, judged before it is
// copied: one whole line (or an unfinished last record, carried over as it
// stands), whose fields read back once written. Leaves `in` where it was.
void JudgeRestRecord(Rotation& r, TextFile in, RecordLineReader& judge) {
  Files& files = r.files;
  const off_t start = files.InputPosition(in);
  judge.StartAt(start, 0);
  RecordLine l;
  if (judge.Next(l) && l.verdict != LineVerdict::kUnfinished) {
    const std::string& what = l.verdict == LineVerdict::kRefused ? l.what
                              : l.texts_fault.empty()            ? l.points_fault
                                                                 : l.texts_fault;
    if (!what.empty()) {
      l.line = LineOf(files, r.dat.path, start);
      RefuseLine(r, kDatabaseFile, l, what);
    }
  }
  files.SkipInputTo(in, start);
}

// The new question set file.
void StageNewSet(Rotation& r, TextFile in) {
  Files& files = r.files;
  TextFile que = r.tx.Stage(Replaced::kQuestionSet, r.old_set);
  files.SkipInputTo(in, 0);
  for (int i = 1; i <= r.set_size; ++i) {
    files.SkipBlankLines(in);
    WriteQuestionSetLine(files, in, que);
  }
  files.CloseFiles({que});
}

// Copies one record that is not in a plain form field by field straight on
// to the new file, so that a record of any length is never held whole.
// Returns the bytes kept as they stand when the data ends inside it (rather
// than the rotation stopping), else 0.
off_t CopyRecordByFields(Files& files, TextFile in, TextFile rest) {
  const off_t start = files.InputPosition(in);
  files.WriteText(rest, "\"");
  files.CopyField(in, rest);
  try {
    files.WriteText(rest, "\",\"");
    files.CopyField(in, rest);
    files.WriteText(rest, "\",");
    files.CopyField(in, rest);
  } catch (const RunError& e) {
    if (e.number != kInputPastEnd) throw;
    return files.CopyRawFrom(in, start, rest);
  }
  files.WriteLine(rest, "");
  return 0;
}

// Says how many bytes at the end of the database were kept as they stood.
void ReportKeptBytes(Rotation& r, off_t kept, off_t unfinished) {
  if (kept <= 0 && unfinished <= 0) return;
  r.con.MoveCursor(kSecondMessageRow, 1);
  r.con.PrintText("Kept");
  r.con.PrintNumber(static_cast<long long>(kept + unfinished), false);
  r.con.PrintLine(kept > 0 ? "Bytes From End-of-File Mark (Ctrl+Z) On, at End of QUORIX.DAT"
                           : "Bytes of an Unfinished Record, at End of QUORIX.DAT");
  r.con.Pause(kNoticePause);
}

// The rest of the database, from right after the records the set took
// (whatever their lines look like, so no record is skipped or split).
// Returns the records it holds.
long long StageRestOfDatabase(Rotation& r, TextFile in, off_t after_set) {
  Files& files = r.files;
  long long records_left = 0;
  TextFile rest = r.tx.Stage(Replaced::kDatabase, r.dat);
  files.ReserveRoom(rest, r.dat.st.st_size - after_set);
  files.SkipInputTo(in, after_set);
  std::string_view plain[3];
  RecordLineOptions options;
  options.keep = kWordsKeep;
  options.number_points = 0;  // the rest's points are read as text
  RecordLineReader judge(files, in, options);
  off_t unfinished = 0;  // bytes of a last record that the data ends inside
  for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
    // Lines already in the written form go over as they stand, a run at a
    // time; the others are read and written again.
    size_t run_records = 0;
    std::string_view run = files.ReadWrittenRecords(in, &run_records);
    if (!run.empty()) {
      files.WriteRun(rest, run);
      records_left += static_cast<long long>(run_records);
      continue;
    }
    ++records_left;
    if (files.ReadPlainRecord(in, plain)) {  // most lines: no copies
      WriteRecordLine(files, rest, plain[0], plain[1], plain[2], true);
      continue;
    }
    JudgeRestRecord(r, in, judge);
    unfinished = CopyRecordByFields(files, in, rest);
    if (unfinished > 0) break;
  }
  // What follows a stray end-of-data byte is no record any reader sees,
  // but it is the sysop's: it stays, byte for byte, after the records. An
  // editor's end (the byte and padding only) is no part of the data.
  off_t kept =
      unfinished > 0 || files.EndOfDataIsPadding(in) ? 0 : files.CopyAfterEndOfData(in, rest);
  files.CloseAllFiles();
  ReportKeptBytes(r, kept, unfinished);
  return records_left;
}

// Fresh player slots.
void StageScoreSlots(Rotation& r) {
  TextFile out = r.tx.Stage(Replaced::kScore, r.sco);
  for (int slot = 1; slot <= r.slots; ++slot) WriteFreshPlayerSlot(r.files, out, r.set_size);
  r.files.CloseAllFiles();
}

// Resolves the rotation's files and refuses, before anything is written,
// what would make one replace another or what cannot be written.
void ResolveFiles(Rotation& r) {
  Files& files = r.files;
  r.ans = files.ResolveTarget(kAnswerFile);
  r.old_set = files.ResolveTarget(kQuestionSetFile);
  r.arc = files.ResolveTarget(kArchiveFile);
  {
    ReportPlace later(place::kRotateSet);
    r.dat = files.ResolveTarget(kDatabaseFile);
    r.sco = files.ResolveTarget(kScoreFile);
  }
  RefuseSharedFiles({&r.ans, &r.old_set, &r.arc}, {&r.ans, &r.old_set, &r.arc, &r.dat, &r.sco});
  files.CheckWritable(r.ans);
  files.CheckWritable(r.arc);
}

// Stages everything the rotation writes under scratch names. Returns the
// records left in the database.
long long StageFiles(Rotation& r) {
  ReportPlace place(place::kRotateCheck);
  Announce(r, RotationStage::kOldSet, "Creating file containing answers to last set of questions");
  r.con.PrintLine("Appending old questions to QUORQUE.OLD, for your use only");
  ResolveFiles(r);
  StageAnswersAndArchive(r);

  place.Mark(place::kRotateSet);
  EnterStage(r, RotationStage::kNewSet);
  RefuseSharedFiles({&r.dat, &r.sco}, {&r.dat, &r.sco});
  r.files.CheckWritable(r.old_set);
  r.files.CheckWritable(r.dat);
  r.files.CheckWritable(r.sco);
  Announce(r, RotationStage::kNewSet, nullptr);
  r.con.PrintText("Extracting");
  r.con.PrintNumber(r.set_value, false);
  r.con.PrintLine("questions from database");
  TextFile dat = r.files.OpenTextFile(r.dat.path, FileMode::kInput);
  const off_t after_set = FindSetEnd(r, dat);

  Announce(r, RotationStage::kSetFile, "Creating QUORIX.QUE file with new questions");
  StageNewSet(r, dat);
  Announce(r, RotationStage::kRewrite, "Rewriting question database, less questions extracted");
  const long long records_left = StageRestOfDatabase(r, dat, after_set);
  EnterStage(r, RotationStage::kScoreReset);
  StageScoreSlots(r);
  StageStepBack(r.files, r.tx, r.old_set, r.sco, r.ans);
  return records_left;
}

// Everything the rotation writes is staged under scratch names, then put in
// place by the transaction. Returns the records left in the database.
long long StageAndCommit(Rotation& r) {
  long long records_left = 0;
  try {
    records_left = StageFiles(r);
  } catch (const RunError&) {
    // A file that did not reach the disk came before a later step's error:
    // it is the one reported.
    FlushStaged(r);
    throw;
  }
  // Every staged file on disk, then put in place, in quick succession.
  FlushStaged(r);
  ReportPlace place(place::kRotateSet);
  r.tx.PrepareCommit();
  r.p.run.rotation = RotationStage::kIntent;
  r.tx.Commit([&] { r.p.run.rotation = RotationStage::kCommit; });
  return records_left;
}

// Event mode: ends the program unless enough players have completed the set.
void CheckEnoughPlayers(Program& p, int slots, double set_value, double min_finishers) {
  Files& files = p.files;
  files.ResolveTarget(kScoreFile);  // a FIFO or a device is refused, never opened
  TextFile sco = files.OpenTextFile(kScoreFile, FileMode::kInput);
  int finished = 0;
  for (int slot = 1; slot <= slots; ++slot) {
    if (ReadPlayerSlot(files, sco) == set_value) ++finished;
  }
  files.CloseAllFiles();
  if (!(finished >= min_finishers)) {
    NoteTooFewPlayers(p, finished, min_finishers);
    p.con.PrintLine("Not Enough Players Have Completed Questions!!");
    p.con.Pause(kNoticePause);
    EndProgram(p);
  }
}

}  // namespace

void RotateQuestionSet(Program& p) {
  Console& con = p.con;
  Files& files = p.files;
  const Configuration& cfg = p.config;
  ReportPlace place(place::kRotateCheck);
  const double set_value = cfg.set_value;
  const double min_finishers = ReadConfigNumber(cfg.lines, kMinFinishersLine).value;
  const int set_size = cfg.set_size;

  // A set size the extracted set or the slot lines cannot hold changes
  // nothing.
  if (set_size < 0 || set_size > kSetCapacity) {
    ClearMessageRows(p);
    con.MoveCursor(kMessageRow, 1);
    con.PrintLine("ERROR: Configuration Line " + std::to_string(kSetSizeLine) +
                  " (Questions per Set) Must Be 0 to 100!");
    con.PrintLine("Question Set NOT Changed.");
    NoteSetSizeRefused(p);
    con.Pause(kSetSizeRefusedPause);
    return;
  }

  p.run.rotation = RotationStage::kWaiting;
  FolderHold hold(p);

  // The slot count is checked before anything is written: in event mode by
  // the count of finished slots, at the menu where the reset would use it.
  int slots;
  if (cfg.event_mode) {
    p.run.rotation = RotationStage::kPlayerCheck;
    slots = ReadConfigNumber(cfg.lines, kSlotCountLine).Count();
  } else {
    p.run.rotation = RotationStage::kScoreReset;
    ReportPlace reset(place::kRotateSet);
    slots = ReadConfigNumber(cfg.lines, kSlotCountLine).Count();
  }

  // In event mode, enough players must have completed the set.
  if (cfg.event_mode) CheckEnoughPlayers(p, slots, set_value, min_finishers);

  // Everything is staged first; a failure before the first rename removes
  // what was staged and leaves every file as it was. After it, the intent
  // file stays for the next run to complete the rotation.
  long long records_left = 0;
  {
    FolderTransaction tx(files);
    Rotation r{p, con, files, tx, set_size, set_value, slots, {}, {}, {}, {}, {}};
    records_left = StageAndCommit(r);
  }

  // Back to the menu, or to start-up, which ends the program.
  place.Mark(place::kRotateEnd);
  NoteRotationDone(p, records_left);
  CheckStopRequest();  // a stop that waited for the renames
}

}  // namespace qk
