// The record scan: one file of records read two ways at once, line by line
// and as a rotation reads its records, so that each line can be told to be
// one whole record of the rotation's, or what is wrong with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/record_chain.h"
#include "files/files.h"

namespace qk::check {

class Report;

// The raw bytes of a file, for what the readers do not hand back: the line
// end that closed a line, and NUL bytes. Read in order; bytes before the
// line being looked at are let go.
class RawBytes {
 public:
  explicit RawBytes(Os& os) : os_(os) {}
  ~RawBytes();
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;

  // Raises RunError 53 when the file does not open. Reading starts at `from`.
  void Open(const std::string& path, uint64_t from = 0);
  uint64_t size() const { return size_; }
  // Bytes [from, to) of the file; from never goes back.
  std::string_view Get(uint64_t from, uint64_t to);
  // The same bytes handed on a piece at a time, none of them held after.
  void Stream(uint64_t from, uint64_t to, const std::function<void(std::string_view)>& each);
  // Reads on to the end of the file, for on_read only (no look follows):
  // true when the end was reached, false when a read failed.
  bool ReadRest();

  // Every byte of the file as it is read, in order from the first, each
  // once, whatever part of it a look takes.
  std::function<void(std::string_view)> on_read;

 private:
  long ReadSome(char* to, size_t n);

  Os& os_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string buf_;
  uint64_t base_ = 0;
};

enum class LineEnd { kCrLf, kLf, kCr, kNone };

// Line ends other than CR LF, counted over a file: the program reads them,
// a rewrite turns them into CR LF, so each kind is one finding a file, at
// its first line.
class LineEndCount {
 public:
  void Note(LineEnd end, const std::string& where);
  // The counts of a later part of the same file.
  void Add(const LineEndCount& later);
  void ReportTo(Report& rep) const;

 private:
  uint64_t lf_ = 0, cr_ = 0;
  std::string lf_where_, cr_where_;
};

// Runs `read` over the file `name`; a file that cannot be read is
// reported so: gives the error number, 0 when the file was read.
int ReadOrReport(Files& files, Report& rep, const char* name, const std::function<void()>& read);

// What the readers make of one line read on its own from its first byte.
struct LineLook {
  uint64_t number = 0, start = 0, end = 0;
  std::string_view content;  // the raw bytes without the line end
  LineEnd line_end = LineEnd::kNone;
  size_t nuls = 0;
  uint64_t fields = 0;  // fields that begin on the line
  bool runs_on = false;
  uint64_t runs_to = 0;
  bool data_ended = false;
  std::vector<std::string> f;  // the first fields, one more than a record has
  // The record read with the number reader where the rule has one.
  bool number_whole = true;
  int number_error = 0;
  int value = 0;
};

class FileScan {
 public:
  FileScan(Files& files, Os& os, Report& rep, const RecordRule& rule)
      : files_(files), os_(os), rep_(rep), rule_(rule) {}

  // On each line that is one whole record read as such.
  std::function<void(const LineLook&, uint64_t index)> on_record;
  // On each line whose fields make one record, whatever its form.
  std::function<void(const LineLook&)> on_fields;
  // On every line, with its verdict.
  std::function<void(const LineLook&, bool record, uint64_t index)> on_line;

  uint64_t lines = 0;
  uint64_t data_end = 0;
  uint64_t size = 0;
  uint64_t records = 0;
  int chain_error = 0;
  uint64_t chain_error_line = 0;
  bool last_line_open = false;  // the data ends inside the last line

  // Raises the RunError of an opening or read that fails.
  void Run();
  // The same, a file that cannot be read reported so: gives the error
  // number, 0 when the file was read.
  int RunOrReport();

  std::string Where(const LineLook& l) const;

 private:
  void Classify(LineLook& l, std::string_view bytes);
  void Look(LineLook& l, TextFile look);
  void LookAtNumber(LineLook& l, TextFile look);
  void Follow(const LineLook& l, Chain& chain);

  // The rule for a record line (line_rule.cpp): reports what is wrong with
  // the line; true when it is one whole record in its writer's form.
  bool Judge(const LineLook& l);
  bool JudgeBytes(const LineLook& l);
  bool JudgeFields(const LineLook& l);
  std::string MissingFields(const LineLook& l) const;
  std::string Joined(size_t from, size_t to) const;
  std::string NumberField() const;
  std::string NumberText(const LineLook& l) const;

  Files& files_;
  Os& os_;
  Report& rep_;
  const RecordRule& rule_;
  std::string extra_;
  uint64_t field_starts_[8] = {};
  LineEndCount line_ends_;
};

}  // namespace qk::check
