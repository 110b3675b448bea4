// Putting a staged rotation in place. Everything a rotation changes is first
// written and flushed under scratch names; an intent file, flushed before the
// first rename, names what goes where, so that the next run of the program
// completes a rotation that a kill cut between the renames.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "program/data_files.h"

namespace qk {

class Files;
struct Program;

constexpr const char* kIntentName = "QUORIX.RO$";
// The scratch names, each in the folder of the file it stands in for.
constexpr const char* kSetScratch = "QUORIX.QU$";
constexpr const char* kDatabaseScratch = kDatabaseRewrite;
constexpr const char* kScoreScratch = "QUORIX.SC$";
constexpr const char* kAnswerScratch = "LASTANS.DA$";
constexpr const char* kArchiveScratch = "QUORQUE.OL$";

// The path of a scratch name in the folder of the file at path.
std::string Beside(const std::string& path, const char* scratch);

struct RotationPlan {
  // Scratch file, then the file it replaces, in the order of the renames.
  std::vector<std::pair<std::string, std::string>> renames;
  // The archive gains the bytes of the staged file at its end. Its size and
  // the end that appending may change, as they were before the rotation, let
  // a repeated completion start again from exactly that archive, so it never
  // holds one set twice.
  std::string archive;
  std::string archive_staged;
  off_t archive_size = 0;
  std::string archive_tail;
};

// Writes and flushes the intent file, then puts everything in place;
// *renaming turns true once the intent file is whole on disk.
void CommitRotation(Files& files, const RotationPlan& plan, bool* renaming);

// At start-up, under the folder lock: completes a rotation whose intent file
// is whole, and clears the scratch files a stopped rotation left behind.
void CompletePendingRotation(Program& p);

}  // namespace qk
