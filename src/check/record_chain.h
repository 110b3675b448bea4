// The records of a file in the order a rotation reads them: the rule by
// which a file's records are read, and the chain that reads them one after
// another as the rotation's own readers do.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"

namespace qk::check {

// The file offset of the next byte the readers take.
inline uint64_t Pos(Files& files, TextFile f) {
  return static_cast<uint64_t>(files.InputPosition(f));
}

enum class Kind { kText, kInteger };

// One file of records, as the rotation reads it and line by line.
struct RecordRule {
  const char* name;
  std::vector<const char*> fields;  // the names of the fields of a record
  std::vector<Kind> first;          // how the first first_count records are read
  uint64_t first_count = 0;
  std::vector<Kind> rest;          // how the records after them are read
  bool rest_to_end = true;         // records after the first ones, while data is left
  std::vector<Kind> look;          // how a line is read on its own for its number field
  bool keeps_unfinished = false;   // a cut-short last record after the first ones
  bool skips_blank_lines = false;  // an empty line where a record would begin is passed over
  // The line holds its fields in the form its writer gives them.
  std::function<bool(std::string_view line, const std::vector<std::string>& f, int value)> form;
  const char* form_name;
};

// The records in the order a rotation reads them, one after another.
class Chain {
 public:
  Chain(Files& files, TextFile f, const RecordRule& rule) : files_(files), f_(f), rule_(rule) {}
  bool done() const { return done_; }
  uint64_t next() const { return next_; }
  uint64_t count() const { return count_; }
  int error() const { return error_; }
  uint64_t start() const { return start_; }
  uint64_t start_line() const { return start_line_; }

  // Reads the next record, begun on line `line`.
  void Advance(uint64_t line);
  // The record that begins here was read by the line's own look, with the
  // same readers: it ends at `end`.
  void Skip(uint64_t line, uint64_t end) {
    start_ = next_;
    start_line_ = line;
    next_ = end;  // the file is put there when a record is next read
    moved_ = true;
    ++count_;
  }
  // An empty line stands where the next record would begin: the rotation
  // passes over it.
  void PassBlank(uint64_t end) {
    next_ = end;
    moved_ = true;
  }
  bool FirstPhase() const { return count_ < rule_.first_count; }
  // A rule that reads only the first records is done after them.
  void EndOfRule() {
    if (!FirstPhase() && !rule_.rest_to_end) done_ = true;
  }

 private:
  Files& files_;
  TextFile f_;
  const RecordRule& rule_;
  bool done_ = false;
  bool moved_ = false;
  uint64_t next_ = 0;
  uint64_t count_ = 0;
  int error_ = 0;
  uint64_t start_ = 0;
  uint64_t start_line_ = 0;
  std::string scratch_;
};

}  // namespace qk::check
