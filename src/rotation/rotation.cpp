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

// Shows one step's announcement on the message rows.
void Announce(Rotation& r, RotationStage stage, const char* line) {
  r.p.run.rotation = stage;
  ClearMessageRows(r.p);
  r.con.MoveCursor(kMessageRow, 1);
  if (line != nullptr) r.con.PrintLine(line);
}

// The answers of the old set, and the lines the archive gains. The new
// answer file is written as the old set is read: its records in order,
// then the old file's bytes after them, so that neither file is held whole.
void StageAnswersAndArchive(Rotation& r) {
  Files& files = r.files;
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
// read here to find that and to raise what reading them raises; the set
// file copies them from the database next, so that none is held whole.
off_t FindSetEnd(Rotation& r) {
  Files& files = r.files;
  TextFile in = files.OpenTextFile(r.dat.path, FileMode::kInput);
  for (int i = 1; i <= r.set_size; ++i) {
    files.SkipBlankLines(in);
    files.SkipField(in);
    files.SkipField(in);
    files.ReadIntegerField(in);
  }
  off_t after_set = files.InputPosition(in);
  files.CloseAllFiles();
  return after_set;
}

// The new question set file.
void StageNewSet(Rotation& r) {
  Files& files = r.files;
  TextFile que = r.tx.Stage(Replaced::kQuestionSet, r.old_set);
  TextFile in = files.OpenTextFile(r.dat.path, FileMode::kInput);
  for (int i = 1; i <= r.set_size; ++i) {
    files.SkipBlankLines(in);
    WriteQuestionSetLine(files, in, que);
  }
  files.CloseAllFiles();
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
long long StageRestOfDatabase(Rotation& r, off_t after_set) {
  Files& files = r.files;
  long long records_left = 0;
  TextFile in = files.OpenTextFile(r.dat.path, FileMode::kInput);
  TextFile rest = r.tx.Stage(Replaced::kDatabase, r.dat);
  files.ReserveRoom(rest, r.dat.st.st_size - after_set);
  files.SkipInputTo(in, after_set);
  std::string_view plain[3];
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

// Everything the rotation writes is staged under scratch names, then put in
// place by the transaction. Returns the records left in the database.
long long StageAndCommit(Rotation& r) {
  ReportPlace place(place::kRotateCheck);
  Announce(r, RotationStage::kOldSet, "Creating file containing answers to last set of questions");
  r.con.PrintLine("Appending old questions to QUORQUE.OLD, for your use only");
  ResolveFiles(r);
  StageAnswersAndArchive(r);

  place.Mark(place::kRotateSet);
  r.p.run.rotation = RotationStage::kNewSet;
  RefuseSharedFiles({&r.dat, &r.sco}, {&r.dat, &r.sco});
  r.files.CheckWritable(r.old_set);
  r.files.CheckWritable(r.dat);
  r.files.CheckWritable(r.sco);
  Announce(r, RotationStage::kNewSet, nullptr);
  r.con.PrintText("Extracting");
  r.con.PrintNumber(r.set_value, false);
  r.con.PrintLine("questions from database");
  const off_t after_set = FindSetEnd(r);

  Announce(r, RotationStage::kSetFile, "Creating QUORIX.QUE file with new questions");
  StageNewSet(r);
  Announce(r, RotationStage::kRewrite, "Rewriting question database, less questions extracted");
  const long long records_left = StageRestOfDatabase(r, after_set);
  r.p.run.rotation = RotationStage::kScoreReset;
  StageScoreSlots(r);
  StageStepBack(r.files, r.tx, r.old_set, r.sco, r.ans);

  // Every staged file is on disk; they are put in place, in quick
  // succession.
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
