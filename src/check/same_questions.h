// A question that stands twice in the question database, found in bounded
// memory however large the file: the first reading puts each record's
// question through a compact filter, the second reads the file again and
// compares each question the filter may have met before with the earlier
// one's text, read again from the file, so that only true copies count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "store/copy_finder.h"

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;
class Places;
class EarlierQuestion;
struct Candidates;

// The hash by which questions are compared, exactly as they stand.
uint64_t QuestionHash(std::string_view question);

// The lines that a whole record begins on, a bit a line, in runs of 4096
// lines: a run in which every line begins one (the usual case) takes no room.
class RecordLineSet {
 public:
  // Line `line` (from 1) begins a record or not, the lines before it that
  // were not added and the `lines` - 1 after it none.
  void Add(uint64_t line, uint64_t lines, bool record) {
    if (record && lines == 1 && line == size_ + 1 && size_ % kRun != 0) {
      ++size_;  // the usual case: the next line, in a run under way (its bit is set)
      return;
    }
    while (size_ + 1 < line) Push(false);
    Push(record);
    while (size_ < line + lines - 1) Push(false);
  }
  // Lines first to first + count - 1, each a record's one line.
  void AddRecords(uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) Add(first + i, 1, true);
  }
  uint64_t size() const { return size_; }
  // Line `line`, from 1, up to size().
  bool Begins(uint64_t line) const {
    const std::unique_ptr<Bits>& run = runs_[(line - 1) / kRun];
    return !run || (((*run)[(line - 1) % kRun / 64] >> ((line - 1) % 64)) & 1);
  }

 private:
  static constexpr uint64_t kRun = 4096;
  using Bits = std::array<uint64_t, kRun / 64>;
  void Push(bool begins) {
    if (size_ % kRun == 0) runs_.emplace_back();
    std::unique_ptr<Bits>& run = runs_.back();
    if (!begins) {
      if (!run) {
        run = std::make_unique<Bits>();
        run->fill(~uint64_t{0});
      }
      (*run)[size_ % kRun / 64] &= ~(uint64_t{1} << (size_ % 64));
    }
    ++size_;
  }
  std::vector<std::unique_ptr<Bits>> runs_;
  uint64_t size_ = 0;
};

// The lines of a piece of the file as RecordLineSet::Add takes them, kept
// until the pieces before it are in: runs of records' one lines as runs.
class RecordLineNotes {
 public:
  void Add(uint64_t line, uint64_t lines, bool record) {
    if (record && lines == 1 && !notes_.empty() && notes_.back().run &&
        notes_.back().line + notes_.back().lines == line) {
      ++notes_.back().lines;
      return;
    }
    notes_.push_back({line, lines, record, record && lines == 1});
  }
  void AddTo(RecordLineSet& set) const {
    for (const Note& n : notes_) {
      if (n.run) {
        set.AddRecords(n.line, n.lines);
      } else {
        set.Add(n.line, n.lines, n.record);
      }
    }
  }

 private:
  struct Note {
    uint64_t line, lines;
    bool record, run;
  };
  std::vector<Note> notes_;
};

// Where the file is read in pieces at once: the offset and the line
// number each piece starts at, the threads, and the file's bytes as cut.
struct FilePieces {
  std::vector<uint64_t> start, line;
  unsigned threads = 1;
  uint64_t size = 0;
};

class SameQuestions {
 public:
  // `size`: the database's bytes, which size the filter.
  SameQuestions(uint64_t size, const CopySizing& sizing);

  // The first reading: each record's question by its QuestionHash, in order.
  void Note(uint64_t hash) { finder_.Note(hash); }
  // The same where several threads note at once, each through its own.
  CopyFinder& finder() { return finder_; }
  // The lines of a piece, in their turn.
  void NoteLines(const RecordLineNotes& notes) { notes.AddTo(record_lines_); }

  // And each line, as RecordLineSet::Add.
  void NoteLine(uint64_t line, uint64_t lines, bool record) {
    record_lines_.Add(line, lines, record);
  }

  // The second: each record line whose question an earlier one holds
  // exactly, reported with the line of the first. `size`: the file's bytes.
  // With pieces, each piece's questions are read and looked up at once,
  // the copies told in order.
  void ReportCopies(Files& files, Os& os, Report& rep, uint64_t size,
                    const FilePieces* pieces = nullptr);

 private:
  void JudgePiece(Candidates& found, Places& places, EarlierQuestion& earlier, Os& os,
                  unsigned threads, Report& rep);
  CopyFinder finder_;
  RecordLineSet record_lines_;
};

}  // namespace qk::check
