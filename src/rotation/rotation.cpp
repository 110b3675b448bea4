#include "rotation/rotation.h"

#include <vector>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/files.h"
#include "program/config_file.h"
#include "program/error_trap.h"
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "program/run_log.h"
#include "rotation/round_files.h"
#include "store/question_record.h"

namespace qk {

namespace {
// The question set and the score file are written in full under these names
// and then put in place in one step, so that a stop in the middle never
// leaves half a file for the game door or the next rotation.
constexpr const char* kQueTemp = "QUORIX.QU$";
constexpr const char* kScoTemp = "QUORIX.SC$";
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

  // Step 1: in event mode, enough players must have completed the set.
  if (cfg.event_mode) {
    p.run.rotation = RotationStage::kPlayerCheck;
    const int slots = ConfigCount(cfg.Line(kSlotCountLine));
    TextFile sco = files.OpenTextFile("QUORIX.SCO", FileMode::kInput);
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

  // Step 2: announcement.
  p.run.rotation = RotationStage::kOldSet;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Creating file containing answers to last set of questions");
  con.PrintLine("Appending old questions to QUORQUE.OLD, for your use only");

  // Step 3: answers of the old set, and the old set into the archive.
  {
    RecordFile answers = files.OpenRecordFile("LASTANS.DAT", kAnswerRecordLength);
    TextFile old_set = files.OpenTextFile("QUORIX.QUE", FileMode::kInput);
    TextFile archive = files.OpenTextFile("QUORQUE.OLD", FileMode::kAppend);
    int record = 0;
    while (!files.EndOfFile(old_set)) {
      std::string text = files.ReadField(old_set);
      std::string answer = files.ReadField(old_set);
      std::string points = files.ReadField(old_set);
      ++record;
      files.PutRecord(answers, record, answer);
      files.WriteLine(archive, ArchiveLine(text, answer, points));
    }
    files.CloseAllFiles();
  }

  // Step 4: the new set, the first set-size records of the database.
  place.Mark(place::kRotateSet);
  p.run.rotation = RotationStage::kNewSet;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintText("Extracting");
  con.PrintNumber(set_value, false);
  con.PrintLine("questions from database");
  std::vector<QuestionRecord> set;
  set.reserve(static_cast<size_t>(set_size));
  off_t after_set = 0;  // where the records the set took end
  {
    TextFile dat = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    for (int i = 1; i <= set_size; ++i) {
      QuestionRecord r;
      r.text = files.ReadField(dat);
      r.answer = files.ReadField(dat);
      r.points = files.ReadIntegerField(dat);
      set.push_back(std::move(r));
    }
    after_set = files.InputPosition(dat);
    files.CloseAllFiles();
  }

  // Step 5: the new question set file.
  p.run.rotation = RotationStage::kSetFile;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Creating QUORIX.QUE file with new questions");
  {
    TextFile que = files.OpenTextFile(kQueTemp, FileMode::kOutput);
    for (const QuestionRecord& r : set) files.WriteLine(que, QuestionSetLine(r));
    files.CloseAllFiles();
    files.ReplaceFile(kQueTemp, "QUORIX.QUE");
  }

  // Step 6: the rest of the database through QUORIX.NEW, which replaces the
  // database in one step once it is complete on disk.
  p.run.rotation = RotationStage::kRewrite;
  long long records_left = 0;
  ClearMessageRows(p);
  con.MoveCursor(21, 1);
  con.PrintLine("Rewriting question database, less questions extracted");
  {
    TextFile dat = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    TextFile rest = files.OpenTextFile("QUORIX.NEW", FileMode::kOutput);
    // The rest starts right after the records the set took, whatever their
    // lines look like, so no record is skipped or split.
    files.SkipInputTo(dat, after_set);
    std::string_view plain[3];
    off_t unfinished = 0;  // bytes of a last record that the data ends inside
    while (!files.EndOfFile(dat)) {
      ++records_left;
      if (files.ReadPlainRecord(dat, plain)) {  // most lines: no copies
        WriteRecordLine(files, rest, plain[0], plain[1], plain[2], true);
        continue;
      }
      // Any other record goes field by field straight on to the new file,
      // so that a record of any length is never held whole.
      const off_t start = files.InputPosition(dat);
      files.WriteText(rest, "\"");
      files.CopyField(dat, rest);
      try {
        files.WriteText(rest, "\",\"");
        files.CopyField(dat, rest);
        files.WriteText(rest, "\",");
        files.CopyField(dat, rest);
      } catch (const RunError& e) {
        if (e.number != kInputPastEnd) throw;
        // The data ends inside this record: its bytes stay as they are,
        // rather than the rotation stopping after the new set is in place.
        unfinished = files.CopyRawFrom(dat, start, rest);
        break;
      }
      files.WriteLine(rest, "");
    }
    // What follows a stray end-of-data byte is no record any reader sees,
    // but it is the sysop's: it stays, byte for byte, after the records.
    off_t kept = unfinished > 0 ? 0 : files.CopyAfterEndOfData(dat, rest);
    files.CloseAllFiles();
    files.ReplaceFile("QUORIX.NEW", "QUORIX.DAT");
    if (kept > 0 || unfinished > 0) {
      con.MoveCursor(22, 1);
      con.PrintText("Kept");
      con.PrintNumber(static_cast<long long>(kept + unfinished), false);
      con.PrintLine(kept > 0 ? "Bytes From End-of-File Mark (Ctrl+Z) On, at End of QUORIX.DAT"
                             : "Bytes of an Unfinished Record, at End of QUORIX.DAT");
      con.Pause(3);
    }
  }

  // Step 7: fresh player slots.
  p.run.rotation = RotationStage::kScoreReset;
  {
    const int slots = ConfigCount(cfg.Line(kSlotCountLine));
    TextFile sco = files.OpenTextFile(kScoTemp, FileMode::kOutput);
    for (int slot = 1; slot <= slots; ++slot) WriteFreshPlayerSlot(files, sco, set_size);
    files.CloseAllFiles();
    files.ReplaceFile(kScoTemp, "QUORIX.SCO");
  }

  // Step 8: back to the menu, or to start-up, which ends the program.
  place.Mark(place::kRotateEnd);
  NoteRotationDone(p, records_left);
}

}  // namespace qk
