// A record is a line: the question database read line by line, each line
// judged by whether it holds exactly one whole record for the readers.
//
// A record begins where a line begins (blanks, tabs and empty lines before
// it are passed over, as the rotation passes over them), its three fields
// are read with the program's own field readers, and its third field must
// end where a line ends: a line end that the readers take inside a quoted
// value is part of the value, so such a record stands on more than one
// line of the file. A line that holds fewer fields (the record would take
// the rest from the next line) or more (the next record would begin inside
// it) is refused, as is a points field that the number reader does not read
// whole. Reading goes on at the next line after a refused one, so that
// every refused line is found and every whole record after it keeps its
// place. One exception: a record that the data ends inside, on the last
// line, is an unfinished record, which the writers end and the rotation
// carries over as it stands.
//
// The reader holds one line's fields at a time (each cut to a bound), so a
// database of any size is read in bounded memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "files/record_runs.h"

namespace qk {

enum class LineVerdict {
  kRecord,      // one whole record
  kRefused,     // not one whole record
  kUnfinished,  // the data ends inside the record on the last line
};

enum class LineFault {
  kNone,
  kTooFewFields,    // the line ends after the first or second field
  kTooManyFields,   // the third field does not end the line
  kRunsOn,          // a quoted field runs on past the line end, and the record does not end there
  kPointsLeftOver,  // the number reader stops inside the points field
  kPointsOverflow,  // the number reader raises 6 on the points field
  kCutShort,        // the data ends before the third field (refused when on more than one line)
};

struct RecordLine {
  LineVerdict verdict = LineVerdict::kRecord;
  LineFault fault = LineFault::kNone;
  // What is wrong, in words (code page 437; control bytes of a quoted
  // excerpt written as \r, \n, \t or \xHH); empty for a record.
  std::string what;
  uint64_t line = 0;   // the line of the file it begins on, from 1
  uint64_t lines = 1;  // the lines of the file it stands on
  // Its bytes: from the start of its first line to after its last line end
  // (or to the end of the data).
  off_t begin = 0;
  off_t end = 0;
  bool line_end = true;  // false when the data ends it
  uint64_t index = 0;    // a record's number in the rotation's order, from 1
  // The fields as ReadField reads them, each cut to the reader's bound; for
  // a record, and as far as they were read for the others.
  std::string field[3];
  bool cut = false;    // a field was longer than the bound
  int16_t points = 0;  // a record's points as the number reader gives them
  // A record's fields written again in the rewrite's form (the text and the
  // answer between double quotes, the points bare) and read back: what
  // would read differently, in words; empty when each reads back as it is.
  std::string texts_fault;   // the text or the answer (also for the question set's form)
  std::string points_fault;  // the points
  // A record after those whose points are read by the number reader: what
  // that reader would make of them when a set takes it (see
  // RecordLineOptions::judge_later_points), in words; empty when it reads
  // them whole.
  std::string later_points_fault;
  uint64_t length[3] = {};  // the fields' whole lengths, as far as they were read
};

// A whole record of a run of lines in the writers' forms (see
// RecordLineReader::NextRun): what Next would give of it, the fields as
// views into the read buffer, each cut to the reader's bound.
struct RunRecord {
  uint64_t line = 0;
  off_t begin = 0;
  off_t end = 0;
  uint64_t index = 0;
  std::string_view field[3];
  bool cut = false;
  int16_t points = 0;
  uint64_t length[3] = {};
};

// The same as Next gives it.
void ToRecordLine(const RunRecord& r, RecordLine& l);

struct RecordLineOptions {
  // Bytes kept of each field (0: none; the verdict is the same).
  size_t keep = 4096;
  // Records up to this number in the rotation's order have their points
  // read by the number reader too (the set's records; by default every
  // record, as each may be taken into a set some night).
  uint64_t number_points = UINT64_MAX;
  // Records after those have their points read by the number reader too,
  // what it finds noted in later_points_fault rather than refused.
  bool judge_later_points = false;
};

class RecordLineReader {
 public:
  // Over a file opened for input, read from its first byte on.
  RecordLineReader(Files& files, TextFile in, RecordLineOptions options = {});

  // The next line that holds something; false once only blanks, empty
  // lines or nothing are left before the end of the data.
  bool Next(RecordLine& l);
  // The whole records from where Next would go on that stand in the read
  // buffer in the forms the writers leave (files/record_runs.h), each given
  // to `each` as Next would give it, the views valid during the call.
  // Returns how many; 0, having read nothing, when the next line is no such
  // record or its points need the number reader: Next reads it.
  size_t NextRun(const std::function<void(const RunRecord&)>& each);

  // Reading goes on from `offset`, the start of line `line` (0 when not
  // known), as the first line of the file: for a reader that takes over
  // from another one somewhere in the file.
  void StartAt(off_t offset, uint64_t line);
  // The same after `records` whole records that another reader has read
  // up to there, which this one counts on from.
  void TakeOver(off_t offset, uint64_t line, uint64_t records) {
    StartAt(offset, line);
    records_ = records;
  }
  // Where the line after the one Next gave begins.
  off_t next() const { return next_; }

  // Once Next has given false: the offset where the readers' data ends (the
  // physical end, or an end-of-data byte), and the lines of the file up to
  // there.
  off_t data_end() const { return data_end_; }
  uint64_t lines() const { return line_ - 1; }
  uint64_t records() const { return records_; }

 private:
  void PassBlanks(off_t from, off_t to, off_t* line_start);
  off_t LineEndFrom(off_t from);
  uint64_t LinesIn(off_t from, off_t to);
  bool EndsInLineEnd(off_t end);
  void ReadSlowly(RecordLine& l, off_t* p3, size_t* fields, FieldRead::End* last,
                  bool* data_ran_out, int* spans, FieldRead reads[3]);
  void Refuse(RecordLine& l, LineFault fault, std::string what);
  void ReadPoints(RecordLine& l, off_t p3, off_t end, bool plays);

  Files& files_;
  TextFile in_;
  RecordLineOptions options_;
  // Where the fields of a run's lines stand, a run of at most kRunLines.
  static constexpr size_t kRunLines = 1024;
  std::vector<RunLine> run_lines_;
  off_t next_ = 0;     // where the next line begins
  uint64_t line_ = 1;  // its number
  uint64_t records_ = 0;
  off_t data_end_ = 0;
  uint64_t scratch_length_ = 0;
};

// True when the fields, written in the rewrite's form (the text and the
// answer quoted, the points bare), read back as exactly these fields, the
// points whole for the number reader too.
bool RewriteFormReadsBack(std::string_view text, std::string_view answer, std::string_view points);

// What keeps a whole record from being written in the rewrite's form so that
// it reads back (a double quote in its question or answer, a points text
// that a bare field does not keep), in words; empty when nothing does. Such
// a record stands whole on its line, but a rewrite cannot carry it.
std::string RewriteFault(const RecordLine& l);

// The same told from how each field was read (Files::ReadField with a
// FieldRead), so that a field of any length is judged without being held:
// the words of what would read back differently, empty when nothing would.
// With number_reader the points must also be whole for the number reader.
std::string QuotedFieldFault(const char* name, const FieldRead& read, std::string_view head);
std::string BareFieldFault(const char* name, const FieldRead& read, std::string_view head,
                           bool number_reader);

// A few dozen bytes of a field for the words of a refusal: between double
// quotes, control bytes written as \r, \n, \t or \xHH, cut with "...".
std::string QuotedExcerpt(std::string_view bytes);

}  // namespace qk
