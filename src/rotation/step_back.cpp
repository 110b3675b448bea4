/*
 * Stages what is needed to take a rotation back, and turns the undo note into text and back again.
 * StageStepBack works inside the rotation's own transaction: it fingerprints the staged set,
 * stages a kept copy of each old file, and writes the note last because the note records all of
 * those fingerprints. UndoNoteText and ReadUndoNote share one fixed line order, so a change to
 * either must be made in both.
 */
#include "rotation/step_back.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "program/data_files.h"
#include "program/folder_transaction.h"

namespace qk {

namespace {

constexpr const char* kNoteHeader = "QUORKEEP UNDO 1";
constexpr const char* kNoteUndone = "UNDONE";
constexpr const char* kNoteEnd = "END";
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

std::string FingerprintText(const Fingerprint& f) {
  if (!f.exists) return "-";
  char text[64];
  // The size is decimal and the hash is padded to 16 hex digits. An empty file gives `0
  // CBF29CE484222325`, the basis untouched, and so stays distinct from the `-` of a missing file.
  std::snprintf(text, sizeof text, "%lld %016" PRIX64, static_cast<long long>(f.size), f.hash);
  return text;
}

bool ReadFingerprint(const std::string& text, Fingerprint* f) {
  *f = Fingerprint{};
  if (text == "-") return true;
  char* end = nullptr;
  long long size = std::strtoll(text.c_str(), &end, 10);
  // The size needs at least one digit and a blank right after it; the hash must then run to the
  // end of the text. `exists` is set only once both have passed.
  if (end == text.c_str() || *end != ' ' || size < 0) return false;
  const char* hash = end + 1;
  f->hash = std::strtoull(hash, &end, 16);
  if (end == hash || *end) return false;
  f->exists = true;
  f->size = static_cast<off_t>(size);
  return true;
}

bool ReadNumber(const std::string& text, off_t* value) {
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The empty text needs its own test: strtoll stops at once on the terminator, which would
  // otherwise pass as a complete 0.
  if (text.empty() || *end || v < 0) return false;
  *value = static_cast<off_t>(v);
  return true;
}

// A kept copy of the file the name `of` stands for, byte for byte, staged
// with its owner and mode; none when it is missing. The name is looked up
// again: a file that came or went since the rotation first looked stops it
// here, before anything is put in place. The file itself is kept, under a
// second name, where the system gives one: the rotation puts a new file in
// its place, and nothing is copied or flushed.
Fingerprint StageKeptCopy(Files& files, FolderTransaction& tx, Replaced which, const char* name,
                          const char* of, const Files::Target& first) {
  const Files::Target original = files.ResolveTarget(of);
  if (original.exists != first.exists) throw RunError(kFileNotFound);
  if (!original.exists) return {};
  const Files::Target kept = files.ResolveTarget(name);
  // When no second name can be given, the bytes are copied instead, and the copy is closed before
  // its fingerprint is taken from the staged file.
  if (!tx.StageSecondName(which, kept, original)) {
    TextFile copy = tx.Stage(which, kept, &original);
    files.ReadRawAt(original.path, 0, original.st.st_size,
                    [&](std::string_view b) { files.WriteRun(copy, b); });
    files.CloseFiles({copy});
  }
  return FingerprintOf(files, tx.staged(which));
}

}  // namespace

Fingerprint FingerprintOf(Files& files, const std::string& path, off_t at, off_t length) {
  Fingerprint f;
  f.exists = true;
  f.hash = kFnvBasis;
  files.ReadRawAt(path, at, length, [&](std::string_view b) {
    // The size counts the bytes actually delivered, so a range that runs past the end of the file,
    // as the default length does, still records the true length.
    f.size += static_cast<off_t>(b.size());
    // The bytes are taken as unsigned: a signed char of 0x80 or more would extend its sign into
    // the upper bits and change the hash.
    for (unsigned char c : b) f.hash = (f.hash ^ c) * kFnvPrime;
  });
  return f;
}

std::string UndoNoteText(const UndoNote& n) {
  std::vector<std::string> lines{kNoteHeader};
  if (n.undone) {
    lines.push_back(kNoteUndone);
  } else {
    lines.push_back(FingerprintText(n.set));
    lines.push_back(FingerprintText(n.kept_set));
    lines.push_back(FingerprintText(n.kept_score));
    lines.push_back(FingerprintText(n.kept_answers));
    lines.push_back(n.archive_appended ? "1" : "0");
    lines.push_back(std::to_string(static_cast<long long>(n.archive_old_size)));
    lines.push_back(std::to_string(static_cast<long long>(n.archive_cut)));
    lines.push_back(HexText(n.archive_dropped));
    lines.push_back(FingerprintText(n.archive_gained));
  }
  lines.push_back(kNoteEnd);
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

bool ReadUndoNote(const std::string& text, UndoNote* n) {
  std::vector<std::string> l;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // Each line must end in CR LF, the last one too, so a note cut short within a line is refused
    // before `n` is touched.
    if (end == std::string::npos) return false;
    l.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  *n = UndoNote{};
  // The count is tested first, since front and back need a line to look at. Three is the length of
  // an undone note: header, UNDONE, END.
  if (l.size() < 3 || l.front() != kNoteHeader || l.back() != kNoteEnd) return false;
  if (l.size() == 3 && l[1] == kNoteUndone) {
    n->undone = true;
    return true;
  }
  // Header, nine values and END make 11 lines. The comma expression stores the flag but yields
  // true, so that a "0" does not end the chain as a failure. A later line that fails leaves `n`
  // partly filled, so its contents count only when the result is true.
  return l.size() == 11 && ReadFingerprint(l[1], &n->set) && ReadFingerprint(l[2], &n->kept_set) &&
         ReadFingerprint(l[3], &n->kept_score) && ReadFingerprint(l[4], &n->kept_answers) &&
         (l[5] == "0" || l[5] == "1") && (n->archive_appended = l[5] == "1", true) &&
         ReadNumber(l[6], &n->archive_old_size) && ReadNumber(l[7], &n->archive_cut) &&
         ReadHexText(l[8], &n->archive_dropped) && ReadFingerprint(l[9], &n->archive_gained);
}

void StageStepBack(Files& files, FolderTransaction& tx, const Files::Target& old_set,
                   const Files::Target& score, const Files::Target& answers) {
  UndoNote note;
  // The new set must already be staged and complete, as its fingerprint is taken from the staged
  // file.
  note.set = FingerprintOf(files, tx.staged(Replaced::kQuestionSet));
  note.kept_set =
      StageKeptCopy(files, tx, Replaced::kSetKept, kSetKeptFile, kQuestionSetFile, old_set);
  note.kept_score =
      StageKeptCopy(files, tx, Replaced::kScoreKept, kScoreKeptFile, kScoreFile, score);
  note.kept_answers =
      StageKeptCopy(files, tx, Replaced::kAnswersKept, kAnswersKeptFile, kAnswerFile, answers);
  const FolderTransaction::ArchiveAppend& a = tx.archive_append();
  note.archive_appended = a.appended;
  note.archive_old_size = a.old_size;
  note.archive_cut = a.cut;
  note.archive_dropped = a.dropped;
  // Without an append the fingerprint stays at its default and is written as `-`.
  if (a.appended) note.archive_gained = FingerprintOf(files, tx.archive_staged());
  // Nothing has been put in place yet, so this name still stands for the old set, whose owner and
  // mode the note takes.
  const Files::Target set = files.ResolveTarget(kQuestionSetFile);
  TextFile out = tx.Stage(Replaced::kUndoNote, files.ResolveTarget(kUndoNoteFile), &set);
  files.WriteRun(out, UndoNoteText(note));
  files.CloseFiles({out});
}

}  // namespace qk
