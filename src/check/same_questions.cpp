#include "check/same_questions.h"

#include <bit>
#include <functional>
#include <string>
#include <utility>

#include "base/run_error.h"
#include "check/record_chain.h"
#include "check/report.h"
#include "files/files.h"
#include "files/os.h"
#include "program/data_files.h"

namespace qk::check {

namespace {

// Bytes of a question kept for the comparison: the record scan's bound.
constexpr size_t kKept = size_t{1} << 16;

// Where a record line stands, in the one number the finder keeps for it:
// its offset and its line side by side, when both fit in 64 bits (any file
// under 4 GiB), an index into a list of them otherwise (one a candidate's
// question).
class Places {
 public:
  Places(uint64_t size, uint64_t lines)
      : line_bits_(std::bit_width(lines)),
        packed_(std::bit_width(size) + line_bits_ <= 64 && line_bits_ < 64) {}
  uint64_t Keep(uint64_t offset, uint64_t line) {
    if (packed_) return offset << line_bits_ | line;
    list_.push_back({offset, line});
    return list_.size() - 1;
  }
  // The offset and the line of a place kept.
  std::pair<uint64_t, uint64_t> At(uint64_t place) const {
    if (!packed_) return list_[place];
    return {place >> line_bits_, place & ((uint64_t{1} << line_bits_) - 1)};
  }

 private:
  int line_bits_;
  bool packed_;
  std::vector<std::pair<uint64_t, uint64_t>> list_;
};

// The question of the record line at an offset, read again in small
// pieces: a look reads a few kilobytes, not the reader's whole buffer.
class EarlierQuestion {
 public:
  explicit EarlierQuestion(Os& os)
      : os_(os), files_(os_), f_(files_.OpenTextFile(kDatabaseFile, FileMode::kInput)) {}
  const std::string& At(uint64_t offset) {
    files_.SkipInputTo(f_, static_cast<off_t>(offset));
    FieldRead read;
    files_.ReadField(f_, text_, kKept, &read);
    return text_;
  }

 private:
  SmallReadsOs os_;
  Files files_;
  TextFile f_;
  std::string text_;
};

}  // namespace

uint64_t QuestionHash(std::string_view question) { return std::hash<std::string_view>{}(question); }

SameQuestions::SameQuestions(uint64_t size, const CopySizing& sizing)
    : finder_(size / 32, sizing) {}

void SameQuestions::Note(std::string_view question) { finder_.Note(QuestionHash(question)); }

void SameQuestions::ReportCopies(Files& files, Os& os, Report& rep,
                                 const std::vector<bool>& record_lines, uint64_t size) {
  if (!finder_.Prepare()) return;
  try {
    Places places(size, record_lines.size());
    EarlierQuestion earlier(os);
    TextFile f = files.OpenTextFile(kDatabaseFile, FileMode::kInput);
    std::string question;
    uint64_t at = 0, length = 0;
    FieldRead read;
    for (uint64_t line = 1; line <= record_lines.size(); ++line) {
      if (files.EndOfFile(f)) break;
      const uint64_t start = at;
      files.ReadTextLine(f, 0, &length);
      at = Pos(files, f);
      if (!record_lines[line - 1]) continue;
      files.SkipInputTo(f, static_cast<off_t>(start));
      files.ReadField(f, question, kKept, &read);
      files.SkipInputTo(f, static_cast<off_t>(at));
      const uint64_t hash = QuestionHash(question);
      if (!finder_.Candidate(hash)) continue;
      const uint64_t here = places.Keep(start, line);
      const std::vector<uint64_t>& before = finder_.Earlier(hash, here);
      if (before.empty()) continue;
      bool copy = false;
      for (uint64_t e : before) {
        const auto [offset, first_line] = places.At(e);
        if (earlier.At(offset) != question) continue;
        rep.Finding(Place(kDatabaseFile, line, start) + "the same question as line " +
                    Num(first_line));
        copy = true;
        break;
      }
      if (!copy) finder_.Distinct(hash, here);
    }
    files.CloseAllFiles();
  } catch (const RunError& e) {
    files.CloseAllQuietly();
    rep.Unreadable(kDatabaseFile, e.number);
  }
}

}  // namespace qk::check
