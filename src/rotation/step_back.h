// One step back: what a rotation keeps of the files it replaces, so that
// `quorkeep-db undo` can put the folder back as it stood before. The old
// question set, score file and answer file are kept whole under names that
// end in `~`; the note QUORIX.UN~ holds what the archive's append changed
// and fingerprints of the set put in place and of the kept files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "files/files.h"

namespace qk {

class FolderTransaction;

// A file's length and a hash of its bytes (FNV-1a, 64 bits).
struct Fingerprint {
  bool exists = false;
  off_t size = 0;
  uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};
// The bytes of the file at the host path from `at` on, `length` at most; the
// file must be there.
Fingerprint FingerprintOf(Files& files, const std::string& path, off_t at = 0,
                          off_t length = INT64_MAX);

struct UndoNote {
  bool undone = false;  // the step back was taken: nothing is kept any more
  Fingerprint set;      // the set the rotation put in place
  Fingerprint kept_set, kept_score, kept_answers;  // the kept copies (missing originals: none)
  // The archive's append: whether it gained anything, its size before, where
  // the gained bytes begin, the editor's padding they wrote over, and the
  // gained bytes' fingerprint.
  bool archive_appended = false;
  off_t archive_old_size = 0;
  off_t archive_cut = 0;
  std::string archive_dropped;
  Fingerprint archive_gained;
};

// The note's bytes, and reading them back; false for anything this program
// did not write.
std::string UndoNoteText(const UndoNote& note);
bool ReadUndoNote(const std::string& text, UndoNote* note);

// Called by the rotation once everything else is staged: stages the kept
// copies of the set, score and answer files as they stand now (as the
// rotation first found them), and the note, as further files of the same
// transaction.
void StageStepBack(Files& files, FolderTransaction& tx, const Files::Target& old_set,
                   const Files::Target& score, const Files::Target& answers);

}  // namespace qk
