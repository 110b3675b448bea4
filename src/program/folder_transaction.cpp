#include "program/folder_transaction.h"

#include <algorithm>
#include <cstdlib>

#include "base/run_error.h"
#include "base/text.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/places.h"
#include "program/program.h"
#include "program/run_log.h"

namespace qk {

const std::array<ReplacedName, kReplacedCount> kReplacedNames = {{
    {kQuestionSetFile, "QUORIX.QU$"},
    {kDatabaseFile, kDatabaseRewrite},
    {kScoreFile, "QUORIX.SC$"},
    {kAnswerFile, "LASTANS.DA$"},
    {kSetKeptFile, "QUORIX.Q~$"},
    {kScoreKeptFile, "QUORIX.S~$"},
    {kAnswersKeptFile, "LASTANS.D~$"},
    {kUndoNoteFile, "QUORIX.U~$"},
    {kArchiveFile, "QUORQUE.AR$"},
}};

const std::array<ReplacedName, kGrownCount> kGrownNames = {{
    {kArchiveFile, kArchiveScratch},
    {kDeletedFile, "QUORIX.DE$"},
    {kRefusedFile, "QUORIX.BA$"},
}};

namespace {

// The intent file, one field a CR LF line:
//   QUORKEEP ROTATION 1
//   the number of renames, then each as two lines: scratch path, target path
//   the grown file's path and its staged lines' path (both empty: no append)
//   the size the grown file is cut back to before the append
//   its changeable end before the append, in hexadecimal
//   END
// Only a file that ends in its last line is whole.
constexpr const char* kIntentHeader = "QUORKEEP ROTATION 1";
constexpr const char* kIntentEnd = "END";
constexpr size_t kIntentFixedLines = 7;
// Far more than the few paths and numbers an intent file holds.
constexpr size_t kIntentLimit = 1 << 20;

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(at));
      break;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

void WriteIntent(Files& files, TextFile intent, const TransactionPlan& plan) {
  size_t renames = 0;
  for (const auto& r : plan.renames) renames += r.scratch.empty() ? 0 : 1;
  files.WriteLine(intent, kIntentHeader);
  files.WriteLine(intent, std::to_string(renames));
  for (const auto& r : plan.renames) {
    if (r.scratch.empty()) continue;
    files.WriteLine(intent, r.scratch);
    files.WriteLine(intent, r.target);
  }
  files.WriteLine(intent, plan.archive);
  files.WriteLine(intent, plan.archive_staged);
  files.WriteLine(intent, std::to_string(static_cast<long long>(plan.archive_size)));
  files.WriteLine(intent, HexText(plan.archive_tail));
  files.WriteLine(intent, kIntentEnd);
}

// The renames come in the order of the files they replace; each is given
// to the first file at or after the last one whose names stand for exactly
// its paths now. False when there is none.
bool PlaceRename(Files& files, TransactionPlan* plan, size_t* next, const std::string& scratch,
                 const std::string& target) {
  for (; *next < kReplacedCount; ++*next) {
    std::string now = files.ResolveTarget(kReplacedNames[*next].name).path;
    if (now == target && scratch == Beside(now, kReplacedNames[*next].scratch)) {
      plan->renames[(*next)++] = {scratch, target};
      return true;
    }
  }
  return false;
}

// The archive as it stands must be one that this append could have left: no
// shorter than the plan cuts it to (before its tail), and no longer than
// that with every staged byte gained. Cutting it back then takes no byte
// that the staged file does not put back.
bool ArchiveFitsPlan(Files& files, const TransactionPlan& plan) {
  const off_t tail = static_cast<off_t>(plan.archive_tail.size());
  if (tail > plan.archive_size) return false;
  // No staged lines: the append was done, only the intent file is left.
  if (!files.RegularFileAt(plan.archive_staged)) return true;
  const Files::Target archive = files.ResolveTarget(plan.archive);
  const off_t now = archive.exists ? archive.st.st_size : 0;
  const off_t gained = files.ResolveTarget(plan.archive_staged).st.st_size;
  return now >= plan.archive_size - tail && now <= plan.archive_size + gained;
}

// True when the plan's grown file and its staged lines are those of one of
// the grown files' names as they stand now.
bool NamesGrownFile(Files& files, const TransactionPlan& plan) {
  for (const ReplacedName& g : kGrownNames) {
    std::string grown;
    try {
      grown = files.ResolveTarget(g.name).path;
    } catch (const RunError&) {
      continue;  // not a file: the intent does not name it
    }
    if (plan.archive == grown && plan.archive_staged == Beside(grown, g.scratch)) return true;
  }
  return false;
}

// What an intent file of this program's user is: one to follow, one that a
// stop cut while it was written (nothing was renamed yet), or one that is
// not a change of this folder as it stands.
enum class Intent { kFollowed, kCut, kForeign };

// The intent file back as a plan. It is followed only when it is whole,
// names exactly the files that the data names stand for now, and the
// archive stands as it could after this change: anything else (from a
// folder set up differently since, or planted) is not a change of this
// folder.
Intent ParseIntent(Files& files, const std::string& bytes, TransactionPlan* plan) {
  std::vector<std::string> l = Lines(bytes);
  // Nothing is renamed before the intent file is whole on disk.
  if (l.empty() || l.back() != kIntentEnd || bytes.size() < 2 ||
      bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
    return Intent::kCut;
  if (l.size() < kIntentFixedLines || l.front() != kIntentHeader) return Intent::kForeign;
  size_t i = 1;
  char* end = nullptr;
  long renames = std::strtol(l[i++].c_str(), &end, 10);
  if (*end || renames < 0 || l.size() != kIntentFixedLines + 2 * static_cast<size_t>(renames))
    return Intent::kForeign;
  try {
    size_t next = 0;
    for (long r = 0; r < renames; ++r, i += 2)
      if (!PlaceRename(files, plan, &next, l[i], l[i + 1])) return Intent::kForeign;
    plan->archive = l[i++];
    plan->archive_staged = l[i++];
    long long size = std::strtoll(l[i++].c_str(), &end, 10);
    if (*end || size < 0 || !ReadHexText(l[i], &plan->archive_tail)) return Intent::kForeign;
    plan->archive_size = static_cast<off_t>(size);
    if ((!plan->archive.empty() || !plan->archive_staged.empty()) &&
        (!NamesGrownFile(files, *plan) || !ArchiveFitsPlan(files, *plan)))
      return Intent::kForeign;
  } catch (const RunError&) {
    return Intent::kForeign;
  }
  return Intent::kFollowed;
}

// Puts the staged files in place. A first attempt knows that every one of
// them stands ready; a completion takes those that a stop left.
void ApplyPlan(Files& files, const TransactionPlan& plan, bool completing) {
  // The renames in quick succession, the grown file's append, then each
  // folder's entries flushed once: until the intent file goes, a rename
  // that did not reach the disk is done again by the next run, and the
  // append too (the file is cut back to its plan's size first), so neither
  // waits for the other.
  std::vector<std::string> one_per_folder;
  for (const auto& rename : plan.renames) {
    if (rename.scratch.empty()) continue;
    const std::string& target = rename.target;
    if (!completing || files.RegularFileAt(rename.scratch))
      files.ReplaceFile(rename.scratch, target, false);
    if (std::none_of(one_per_folder.begin(), one_per_folder.end(),
                     [&](const std::string& t) { return FolderOf(t) == FolderOf(target); }))
      one_per_folder.push_back(target);
  }
  if (!plan.archive.empty() && (!completing || files.RegularFileAt(plan.archive_staged))) {
    files.RestoreEnd(plan.archive, plan.archive_size, plan.archive_tail);
    // The staged lines go on as they stand, a block at a time, so that an
    // old set of any length is never held whole.
    TextFile lines = files.OpenTextFile(plan.archive_staged, FileMode::kInput);
    TextFile archive = files.OpenTextFile(plan.archive, FileMode::kAppend);
    files.CopyRawFrom(lines, 0, archive);
    files.CloseFiles({lines, archive});
  }
  for (const std::string& target : one_per_folder) files.SyncFolderOf(target);
  // Both on disk: the staged lines and the intent file go.
  if (!plan.archive.empty()) files.RemoveQuietly(plan.archive_staged);
  files.RemoveQuietly(kIntentName);
  files.SyncFolderOf(kIntentName);
}

}  // namespace

std::string Beside(const std::string& path, const char* scratch) {
  return FolderOf(path) + scratch;
}

FolderTransaction::~FolderTransaction() {
  if (done_) return;
  files_.CloseAllQuietly();
  files_.DropHeldFiles();
  if (!renaming_)
    for (const std::string& path : staged_) files_.RemoveQuietly(path);
}

std::string FolderTransaction::ScratchFor(Replaced which, const Files::Target& target) {
  return Beside(target.path, kReplacedNames[static_cast<size_t>(which)].scratch);
}

void FolderTransaction::Plan(Replaced which, const std::string& scratch,
                             const Files::Target& target) {
  staged_.push_back(scratch);
  plan_.renames[static_cast<size_t>(which)] = {scratch, target.path};
}

TextFile FolderTransaction::Stage(Replaced which, const Files::Target& target,
                                  const Files::Target* like) {
  const std::string scratch = ScratchFor(which, target);
  Plan(which, scratch, target);
  return files_.CreateScratch(scratch, like != nullptr && like->exists ? like : &target, true);
}

bool FolderTransaction::StageSecondName(Replaced which, const Files::Target& target,
                                        const Files::Target& original) {
  const std::string scratch = ScratchFor(which, target);
  if (FolderOf(original.path) != FolderOf(scratch) || !files_.LinkScratch(original.path, scratch))
    return false;
  Plan(which, scratch, target);
  return true;
}

TextFile FolderTransaction::StageArchiveLines(const Files::Target& archive) {
  return StageAppendedLines(Grown::kArchive, archive);
}

TextFile FolderTransaction::StageAppendedLines(Grown which, const Files::Target& archive) {
  plan_.archive = archive.path;
  archive_exists_ = archive.exists;
  plan_.archive_staged = Beside(archive.path, kGrownNames[static_cast<size_t>(which)].scratch);
  staged_.push_back(plan_.archive_staged);
  return files_.CreateScratch(plan_.archive_staged, nullptr, true);
}

void FolderTransaction::EndArchiveLines(TextFile lines, bool gained) {
  // A missing archive is made, empty if need be, as an append makes it.
  if (!gained && archive_exists_) {
    files_.CloseFiles({lines});
    files_.RemoveQuietly(plan_.archive_staged);
    staged_.erase(std::find(staged_.begin(), staged_.end(), plan_.archive_staged));
    plan_.archive.clear();
    plan_.archive_staged.clear();
    return;
  }
  const Files::AppendPoint point = files_.FindAppendPoint(plan_.archive);
  append_ = ArchiveAppend{true, point.size, point.write_at, {}, 0};
  if (point.keeps_rest) {
    // Moved along in blocks, never held whole.
    TextFile rest = files_.OpenTextFile(plan_.archive, FileMode::kInput);
    files_.CopyRawFrom(rest, point.write_at, lines);
    files_.CloseFiles({rest});
  } else if (point.write_at < point.size) {
    // An editor's padding, a few bytes, written over.
    files_.ReadRawAt(plan_.archive, point.write_at, point.size - point.write_at,
                     [&](std::string_view b) { append_.dropped.append(b); });
  }
  files_.CloseFiles({lines});
  append_.gained = files_.ResolveTarget(plan_.archive_staged).st.st_size;
  plan_.archive_size = point.write_at;
  plan_.archive_tail.clear();
}

void FolderTransaction::PrepareCommit() {
  // Every staged file on disk before the intent file names it: flushed
  // together here, their writeback begun as each was closed.
  files_.FlushHeldFiles();
  intent_ = files_.ResolveName(kIntentName);
  staged_.push_back(intent_);
}

void FolderTransaction::Commit(const std::function<void()>& renaming) {
  if (intent_.empty()) PrepareCommit();
  files_.FlushHeldFiles();  // a file staged since PrepareCommit
  StopDeferral together;    // a stop signal waits until everything is in place
  TextFile intent = files_.CreateScratch(intent_, nullptr);
  WriteIntent(files_, intent, plan_);
  files_.CloseAllFiles();
  files_.SyncFolderOf(kIntentName);
  renaming_ = true;
  if (renaming) renaming();
  ApplyPlan(files_, plan_, false);
  done_ = true;
}

namespace {
bool PendingChangeAt(Files& files) {
  bool any = files.RegularFileAt(kIntentName);
  for (const ReplacedName& r : kReplacedNames) any = any || files.RegularFileAt(r.scratch);
  for (const ReplacedName& g : kGrownNames) any = any || files.RegularFileAt(g.scratch);
  return any;
}
}  // namespace

void CompletePendingTransaction(Program& p) {
  ReportPlace place(place::kRotateSet);
  // Nothing to do in a folder where no change ever stopped.
  if (!PendingChangeAt(p.files)) return;
  p.run.rotation = RotationStage::kWaiting;
  FolderHold hold(p);
  p.run.rotation = RotationStage::kNone;
}

PendingChange LookAtPendingChange(Files& files, TransactionPlan* plan) {
  if (!PendingChangeAt(files)) return PendingChange::kNone;
  // No intent file at all: a change stopped before writing it.
  if (!files.RegularFileAt(kIntentName)) return PendingChange::kLeftovers;
  std::string bytes;
  const bool own = files.ReadOwnFile(kIntentName, kIntentLimit, &bytes);
  switch (own ? ParseIntent(files, bytes, plan) : Intent::kForeign) {
    case Intent::kFollowed:
      return PendingChange::kComplete;
    case Intent::kForeign:
      return PendingChange::kForeign;
    case Intent::kCut:
      break;
  }
  return PendingChange::kLeftovers;
}

void CompleteUnderLock(Program& p) {
  Files& files = p.files;
  ReportPlace place(place::kRotateSet);
  TransactionPlan plan;
  switch (LookAtPendingChange(files, &plan)) {
    case PendingChange::kNone:
      return;
    case PendingChange::kComplete: {
      const RotationStage stage = p.run.rotation;
      p.run.rotation = RotationStage::kCommit;
      StopDeferral together;
      ApplyPlan(files, plan, true);
      p.run.rotation = stage;
      return;
    }
    case PendingChange::kForeign:
      // Not written by this program for this folder as it stands: nothing
      // it names is touched. A change of this program's own overwrites it.
      NoteForeignIntent(p);
      return;
    case PendingChange::kLeftovers:
      break;
  }
  // A change stopped before its intent file was whole changed nothing; what
  // it staged goes.
  files.RemoveQuietly(kIntentName);
  for (const ReplacedName& g : kGrownNames) files.RemoveQuietly(g.scratch);
  for (const ReplacedName& r : kReplacedNames) files.RemoveQuietly(r.scratch);
}

}  // namespace qk
