// What the check made of each line of the question database, handed to
// callers that look closer (the tests) as the check goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "store/copy_finder.h"

namespace qk {

// One line of the question database.
struct DatabaseLine {
  uint64_t line = 0;                 // from 1
  uint64_t offset = 0;               // of its first byte
  bool record = false;               // one whole record in a writer's form, read as such
  uint64_t index = 0;                // for a record: its number in the rotation's order, from 1
  std::string text, answer, points;  // for a record: the fields as read
  int16_t value = 0;                 // for a record: its points as the number reader gives them
};

struct CheckHooks {
  std::function<void(const DatabaseLine&)> on_database_line;
  // The search for a question that stands twice (tests narrow it).
  CopySizing copy_sizing;
  // A large database is read in pieces at once: the bytes of a piece (any
  // file is then cut) and the threads (0: the check's own choice).
  uint64_t piece_bytes = 0;
  unsigned threads = 0;
};

}  // namespace qk
