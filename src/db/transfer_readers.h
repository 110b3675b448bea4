// Question files of the forms people have, read as a stream of items
// (question, answer, points), one at a time, in bounded memory however
// large the file: the import's backslash lines, CSV and TSV (RFC 4180),
// a JSON array of objects, and the response of the Open Trivia DB.
#pragma once

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>

#include "base/utf8.h"

namespace qk {

enum class TransferFormat { kImport, kCsv, kTsv, kJson, kOpentdb };

// Bytes kept of a field: far more than any check passes; the rest is read
// without being held, and the field is marked cut.
constexpr size_t kTransferFieldKept = 1 << 16;
// Objects and arrays nested deeper than this are refused as unreadable.
constexpr int kJsonDepthLimit = 32;

struct TransferField {
  std::string text;  // the bytes as the file holds them (JSON: UTF-8, unescaped)
  bool given = false;
  bool cut = false;
};

struct TransferItem {
  uint64_t where = 0;  // the line it starts on (from 1), or its index in the JSON array (from 0)
  TransferField question, answer, points;
  TransferField type, difficulty;  // the Open Trivia DB's
  std::string fault;               // what makes it no item, in words; empty for an item
};

// A file that cannot be read as its form: nothing of it is imported.
struct TransferParseError {
  uint64_t where;  // the line, or the byte for JSON
  std::string words;
};

// The bytes of a file as the readers take them: a byte order mark at its
// start dropped, every byte shown to a sniffer that tells whether the file
// is UTF-8; for JSON, a string longer than the bound is cut (the rest up to
// its closing quote left out, at a character's edge), so that no reader
// holds more.
class TransferSource : public std::streambuf {
 public:
  TransferSource(std::streambuf& from, bool json);
  bool marked() const { return marked_; }
  bool IsUtf8() const { return marked_ || sniffer_.IsUtf8(); }
  // Whether the JSON string read last was cut; cleared by the call.
  bool TakeCut();

 protected:
  int_type underflow() override;

 private:
  bool Fill();
  std::streambuf& from_;
  bool json_;
  bool first_ = true;
  bool marked_ = false;
  Utf8Sniffer sniffer_;
  char in_[1 << 16];
  size_t in_at_ = 0, in_end_ = 0;
  char out_[1 << 16];
  // The JSON string state.
  bool in_string_ = false, escape_ = false, dropping_ = false, cut_ = false;
  int hex_left_ = 0;
  size_t string_bytes_ = 0;
};

// Every item of the file, in order. Throws TransferParseError for a file
// that is not of the form (an unclosed quoted field, JSON that does not
// parse or nests too deep, a top level of another shape).
void ReadTransferItems(TransferFormat format, TransferSource& in,
                       const std::function<void(TransferItem&)>& each);

// Open Trivia DB texts hold HTML character references (&quot; &#039;
// &eacute;): each one it knows becomes its character, in UTF-8.
std::string DecodeHtmlEntities(const std::string& utf8);

}  // namespace qk
