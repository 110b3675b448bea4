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
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "program/run_log.h"
#include "rotation/commit.h"
#include "rotation/round_files.h"
#include "store/question_record.h"

namespace qk {

namespace {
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

// Record n of the answer file, as PutRecord lays it out, into its bytes.
void PutAnswer(std::string& answers, int n, const std::string& answer) {
  size_t l = static_cast<size_t>(kAnswerRecordLength);
  size_t at = static_cast<size_t>(n - 1) * l;
  std::string rec = answer.substr(0, l);
  rec.resize(l, ' ');
  if (answers.size() < at + l) answers.resize(at + l, ' ');
  answers.replace(at, l, rec);
}

// Everything the rotation writes is staged under scratch names; the plan
// says what goes where.
long long StageAndCommit(Program& p, int set_size, double set_value, int slots,
                         std::vector<std::string>& scratch, bool& renaming) {
  Console& con = p.con;
  Files& files = p.files;
  ReportPlace place(place::kRotateCheck);

  // The announcement.
  p.run.rotation = RotationStage::kOldSet;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Creating file containing answers to last set of questions");
  con.PrintLine("Appending old questions to QUORQUE.OLD, for your use only");

  const Files::Target ans = files.ResolveTarget(kAnswerFile);
  const Files::Target old_set = files.ResolveTarget(kQuestionSetFile);
  const Files::Target arc = files.ResolveTarget(kArchiveFile);
  Files::Target dat, sco;
  {
    ReportPlace later(place::kRotateSet);
    dat = files.ResolveTarget(kDatabaseFile);
    sco = files.ResolveTarget(kScoreFile);
  }
  RefuseSharedFiles({&ans, &old_set, &arc}, {&ans, &old_set, &arc, &dat, &sco});
  files.CheckWritable(ans);
  files.CheckWritable(arc);
  RotationPlan plan;

  // The answers of the old set and the lines the archive gains.
  {
    std::string answers = ans.exists ? files.ReadBytes(ans.path) : std::string();
    TextFile in = files.OpenTextFile(old_set.path, FileMode::kInput);
    plan.archive = arc.path;
    plan.archive_staged = Beside(arc.path, kArchiveScratch);
    scratch.push_back(plan.archive_staged);
    TextFile gained = files.CreateScratch(plan.archive_staged, nullptr);
    // Each old record goes on to the archive's new lines as it is read, so
    // that a record of any length is never held whole; its answer's first
    // bytes are all the answer file keeps.
    int record = 0;
    for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
      WriteArchiveLine(files, in, gained, [&](const std::string& answer_head) {
        PutAnswer(answers, ++record, answer_head);
      });
    }
    std::string staged = Beside(ans.path, kAnswerScratch);
    scratch.push_back(staged);
    TextFile out = files.CreateScratch(staged, &ans);
    files.WriteText(out, answers);
    files.CloseAllFiles();
    plan.renames.emplace_back(staged, ans.path);
    // Appending changes the archive only from its first end-of-data byte or
    // its last bytes on, so those and the size give it back as it stood.
    if (arc.exists)
      plan.archive_tail = files.ReadChangeableEnd(arc.path, kEndOfDataWindow, &plan.archive_size);
  }

  // The new set, the first set-size records of the database.
  place.Mark(place::kRotateSet);
  p.run.rotation = RotationStage::kNewSet;
  RefuseSharedFiles({&dat, &sco}, {&dat, &sco});
  files.CheckWritable(old_set);
  files.CheckWritable(dat);
  files.CheckWritable(sco);
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintText("Extracting");
  con.PrintNumber(set_value, false);
  con.PrintLine("questions from database");
  // The records are read here to find where they end and to raise what
  // reading them raises; the set file copies them from the database next,
  // so that none is held whole.
  off_t after_set = 0;  // where the records the set took end
  {
    TextFile in = files.OpenTextFile(dat.path, FileMode::kInput);
    for (int i = 1; i <= set_size; ++i) {
      files.SkipBlankLines(in);
      files.SkipField(in);
      files.SkipField(in);
      files.ReadIntegerField(in);
    }
    after_set = files.InputPosition(in);
    files.CloseAllFiles();
  }

  // The new question set file.
  p.run.rotation = RotationStage::kSetFile;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Creating QUORIX.QUE file with new questions");
  {
    std::string staged = Beside(old_set.path, kSetScratch);
    scratch.push_back(staged);
    TextFile que = files.CreateScratch(staged, &old_set);
    TextFile in = files.OpenTextFile(dat.path, FileMode::kInput);
    for (int i = 1; i <= set_size; ++i) {
      files.SkipBlankLines(in);
      WriteQuestionSetLine(files, in, que);
    }
    files.CloseAllFiles();
    plan.renames.emplace(plan.renames.begin(), staged, old_set.path);
  }

  // The rest of the database.
  p.run.rotation = RotationStage::kRewrite;
  long long records_left = 0;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Rewriting question database, less questions extracted");
  {
    std::string staged = Beside(dat.path, kDatabaseScratch);
    TextFile in = files.OpenTextFile(dat.path, FileMode::kInput);
    scratch.push_back(staged);
    TextFile rest = files.CreateScratch(staged, &dat);
    files.ReserveRoom(rest, dat.st.st_size - after_set);
    // The rest starts right after the records the set took, whatever their
    // lines look like, so no record is skipped or split.
    files.SkipInputTo(in, after_set);
    std::string_view plain[3];
    off_t unfinished = 0;  // bytes of a last record that the data ends inside
    for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
      // Lines already in the written form go over as they stand, a run at a
      // time; the others are read field by field and written again.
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
      // Any other record goes field by field straight on to the new file,
      // so that a record of any length is never held whole.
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
        // The data ends inside this record: its bytes stay as they are,
        // rather than the rotation stopping.
        unfinished = files.CopyRawFrom(in, start, rest);
        break;
      }
      files.WriteLine(rest, "");
    }
    // What follows a stray end-of-data byte is no record any reader sees,
    // but it is the sysop's: it stays, byte for byte, after the records. An
    // editor's end (the byte and padding only) is no part of the data.
    off_t kept =
        unfinished > 0 || files.EndOfDataIsPadding(in) ? 0 : files.CopyAfterEndOfData(in, rest);
    files.CloseAllFiles();
    if (kept > 0 || unfinished > 0) {
      con.MoveCursor(22, 1);
      con.PrintText("Kept");
      con.PrintNumber(static_cast<long long>(kept + unfinished), false);
      con.PrintLine(kept > 0 ? "Bytes From End-of-File Mark (Ctrl+Z) On, at End of QUORIX.DAT"
                             : "Bytes of an Unfinished Record, at End of QUORIX.DAT");
      con.Pause(3);
    }
    plan.renames.emplace(plan.renames.begin() + 1, staged, dat.path);
  }

  // Fresh player slots.
  p.run.rotation = RotationStage::kScoreReset;
  {
    std::string staged = Beside(sco.path, kScoreScratch);
    scratch.push_back(staged);
    TextFile out = files.CreateScratch(staged, &sco);
    for (int slot = 1; slot <= slots; ++slot) WriteFreshPlayerSlot(files, out, set_size);
    files.CloseAllFiles();
    plan.renames.emplace(plan.renames.begin() + 2, staged, sco.path);
  }

  // Every staged file is on disk; they are put in place, in quick
  // succession.
  scratch.push_back(files.ResolveName(kIntentName));
  p.run.rotation = RotationStage::kCommit;
  CommitRotation(files, plan, &renaming);
  return records_left;
}

}  // namespace

void RotateQuestionSet(Program& p) {
  Console& con = p.con;
  Files& files = p.files;
  const Configuration& cfg = p.config;
  ReportPlace place(place::kRotateCheck);
  const double set_value = TextToNumber(cfg.Line(kSetSizeLine));
  const double min_finishers = TextToNumber(cfg.Line(kMinFinishersLine));
  const int set_size = cfg.set_size;

  // A set size the extracted set or the slot lines cannot hold changes
  // nothing.
  if (set_size < 0 || set_size > kSetCapacity) {
    ClearMessageRows(p);
    con.MoveCursor(21, 1);
    con.PrintLine("ERROR: Configuration Line 11 (Questions per Set) Must Be 0 to 100!");
    con.PrintLine("Question Set NOT Changed.");
    NoteSetSizeRefused(p);
    con.Pause(5);
    return;
  }

  p.run.rotation = RotationStage::kWaiting;
  FolderHold hold(p);

  // The slot count is checked before anything is written: in event mode by
  // the count of finished slots, at the menu where the reset would use it.
  int slots;
  if (cfg.event_mode) {
    p.run.rotation = RotationStage::kPlayerCheck;
    slots = ConfigCount(cfg.Line(kSlotCountLine));
  } else {
    p.run.rotation = RotationStage::kScoreReset;
    ReportPlace reset(place::kRotateSet);
    slots = ConfigCount(cfg.Line(kSlotCountLine));
  }

  // In event mode, enough players must have completed the set.
  if (cfg.event_mode) {
    files.ResolveTarget(kScoreFile);  // a FIFO or a device is refused, never opened
    TextFile sco = files.OpenTextFile(kScoreFile, FileMode::kInput);
    int finished = 0;
    for (int slot = 1; slot <= slots; ++slot) {
      if (ReadPlayerSlot(files, sco) == set_value) ++finished;
    }
    files.CloseAllFiles();
    if (!(finished >= min_finishers)) {
      NoteTooFewPlayers(p, finished, min_finishers);
      con.PrintLine("Not Enough Players Have Completed Questions!!");
      con.Pause(3);
      EndProgram(p);
    }
  }

  // Everything is staged first; a failure before the first rename removes
  // what was staged and leaves every file as it was. After it, the intent
  // file stays for the next run to complete the rotation.
  std::vector<std::string> scratch;
  bool renaming = false;
  long long records_left = 0;
  try {
    records_left = StageAndCommit(p, set_size, set_value, slots, scratch, renaming);
  } catch (...) {
    files.CloseAllQuietly();
    if (!renaming)
      for (const std::string& path : scratch) files.RemoveQuietly(path);
    throw;
  }

  // Back to the menu, or to start-up, which ends the program.
  place.Mark(place::kRotateEnd);
  NoteRotationDone(p, records_left);
  CheckStopRequest();  // a stop that waited for the renames
}

}  // namespace qk
