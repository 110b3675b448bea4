// Changing several of the game's files all or nothing. Every file that
// replaces another is first written and flushed under a scratch name beside
// it; an intent file, flushed before the first rename, names what goes
// where, so that whoever takes the folder lock next completes a change that
// a kill cut between the renames. The archive is the one file that grows
// rather than being replaced: it gains a staged file's bytes at its end.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/open_file.h"

namespace qk {

struct Program;

// The files a transaction may replace, in the order they are put in place:
// the round files and the database; what a rotation keeps of the files it
// replaced (the `~` names, one step back); and the archive whole, which only
// an undo replaces.
enum class Replaced {
  kQuestionSet,
  kDatabase,
  kScore,
  kAnswers,
  kSetKept,
  kScoreKept,
  kAnswersKept,
  kUndoNote,
  kArchive,
};
constexpr size_t kReplacedCount = 9;

struct ReplacedName {
  const char* name;     // the data name
  const char* scratch;  // its scratch name, in the folder of the file it stands for
};
extern const std::array<ReplacedName, kReplacedCount> kReplacedNames;

// The files a transaction may append to: the archive, and the files that
// keep what quorkeep-db takes out of the database. One a transaction.
enum class Grown { kArchive, kDeleted, kRefused };
constexpr size_t kGrownCount = 3;
extern const std::array<ReplacedName, kGrownCount> kGrownNames;

constexpr const char* kIntentName = "QUORIX.RO$";
constexpr const char* kArchiveScratch = "QUORQUE.OL$";
// The archive's last bytes that appending may change (an editor's
// end-of-data padding among them), kept so that a repeated completion starts
// again from exactly the archive as it stood.
constexpr size_t kArchiveChangeableEnd = 128;

// The path of a scratch name in the folder of the file at path.
std::string Beside(const std::string& path, const char* scratch);

// What one transaction does: the renames by the file they replace, and the
// append to the file that grows (`archive`, the archive or another of the
// grown files): it is cut back to `archive_size` and ends in
// `archive_tail` (as it stood before the append), then gains the staged
// file's bytes. A change that a stop cut during the append is so done again
// from exactly the same archive, which never holds one set twice.
struct TransactionPlan {
  struct Rename {
    std::string scratch;  // empty: this file is not replaced
    std::string target;
  };
  std::array<Rename, kReplacedCount> renames;
  std::string archive;  // empty: the archive gains nothing
  std::string archive_staged;
  off_t archive_size = 0;
  std::string archive_tail;
};

// One change in the making. What it stages is removed again if it goes out
// of scope before its renames begin; from then on the intent file stays
// until everything is in place.
class FolderTransaction {
 public:
  explicit FolderTransaction(Files& files) : files_(files) {}
  ~FolderTransaction();
  FolderTransaction(const FolderTransaction&) = delete;
  FolderTransaction& operator=(const FolderTransaction&) = delete;

  // The scratch file that will replace target, with its owner and mode (or
  // those of `like`, when given: a kept copy takes those of its original).
  TextFile Stage(Replaced which, const Files::Target& target, const Files::Target* like = nullptr);
  // Stages `original` itself, under a second name, to replace target: true
  // when the system gives one and both stand in the same folder (a file
  // behind a link elsewhere is left as it is); else nothing is staged.
  bool StageSecondName(Replaced which, const Files::Target& target, const Files::Target& original);
  // The scratch file whose bytes the archive gains at its end.
  TextFile StageArchiveLines(const Files::Target& archive);
  // The same for another of the files that grow.
  TextFile StageAppendedLines(Grown which, const Files::Target& target);
  // Ends the grown file's staged lines. An archive that gains no line is left
  // out of the change (a missing one is still made). Otherwise the append starts where an opening
  // in append mode would write; when a stray end-of-data byte stands there, it and every byte after
  // it follow the new lines in the staged file, so the archive keeps them, moved along behind the
  // lines (an editor's padding is written over). Closes `lines`.
  void EndArchiveLines(TextFile lines, bool gained);
  // Flushes the staged files to disk and resolves the intent file's name: a
  // failed flush, or a stop asked for while staging, is raised here, while
  // nothing has been put in place yet.
  void PrepareCommit();
  // Writes and flushes the intent file, then puts everything in place (a
  // stop signal waits until it is); `renaming` is called once the intent
  // file is whole, before the first rename. The staged files must be
  // closed before.
  void Commit(const std::function<void()>& renaming = {});
  // Where the grown file's append starts and what it writes over, known once
  // EndArchiveLines has run: what an undo needs to put the archive back.
  struct ArchiveAppend {
    bool appended = false;  // false: the grown file is left alone
    off_t old_size = 0;     // its size before
    off_t cut = 0;          // where the staged bytes begin
    std::string dropped;    // the editor's padding written over (at most a few bytes)
    off_t gained = 0;       // the staged bytes' length
  };
  const ArchiveAppend& archive_append() const { return append_; }
  // Where a file's replacement, and the grown file's staged bytes, are staged.
  const std::string& staged(Replaced which) const {
    return plan_.renames[static_cast<size_t>(which)].scratch;
  }
  const std::string& archive_staged() const { return plan_.archive_staged; }
  // True once the intent file is whole on disk.
  bool renaming() const { return renaming_; }

 private:
  // The scratch name beside target for the file that replaces it.
  static std::string ScratchFor(Replaced which, const Files::Target& target);
  // The scratch file is staged: renamed over target at the commit, removed
  // on failure.
  void Plan(Replaced which, const std::string& scratch, const Files::Target& target);
  Files& files_;
  TransactionPlan plan_;
  std::vector<std::string> staged_;  // every scratch path, to remove on failure
  std::string intent_;
  bool renaming_ = false;
  bool done_ = false;
  bool archive_exists_ = false;
  ArchiveAppend append_;
};

// What a stopped change left in the folder, as the next run that takes the
// folder lock finds it (looked at only: nothing is changed).
enum class PendingChange {
  kNone,       // nothing
  kComplete,   // an intent file of this program for this folder: the change is completed
  kForeign,    // an intent file that is no change of this folder as it stands: left alone
  kLeftovers,  // scratch files of a change stopped before its intent file was whole: removed
};
// The plan, for kComplete.
PendingChange LookAtPendingChange(Files& files, TransactionPlan* plan);

// Takes the folder lock when a stopped change left anything behind; taking
// it completes that change (see CompleteUnderLock).
void CompletePendingTransaction(Program& p);

// Called by the first hold of the folder lock: completes a change whose
// intent file is whole and was written by this program for this folder,
// and clears the scratch files a change stopped before its renames left.
// Every procedure that changes the files so starts from a folder in which
// no change is half done.
void CompleteUnderLock(Program& p);

}  // namespace qk
