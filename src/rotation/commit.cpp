#include "rotation/commit.h"

#include <algorithm>
#include <cstdlib>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/places.h"
#include "program/program.h"

namespace qk {

namespace {

constexpr const char* kIntentHeader = "QUORKEEP ROTATION 1";
constexpr const char* kIntentEnd = "END";
// The scratch names a rotation uses in the game folder.
const char* const kScratchNames[] = {kSetScratch, kDatabaseScratch, kScoreScratch, kAnswerScratch,
                                     kArchiveScratch};

// An intent file is followed only when this program wrote it (as this user,
// root or the folder's owner: a rotation from cron may be completed by the
// sysop's next run) and it names exactly the files that the rotation's names
// stand for now; anything else (planted by another user, or from a folder set
// up differently since) is not a rotation of this folder.
bool NamesThisFolder(Files& files, const RotationPlan& plan) {
  try {
    const char* const names[] = {kQuestionSetFile, kDatabaseFile, kScoreFile, kAnswerFile};
    const char* const scratch[] = {kSetScratch, kDatabaseScratch, kScoreScratch, kAnswerScratch};
    if (plan.renames.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
      std::string target = files.ResolveTarget(names[i]).path;
      if (plan.renames[i].second != target || plan.renames[i].first != Beside(target, scratch[i]))
        return false;
    }
    std::string archive = files.ResolveTarget(kArchiveFile).path;
    return plan.archive == archive && plan.archive_staged == Beside(archive, kArchiveScratch);
  } catch (const RunError&) {
    return false;
  }
}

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

// The intent file back as a plan; false unless it is whole.
bool ParseIntent(const std::string& bytes, RotationPlan* plan) {
  std::vector<std::string> l = Lines(bytes);
  if (l.size() < 7 || l.front() != kIntentHeader || l.back() != kIntentEnd) return false;
  size_t i = 1;
  char* end = nullptr;
  long renames = std::strtol(l[i++].c_str(), &end, 10);
  if (*end || renames < 0 || l.size() != 7 + 2 * static_cast<size_t>(renames)) return false;
  for (long r = 0; r < renames; ++r, i += 2) plan->renames.emplace_back(l[i], l[i + 1]);
  plan->archive = l[i++];
  plan->archive_staged = l[i++];
  long long size = std::strtoll(l[i++].c_str(), &end, 10);
  if (*end || size < 0) return false;
  plan->archive_size = static_cast<off_t>(size);
  return Unhex(l[i], &plan->archive_tail);
}

// Puts the staged files in place. A first attempt knows that every one of
// them stands ready; a completion takes those that a stop left.
void ApplyPlan(Files& files, const RotationPlan& plan, bool completing) {
  // The renames in quick succession, then each folder's entries flushed
  // once: until the intent file goes, a rename that did not reach the disk
  // is done again by the next run.
  std::vector<std::string> one_per_folder;
  for (const auto& rename : plan.renames) {
    const std::string& target = rename.second;
    if (!completing || files.RegularFileAt(rename.first))
      files.ReplaceFile(rename.first, target, false);
    if (std::none_of(one_per_folder.begin(), one_per_folder.end(),
                     [&](const std::string& t) { return FolderOf(t) == FolderOf(target); }))
      one_per_folder.push_back(target);
  }
  for (const std::string& target : one_per_folder) files.SyncFolderOf(target);
  if (!completing || files.RegularFileAt(plan.archive_staged)) {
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
  return FolderOf(path) + scratch;
}

void CommitRotation(Files& files, const RotationPlan& plan, bool* renaming) {
  StopDeferral together;  // a stop signal waits until everything is in place
  TextFile intent = files.CreateScratch(files.ResolveName(kIntentName), nullptr);
  files.WriteLine(intent, kIntentHeader);
  files.WriteLine(intent, std::to_string(plan.renames.size()));
  for (const auto& [scratch, target] : plan.renames) {
    files.WriteLine(intent, scratch);
    files.WriteLine(intent, target);
  }
  files.WriteLine(intent, plan.archive);
  files.WriteLine(intent, plan.archive_staged);
  files.WriteLine(intent, std::to_string(static_cast<long long>(plan.archive_size)));
  files.WriteLine(intent, Hex(plan.archive_tail));
  files.WriteLine(intent, kIntentEnd);
  files.CloseAllFiles();
  files.SyncFolderOf(kIntentName);
  *renaming = true;
  ApplyPlan(files, plan, false);
}

void CompletePendingRotation(Program& p) {
  Files& files = p.files;
  ReportPlace place(place::kRotateSet);
  // Nothing to do in a folder where no rotation ever stopped.
  bool any = files.RegularFileAt(kIntentName);
  for (const char* name : kScratchNames) any = any || files.RegularFileAt(name);
  if (!any) return;
  p.run.rotation = RotationStage::kWaiting;
  FolderHold hold(p);
  p.run.rotation = RotationStage::kNone;
  RotationPlan plan;
  if (files.TrustedFileAt(kIntentName) && ParseIntent(files.ReadBytes(kIntentName), &plan) &&
      NamesThisFolder(files, plan)) {
    p.run.rotation = RotationStage::kCommit;
    StopDeferral together;
    ApplyPlan(files, plan, true);
    p.run.rotation = RotationStage::kNone;
    return;
  }
  // A rotation stopped before its first rename changed nothing; what it
  // staged goes.
  files.RemoveQuietly(kIntentName);
  for (const char* name : kScratchNames) files.RemoveQuietly(name);
}

}  // namespace qk
