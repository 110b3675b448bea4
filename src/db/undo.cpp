// quorkeep-db undo: the folder back as it stood before the last rotation,
// from what that rotation kept (see rotation/step_back.h), in one
// all-or-nothing change under the folder lock.
#include <string>

#include "db/commands.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/folder_transaction.h"
#include "program/program.h"
#include "rotation/round_files.h"
#include "rotation/step_back.h"
#include "store/question_record.h"

namespace qk {

namespace {

// Far more than the few lines a note holds.
constexpr size_t kNoteLimit = 1 << 16;

DbRefusal Refusal(const std::string& why) { return DbRefusal{why + ": nothing was changed"}; }

UndoNote ReadNote(Files& files) {
  std::string bytes;
  UndoNote note;
  if (!files.ReadOwnFile(files.ResolveTarget(kUndoNoteFile).path, kNoteLimit, &bytes))
    throw Refusal(std::string("nothing to undo: no rotation kept a step back here (") +
                  kUndoNoteFile + " is not there)");
  if (!ReadUndoNote(bytes, &note))
    throw Refusal(std::string(kUndoNoteFile) + " is not a note that a rotation wrote");
  if (note.undone)
    throw Refusal("the last rotation was undone already, and only one step back is kept");
  return note;
}

// The file at a name, as the note says it stands.
bool Matches(Files& files, const char* name, const Fingerprint& wanted) {
  const Files::Target t = files.ResolveTarget(name);
  if (!t.exists || !wanted.exists) return t.exists == wanted.exists;
  return FingerprintOf(files, t.path) == wanted;
}

// The folder must still be the one the rotation left: its set in place,
// the kept copies whole, the archive as it wrote it.
void CheckFolder(Files& files, const UndoNote& note) {
  if (!files.ResolveTarget(kQuestionSetFile).exists || !Matches(files, kQuestionSetFile, note.set))
    throw Refusal(std::string(kQuestionSetFile) +
                  " is no longer the set the last rotation put in place");
  const std::pair<const char*, const Fingerprint*> kept[] = {
      {kSetKeptFile, &note.kept_set},
      {kScoreKeptFile, &note.kept_score},
      {kAnswersKeptFile, &note.kept_answers}};
  for (const auto& [name, print] : kept)
    if (!Matches(files, name, *print))
      throw Refusal(std::string(name) + " is not as the last rotation left it");
  if (!note.archive_appended) return;
  const Files::Target arc = files.ResolveTarget(kArchiveFile);
  const off_t end = note.archive_cut + note.archive_gained.size;
  const off_t now = arc.exists ? arc.st.st_size : 0;
  if (now < end)
    throw Refusal(std::string(kArchiveFile) + " is shorter than the last rotation left it");
  if (now != end || FingerprintOf(files, arc.path, note.archive_cut, note.archive_gained.size) !=
                        note.archive_gained)
    throw Refusal(std::string(kArchiveFile) + " has changed since the last rotation");
}

// The records of the set in place, each given to `each` as its three fields.
template <class Each>
uint64_t ForEachSetRecord(Files& files, Each each) {
  TextFile in = files.OpenTextFile(kQuestionSetFile, FileMode::kInput);
  std::string f[3];
  uint64_t n = 0;
  for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
    for (std::string& v : f) files.ReadField(in, v);
    each(f);
    ++n;
  }
  files.CloseFiles({in});
  return n;
}

// The players' progress that undo discards: the slots of the score file that
// have answered the whole set.
std::string Progress(Files& files, uint64_t set_records) {
  if (!files.ResolveTarget(kScoreFile).exists) return "none (there is no score file)";
  TextFile in = files.OpenTextFile(kScoreFile, FileMode::kInput);
  uint64_t slots = 0, finished = 0;
  try {
    for (files.SkipBlankLines(in); !files.EndOfFile(in); files.SkipBlankLines(in)) {
      ++slots;
      if (ReadPlayerSlot(files, in) == static_cast<int64_t>(set_records)) ++finished;
    }
  } catch (const RunError&) {
    files.CloseFiles({in});
    return "a score file that does not read as player slots";
  }
  files.CloseFiles({in});
  return std::to_string(finished) + " of " + std::to_string(slots) + " finished";
}

// A file staged from the bytes of another (none when it is missing), or
// from a range of them.
void CopyInto(Files& files, TextFile out, const std::string& path, off_t at, off_t length) {
  files.ReadRawAt(path, at, length, [&](std::string_view b) { files.WriteRun(out, b); });
}
void StageFrom(Files& files, FolderTransaction& tx, Replaced which, const char* name,
               const char* kept) {
  TextFile out = tx.Stage(which, files.ResolveTarget(name));
  const Files::Target from = files.ResolveTarget(kept);
  if (from.exists) CopyInto(files, out, from.path, 0, from.st.st_size);
  files.CloseFiles({out});
}

}  // namespace

int UndoRotation(DbRun& r, bool dry_run, bool yes) {
  ChangeHold hold(r);
  Files& files = r.p.files;
  const UndoNote note = ReadNote(files);
  CheckFolder(files, note);
  const uint64_t records = ForEachSetRecord(files, [](const std::string*) {});
  Say(r.err, std::string("quorkeep-db: undo puts ") + kQuestionSetFile + ", " + kScoreFile + ", " +
                 kAnswerFile + " and " + kArchiveFile +
                 " back as they were before the last rotation, and its " + std::to_string(records) +
                 " questions back at the top of " + kDatabaseFile);
  Say(r.err, "quorkeep-db: it discards the players' progress since the rotation: " +
                 Progress(files, records));
  if (dry_run) {
    Say(r.err, "quorkeep-db: --dry-run: nothing was changed");
    return kDbDone;
  }
  if (!yes) {
    if (!r.ask)
      throw Refusal("undo asks before it acts, and no terminal answers here (give --yes)");
    if (!r.ask("Undo the last rotation? [y/N] ")) throw Refusal("not undone");
  }

  FolderTransaction tx(files);
  StageFrom(files, tx, Replaced::kQuestionSet, kQuestionSetFile, kSetKeptFile);
  StageFrom(files, tx, Replaced::kScore, kScoreFile, kScoreKeptFile);
  StageFrom(files, tx, Replaced::kAnswers, kAnswerFile, kAnswersKeptFile);
  // The set's records at the top of the database, in the rewrite's form,
  // then the database as it stands, byte for byte.
  const Files::Target dat = files.ResolveTarget(kDatabaseFile);
  TextFile out = tx.Stage(Replaced::kDatabase, dat);
  ForEachSetRecord(
      files, [&](const std::string* f) { WriteRecordLine(files, out, f[0], f[1], f[2], true); });
  if (dat.exists) CopyInto(files, out, dat.path, 0, dat.st.st_size);
  files.CloseFiles({out});
  // The archive cut back to where the rotation's lines began, and what
  // stood there before put back: the editor's padding they wrote over, or
  // the bytes after a stray end-of-data byte, which they moved along.
  if (note.archive_appended) {
    const Files::Target arc = files.ResolveTarget(kArchiveFile);
    TextFile back = tx.Stage(Replaced::kArchive, arc);
    if (arc.exists) CopyInto(files, back, arc.path, 0, note.archive_cut);
    if (!note.archive_dropped.empty()) {
      files.WriteRun(back, note.archive_dropped);
    } else if (arc.exists) {
      const off_t moved = note.archive_old_size - note.archive_cut;
      CopyInto(files, back, arc.path, arc.st.st_size - moved, moved);
    }
    files.CloseFiles({back});
  }
  UndoNote used;
  used.undone = true;
  TextFile note_out = tx.Stage(Replaced::kUndoNote, files.ResolveTarget(kUndoNoteFile));
  files.WriteRun(note_out, UndoNoteText(used));
  files.CloseAllFiles();
  tx.PrepareCommit();
  tx.Commit();
  Say(r.err, "quorkeep-db: the last rotation was undone; its " + std::to_string(records) +
                 " questions stand at the top of " + kDatabaseFile + " again");
  return kDbDone;
}

}  // namespace qk
