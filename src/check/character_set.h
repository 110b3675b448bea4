// Text that is not code page 437: a UTF-8 byte order mark at the start of a
// file, and bytes that form UTF-8 characters, as a modern editor leaves them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qk {
class Files;
class Os;
}  // namespace qk

namespace qk::check {

class Report;

// The byte order mark and the UTF-8 characters of one file, its bytes
// handed in order from the first, in pieces of any size: so that a pass
// that reads the file anyway can look at them as they go by.
class CharacterScan {
 public:
  CharacterScan();
  ~CharacterScan();
  CharacterScan(const CharacterScan&) = delete;
  CharacterScan& operator=(const CharacterScan&) = delete;

  void Take(std::string_view piece);
  // For the bytes of a piece of the file that begins at `at`, the start of
  // line `line` after a line end: no mark to look for, no character under
  // way.
  void StartAt(uint64_t line, uint64_t at);
  // What a scan of the bytes right after this one's found.
  void Append(const CharacterScan& later);
  // What the bytes taken show, as CheckCharacterSet reports it.
  void ReportTo(Report& rep, const char* name, bool utf8);

 private:
  struct Count;
  void Start();
  std::unique_ptr<Count> count_;
  std::string head_;  // the first bytes, until there are three
  bool started_ = false, mark_ = false;
  bool ended_ = false;  // at an end-of-data byte: the readers take nothing after it
};

// Reports a byte order mark at the start of the file, and with utf8 the
// first of the bytes that form multi-byte UTF-8 characters with how many
// there are, each with the command that converts the file. A file that
// does not open is left to the other checks.
void CheckCharacterSet(Files& files, Os& os, Report& rep, const char* name, bool utf8);

}  // namespace qk::check
