// A question that stands twice in the question database, found in bounded
// memory however large the file: the first reading puts each record's
// question through a compact filter, the second reads the file again and
// compares each question the filter may have met before with the earlier
// one's text, read again from the file, so that only true copies count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/copy_finder.h"

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;

// The hash by which questions are compared, exactly as they stand.
uint64_t QuestionHash(std::string_view question);

class SameQuestions {
 public:
  // `size`: the database's bytes, which size the filter.
  SameQuestions(uint64_t size, const CopySizing& sizing);

  // The first reading: each record's question by its QuestionHash, in order.
  void Note(uint64_t hash) { finder_.Note(hash); }

  // The second: each record line (by line, from 1: one whole record begins
  // there) whose question an earlier one holds exactly, reported with the
  // line of the first. `size`: the file's bytes.
  void ReportCopies(Files& files, Os& os, Report& rep, const std::vector<bool>& record_lines,
                    uint64_t size);

 private:
  CopyFinder finder_;
};

}  // namespace qk::check
