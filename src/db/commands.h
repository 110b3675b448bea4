// The commands of quorkeep-db, each on the game folder that is the current
// directory. A refusal raises DbRefusal; a file that cannot be read or
// written raises RunError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/database_pieces.h"
#include "program/folder_lock.h"
#include "store/copy_finder.h"

namespace qk {

struct Program;
class Files;

// Records from first to last (from 1).
struct RecordRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

struct DbRun {
  Program& p;
  std::ostream& out;  // UTF-8, one record a line
  std::ostream& err;
  double wait = 5;  // seconds for the folder lock
  CopySizing copy_sizing;
  PieceSizing pieces;  // for the commands that read a large database in pieces at once
  // Asks the sysop a yes-or-no question; empty where no terminal answers.
  std::function<bool(const std::string&)> ask;
};

// The folder lock for a command that changes the folder, and a change cut
// short before completed.
class ChangeHold {
 public:
  explicit ChangeHold(DbRun& r);

 private:
  FolderHold hold_;
};

// The arguments after the command's name, already taken apart.
struct EditValues {
  std::optional<std::string> question, answer, points;  // code page 437
};

int ListRecords(DbRun& r, std::optional<RecordRange> range);
int FindRecords(DbRun& r, const std::string& text);
int ShowRecord(DbRun& r, uint64_t n);
int EditRecord(DbRun& r, uint64_t n, const EditValues& values);
int DeleteRecords(DbRun& r, std::vector<RecordRange> ranges);
int MoveRecords(DbRun& r, RecordRange range, uint64_t to);
int DedupeRecords(DbRun& r, bool archive);
int RepairDatabase(DbRun& r);
int InitFolder(DbRun& r);
// Puts the folder back as it stood before the last rotation (undo.cpp).
int UndoRotation(DbRun& r, bool dry_run, bool yes);

// Each archive line's question with its offset, while the archive is there.
void ForEachArchiveQuestion(Files& files,
                            const std::function<void(std::string_view, uint64_t)>& each);

// A change that a stop cut short is put in place before the folder is read
// (a failure to is told on standard error).
void CompletePending(DbRun& r);

// A text in code page 437 as UTF-8 lines (an LF in it ends a line).
void Say(std::ostream& out, const std::string& cp437);

}  // namespace qk
