#include "program/folder_transaction.h"

#include <algorithm>
#include <cstdlib>

#include "base/run_error.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/places.h"
#include "program/program.h"

namespace qk {

const std::array<ReplacedName, kReplacedCount> kReplacedNames = {{
    {kQuestionSetFile, "QUORIX.QU$"},
    {kDatabaseFile, kDatabaseRewrite},
    {kScoreFile, "QUORIX.SC$"},
    {kAnswerFile, "LASTANS.DA$"},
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
//   the grown file's size before the append
//   its changeable end before the append, in hexadecimal
//   END
// Only a file that ends in its last line is whole.
constexpr const char* kIntentHeader = "QUORKEEP ROTATION 1";
constexpr const char* kIntentEnd = "END";
constexpr size_t kIntentFixedLines = 7;

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : bytes) {
    h.push_back(kDigits[c >> 4]);
    h.push_back(kDigits[c & 15]);
  }
  return h;
}

bool Unhex(const std::string& h, std::string* bytes) {
  if (h.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < h.size(); i += 2) {
    char* end = nullptr;
    std::string pair = h.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes->push_back(static_cast<char>(v));
  }
  return true;
}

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
  files.WriteLine(intent, Hex(plan.archive_tail));
  files.WriteLine(intent, kIntentEnd);
}

// The renames come in the order of the files they replace; each is given
// to the first file at or after the last one whose names it carries. The
// plan is then followed only if that file's names stand for exactly these
// paths now (checked by NamesThisFolder).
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

// The intent file back as a plan; false unless it is whole and names
// exactly the files that the data names stand for now: anything else (from
// a folder set up differently since, or planted) is not a change of this
// folder.
bool ParseIntent(Files& files, const std::string& bytes, TransactionPlan* plan) {
  std::vector<std::string> l = Lines(bytes);
  if (l.size() < kIntentFixedLines || l.front() != kIntentHeader || l.back() != kIntentEnd)
    return false;
  size_t i = 1;
  char* end = nullptr;
  long renames = std::strtol(l[i++].c_str(), &end, 10);
  if (*end || renames < 0 || l.size() != kIntentFixedLines + 2 * static_cast<size_t>(renames))
    return false;
  try {
    size_t next = 0;
    for (long r = 0; r < renames; ++r, i += 2)
      if (!PlaceRename(files, plan, &next, l[i], l[i + 1])) return false;
    plan->archive = l[i++];
    plan->archive_staged = l[i++];
    if (!plan->archive.empty() || !plan->archive_staged.empty()) {
      bool named = false;
      for (const ReplacedName& g : kGrownNames) {
        std::string grown;
        try {
          grown = files.ResolveTarget(g.name).path;
        } catch (const RunError&) {
          continue;  // not a file: the intent does not name it
        }
        named =
            named || (plan->archive == grown && plan->archive_staged == Beside(grown, g.scratch));
      }
      if (!named) return false;
    }
  } catch (const RunError&) {
    return false;
  }
  long long size = std::strtoll(l[i++].c_str(), &end, 10);
  if (*end || size < 0) return false;
  plan->archive_size = static_cast<off_t>(size);
  return Unhex(l[i], &plan->archive_tail);
}

// Puts the staged files in place. A first attempt knows that every one of
// them stands ready; a completion takes those that a stop left.
void ApplyPlan(Files& files, const TransactionPlan& plan, bool completing) {
  // The renames in quick succession, then each folder's entries flushed
  // once: until the intent file goes, a rename that did not reach the disk
  // is done again by the next run.
  auto folder = [](const std::string& path) { return path.substr(0, path.rfind('/') + 1); };
  std::vector<std::string> one_per_folder;
  for (const auto& rename : plan.renames) {
    if (rename.scratch.empty()) continue;
    const std::string& target = rename.target;
    if (!completing || files.RegularFileAt(rename.scratch))
      files.ReplaceFile(rename.scratch, target, false);
    if (std::none_of(one_per_folder.begin(), one_per_folder.end(),
                     [&](const std::string& t) { return folder(t) == folder(target); }))
      one_per_folder.push_back(target);
  }
  for (const std::string& target : one_per_folder) files.SyncFolderOf(target);
  if (!plan.archive.empty() && (!completing || files.RegularFileAt(plan.archive_staged))) {
    files.RestoreEnd(plan.archive, plan.archive_size, plan.archive_tail);
    // The staged lines go on as they stand, a block at a time, so that an
    // old set of any length is never held whole.
    TextFile lines = files.OpenTextFile(plan.archive_staged, FileMode::kInput);
    TextFile archive = files.OpenTextFile(plan.archive, FileMode::kAppend);
    files.CopyRawFrom(lines, 0, archive);
    files.CloseAllFiles();
    files.RemoveQuietly(plan.archive_staged);
  }
  files.RemoveQuietly(kIntentName);
  files.SyncFolderOf(kIntentName);
}

}  // namespace

std::string Beside(const std::string& path, const char* scratch) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(scratch) : path.substr(0, slash + 1) + scratch;
}

FolderTransaction::~FolderTransaction() {
  if (done_) return;
  files_.CloseAllQuietly();
  if (!renaming_)
    for (const std::string& path : staged_) files_.RemoveQuietly(path);
}

TextFile FolderTransaction::Stage(Replaced which, const Files::Target& target) {
  const size_t slot = static_cast<size_t>(which);
  std::string scratch = Beside(target.path, kReplacedNames[slot].scratch);
  staged_.push_back(scratch);
  plan_.renames[slot] = {scratch, target.path};
  return files_.CreateScratch(scratch, &target);
}

TextFile FolderTransaction::StageArchiveLines(const Files::Target& archive) {
  return StageAppendedLines(Grown::kArchive, archive);
}

TextFile FolderTransaction::StageAppendedLines(Grown which, const Files::Target& archive) {
  plan_.archive = archive.path;
  plan_.archive_staged = Beside(archive.path, kGrownNames[static_cast<size_t>(which)].scratch);
  staged_.push_back(plan_.archive_staged);
  return files_.CreateScratch(plan_.archive_staged, nullptr);
}

void FolderTransaction::NoteArchiveEnd(const Files::Target& archive) {
  if (archive.exists)
    plan_.archive_tail =
        files_.ReadChangeableEnd(archive.path, kArchiveChangeableEnd, &plan_.archive_size);
}

void FolderTransaction::PrepareCommit() {
  intent_ = files_.ResolveName(kIntentName);
  staged_.push_back(intent_);
}

void FolderTransaction::Commit() {
  if (intent_.empty()) PrepareCommit();
  StopDeferral together;  // a stop signal waits until everything is in place
  TextFile intent = files_.CreateScratch(intent_, nullptr);
  WriteIntent(files_, intent, plan_);
  files_.CloseAllFiles();
  files_.SyncFolderOf(kIntentName);
  renaming_ = true;
  ApplyPlan(files_, plan_, false);
  done_ = true;
}

void CompletePendingTransaction(Program& p) {
  Files& files = p.files;
  ReportPlace place(place::kRotateSet);
  // Nothing to do in a folder where no change ever stopped.
  bool any = files.RegularFileAt(kIntentName);
  for (const ReplacedName& r : kReplacedNames) any = any || files.RegularFileAt(r.scratch);
  for (const ReplacedName& g : kGrownNames) any = any || files.RegularFileAt(g.scratch);
  if (!any) return;
  p.run.rotation = RotationStage::kWaiting;
  FolderHold hold(p);
  p.run.rotation = RotationStage::kNone;
  TransactionPlan plan;
  if (files.TrustedFileAt(kIntentName) && ParseIntent(files, files.ReadBytes(kIntentName), &plan)) {
    p.run.rotation = RotationStage::kCommit;
    StopDeferral together;
    ApplyPlan(files, plan, true);
    p.run.rotation = RotationStage::kNone;
    return;
  }
  // A change stopped before its first rename changed nothing; what it
  // staged goes.
  files.RemoveQuietly(kIntentName);
  for (const ReplacedName& g : kGrownNames) files.RemoveQuietly(g.scratch);
  for (const ReplacedName& r : kReplacedNames) files.RemoveQuietly(r.scratch);
}

}  // namespace qk
