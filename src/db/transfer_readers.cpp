/*
 * Turns a byte stream into TransferItems, handed one at a time to a callback. TransferSource sits
 * between the file and the readers: it refills in blocks and, for JSON, shortens long strings
 * before the parser sees them. ReadTransferItems picks the reader: a line splitter, a quote-aware
 * state machine for CSV and TSV, or a SAX handler that tracks nesting depth. A bad item still
 * reaches the callback, with its fault in words; a file that breaks its form ends in a thrown
 * TransferParseError, possibly after earlier items were handed over.
 */
#include "db/transfer_readers.h"

#include <cstring>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "store/import.h"

namespace qk {

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

// The bound counts bytes, so text kept here may end inside a multi-byte character. Later bytes are
// dropped, and the caller goes on reading to find the field's end.
void Keep(TransferField& f, char c) {
  if (f.text.size() < kTransferFieldKept) {
    f.text.push_back(c);
  } else {
    f.cut = true;
  }
}

}  // namespace

TransferSource::TransferSource(std::streambuf& from, bool json) : from_(from), json_(json) {
  // An empty get area makes the first read call underflow. `from` is held by reference and must
  // outlive this object.
  setg(out_, out_, out_);
}

bool TransferSource::TakeCut() {
  bool cut = cut_;
  cut_ = false;
  return cut;
}

TransferSource::int_type TransferSource::underflow() {
  // A loop, because Fill can succeed and give no bytes: a file of just the mark, or a block that
  // lies wholly inside a dropped string.
  while (gptr() == egptr())
    if (!Fill()) return kEnd;
  // to_int_type keeps byte 0xFF at 255, apart from the end-of-file value.
  return traits_type::to_int_type(*gptr());
}

bool TransferSource::Fill() {
  // A new block is read once the last one is used up. In JSON one block can serve several calls,
  // as each closing quote ends a piece.
  if (in_at_ == in_end_) {
    std::streamsize n = from_.sgetn(in_, sizeof in_);
    if (n <= 0) return false;
    in_at_ = 0;
    in_end_ = static_cast<size_t>(n);
    if (first_) {
      first_ = false;
      // The mark is read whole from the first piece (a file shorter than it
      // is no UTF-8 file with a mark).
      if (std::string_view(in_, in_end_).substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        marked_ = true;
        in_at_ = kUtf8Mark.size();
      }
    }
    // Stands inside the refill branch so that each byte is sniffed once, before JSON cutting and
    // without the mark.
    sniffer_.Feed(std::string_view(in_ + in_at_, in_end_ - in_at_));
  }
  // A byte read gives at most one byte out, and both buffers have the same size, so out_ cannot
  // overflow.
  size_t out = 0;
  if (!json_) {
    out = in_end_ - in_at_;
    std::memcpy(out_, in_ + in_at_, out);
    in_at_ = in_end_;
  }
  // JSON: a piece ends after a string's closing quote, so that the parser
  // has taken that string before the next one begins here.
  while (json_ && in_at_ < in_end_) {
    const char c = in_[in_at_++];
    const uint8_t b = static_cast<uint8_t>(c);
    if (!in_string_) {
      if (c == '"') {
        in_string_ = true;
        string_bytes_ = 0;
        // The flag belongs to one string, so it is cleared as the next one opens; the reader must
        // have asked for it by then.
        cut_ = false;
      }
      out_[out++] = c;
      continue;
    }
    if (dropping_) {
      // The rest of a long string: left out up to its closing quote.
      if (escape_) {
        // The byte after a backslash is skipped unexamined, so an escaped quote does not end the
        // string.
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        dropping_ = false;
        in_string_ = false;
        // The closing quote still goes out, so the parser sees a complete, shorter string.
        out_[out++] = c;
        break;
      }
      continue;
    }
    if (escape_) {
      escape_ = false;
      if (c == 'u') hex_left_ = 4;
    } else if (hex_left_ > 0) {
      --hex_left_;
    } else if (c == '\\') {
      escape_ = true;
    } else if (c == '"') {
      in_string_ = false;
      out_[out++] = c;
      break;
    } else if (string_bytes_ >= kTransferFieldKept && (b & 0xC0) != 0x80) {
      dropping_ = true;
      cut_ = true;
      continue;
    }
    ++string_bytes_;
    out_[out++] = c;
  }
  setg(out_, out_, out_ + out);
  return true;
}

std::string DecodeHtmlEntities(const std::string& utf8) {
  struct Named {
    const char* name;
    char32_t cp;
  };
  static constexpr Named kNamed[] = {
      {"quot", 0x22},    {"amp", 0x26},     {"apos", 0x27},    {"lt", 0x3C},
      {"gt", 0x3E},      {"nbsp", 0xA0},    {"iexcl", 0xA1},   {"cent", 0xA2},
      {"pound", 0xA3},   {"yen", 0xA5},     {"sect", 0xA7},    {"copy", 0xA9},
      {"laquo", 0xAB},   {"reg", 0xAE},     {"deg", 0xB0},     {"plusmn", 0xB1},
      {"sup2", 0xB2},    {"micro", 0xB5},   {"middot", 0xB7},  {"raquo", 0xBB},
      {"frac14", 0xBC},  {"frac12", 0xBD},  {"iquest", 0xBF},  {"Agrave", 0xC0},
      {"Aacute", 0xC1},  {"Acirc", 0xC2},   {"Atilde", 0xC3},  {"Auml", 0xC4},
      {"Aring", 0xC5},   {"AElig", 0xC6},   {"Ccedil", 0xC7},  {"Egrave", 0xC8},
      {"Eacute", 0xC9},  {"Ecirc", 0xCA},   {"Euml", 0xCB},    {"Igrave", 0xCC},
      {"Iacute", 0xCD},  {"Icirc", 0xCE},   {"Iuml", 0xCF},    {"Ntilde", 0xD1},
      {"Ograve", 0xD2},  {"Oacute", 0xD3},  {"Ocirc", 0xD4},   {"Otilde", 0xD5},
      {"Ouml", 0xD6},    {"times", 0xD7},   {"Oslash", 0xD8},  {"Ugrave", 0xD9},
      {"Uacute", 0xDA},  {"Ucirc", 0xDB},   {"Uuml", 0xDC},    {"Yacute", 0xDD},
      {"szlig", 0xDF},   {"agrave", 0xE0},  {"aacute", 0xE1},  {"acirc", 0xE2},
      {"atilde", 0xE3},  {"auml", 0xE4},    {"aring", 0xE5},   {"aelig", 0xE6},
      {"ccedil", 0xE7},  {"egrave", 0xE8},  {"eacute", 0xE9},  {"ecirc", 0xEA},
      {"euml", 0xEB},    {"igrave", 0xEC},  {"iacute", 0xED},  {"icirc", 0xEE},
      {"iuml", 0xEF},    {"ntilde", 0xF1},  {"ograve", 0xF2},  {"oacute", 0xF3},
      {"ocirc", 0xF4},   {"otilde", 0xF5},  {"ouml", 0xF6},    {"divide", 0xF7},
      {"oslash", 0xF8},  {"ugrave", 0xF9},  {"uacute", 0xFA},  {"ucirc", 0xFB},
      {"uuml", 0xFC},    {"yacute", 0xFD},  {"yuml", 0xFF},    {"OElig", 0x152},
      {"oelig", 0x153},  {"Scaron", 0x160}, {"scaron", 0x161}, {"pi", 0x3C0},
      {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
      {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bull", 0x2022},  {"hellip", 0x2026},
      {"prime", 0x2032}, {"euro", 0x20AC},  {"trade", 0x2122},
  };
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t semi = utf8[i] == '&' ? utf8.find(';', i) : std::string::npos;
    // An ampersand with no semicolon within 10 bytes is plain text. This also holds the name to 9
    // characters, which the number parsing below relies on.
    if (semi == std::string::npos || semi - i > 10) {
      out.push_back(utf8[i++]);
      continue;
    }
    const std::string name = utf8.substr(i + 1, semi - i - 1);
    char32_t cp = 0;
    bool known = false;
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      known = !digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                              : "0123456789") == std::string::npos;
      if (known) {
        // At most 8 digits get here, so stoul cannot overflow. The base is given outright, so the
        // leading zero of "&#039;" does not mean octal: it reads as 39, the apostrophe.
        unsigned long v = std::stoul(digits, nullptr, hex ? 16 : 10);
        // Surrogates and values past the end of Unicode are no characters; such a reference stays
        // as it was written.
        known = v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
        cp = static_cast<char32_t>(v);
      }
    } else {
      for (const Named& n : kNamed)
        if (name == n.name) {
          cp = n.cp;
          known = true;
        }
    }
    if (!known) {
      // Just the ampersand is copied, so a reference further on is still found: in "&x&lt;" the
      // name "x&lt" is unknown, but "&lt;" is decoded later.
      out.push_back(utf8[i++]);
      continue;
    }
    AppendUtf8(out, cp);
    // Decoded text is not scanned again: "&amp;lt;" becomes "&lt;", not "<".
    i = semi + 1;
  }
  return out;
}

namespace {

// The import's backslash lines: a line ends at CR LF, CR or LF.
void ReadImportLines(TransferSource& in, const std::function<void(TransferItem&)>& each) {
  uint64_t line = 0;
  for (;;) {
    // Peeking first means that a line end at the end of the file does not start one more, empty
    // item.
    int c = in.sgetc();
    if (c == kEnd) return;
    TransferField whole;
    for (;;) {
      c = in.sbumpc();
      if (c == kEnd || c == '\n') break;
      if (c == '\r') {
        if (in.sgetc() == '\n') in.sbumpc();
        break;
      }
      // Zero bytes are left out of the line.
      if (c != 0) Keep(whole, static_cast<char>(c));
    }
    TransferItem item;
    item.where = ++line;
    std::string fields[3];
    ImportCheck split = SplitImportLine(whole.text, fields);
    if (split != ImportCheck::kValid) {
      item.fault = ImportCheckMessage(split);
    } else {
      item.question = {fields[0], true, false};
      item.answer = {fields[1], true, false};
      // A cut loses the end of the line, so it is marked on the last field.
      item.points = {fields[2], true, whole.cut};
    }
    each(item);
  }
}

// Strips blanks and tabs at both ends and lowers ASCII letters, for comparing header names; a text
// of blanks gives "".
std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  std::string t = s.substr(a, b - a + 1);
  for (char& ch : t)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return t;
}

// RFC 4180 records, with `sep` between fields; a header row of the names
// question, answer and points says where each stands.
class DelimitedReader {
 public:
  DelimitedReader(char sep, const std::function<void(TransferItem&)>& each)
      : sep_(sep), each_(each) {}

  // One pass with one byte of lookahead. `a,"b""c",5` gives the fields a, b"c and 5. `line` counts
  // line ends, also those inside quotes, while `start` stays at the line where the record began.
  void Read(TransferSource& in) {
    uint64_t line = 1, quote_line = 0, start = 1;
    bool in_quotes = false, quoted = false;
    TransferField cur;
    std::vector<TransferField> fields;
    auto end_field = [&] {
      cur.given = true;
      fields.push_back(std::move(cur));
      cur = TransferField{};
      quoted = false;
    };
    auto end_record = [&](uint64_t next) {
      // A line with nothing on it is skipped, but a line holding just "" is a record with one
      // empty field; `quoted` tells them apart.
      const bool blank = fields.empty() && cur.text.empty() && !cur.cut && !quoted;
      if (!blank) {
        end_field();
        Record(fields, start);
      }
      fields.clear();
      start = next;
    };
    for (;;) {
      int c = in.sbumpc();
      if (c == kEnd) {
        if (in_quotes)
          throw TransferParseError{quote_line, "a quoted field begins here and is never closed"};
        // Ends a last record that has no line end; after a final line end the record is blank and
        // gives nothing.
        end_record(line);
        return;
      }
      const char ch = static_cast<char>(c);
      if (in_quotes) {
        if (ch == '"') {
          if (in.sgetc() == '"') {
            in.sbumpc();
            Keep(cur, '"');
          } else {
            in_quotes = false;
          }
          continue;
        }
        // CR LF inside quotes counts as one line, at its LF, though both bytes are kept in the
        // field.
        if (ch == '\n' || (ch == '\r' && in.sgetc() != '\n')) ++line;
        Keep(cur, ch);
        continue;
      }
      // A quote opens a quoted field only at the field's start; in ab"c it is an ordinary
      // character.
      if (ch == '"' && cur.text.empty() && !quoted) {
        in_quotes = quoted = true;
        quote_line = line;
      } else if (ch == sep_) {
        end_field();
      } else if (ch == '\r' || ch == '\n') {
        if (ch == '\r' && in.sgetc() == '\n') in.sbumpc();
        end_record(++line);
      } else if (ch != 0) {
        Keep(cur, ch);
      }
    }
  }

 private:
  // The first record is the header when every field is one of the names
  // (any case, blanks around) and the question is among them.
  bool TakeHeader(const std::vector<TransferField>& fields) {
    // Collects into a local array, so a first record that proves to be data leaves the default
    // columns untouched. "Answer,Question" gives {1, 0, -1} with 2 columns; a repeated or unknown
    // name means no header.
    static constexpr const char* kNames[] = {"question", "answer", "points"};
    int col[3] = {-1, -1, -1};
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string name = Trimmed(fields[i].text);
      int which = -1;
      for (int k = 0; k < 3; ++k)
        if (name == kNames[k]) which = k;
      if (which < 0 || col[which] >= 0) return false;
      col[which] = static_cast<int>(i);
    }
    if (col[0] < 0) return false;
    std::memcpy(col_, col, sizeof col_);
    columns_ = fields.size();
    header_ = true;
    return true;
  }

  // Too many fields make a fault, since an unquoted separator may have shifted them. Too few are
  // accepted: the absent ones keep `given` false.
  void Record(std::vector<TransferField>& fields, uint64_t start) {
    if (first_) {
      first_ = false;
      if (TakeHeader(fields)) return;
    }
    TransferItem item;
    item.where = start;
    if (fields.size() > columns_) {
      item.fault = std::to_string(fields.size()) + " fields where " + std::to_string(columns_) +
                   " are read (" + (header_ ? "the header's" : "question, answer, points") + ")";
    } else {
      TransferField* to[3] = {&item.question, &item.answer, &item.points};
      for (int k = 0; k < 3; ++k)
        if (col_[k] >= 0 && static_cast<size_t>(col_[k]) < fields.size())
          *to[k] = std::move(fields[static_cast<size_t>(col_[k])]);
    }
    each_(item);
  }

  char sep_;
  // A reference to the caller's callback, so the reader must not outlive the call that made it.
  const std::function<void(TransferItem&)>& each_;
  bool first_ = true;
  int col_[3] = {0, 1, 2};
  size_t columns_ = 3;
  bool header_ = false;
};

using Json = nlohmann::json;

// The items of a JSON array of objects (`json`), or of the results[] of an
// Open Trivia DB response (`opentdb`), taken as the parser goes by.
class JsonItems : public nlohmann::json_sax<Json> {
 public:
  JsonItems(bool opentdb, TransferSource& in, const std::function<void(TransferItem&)>& each)
      : opentdb_(opentdb), in_(in), each_(each) {}

  // A null pointer tells Scalar that there is no value to take.
  bool null() override { return Scalar(nullptr); }
  bool boolean(bool v) override {
    std::string t = v ? "TRUE" : "FALSE";
    return Scalar(&t);
  }
  bool number_integer(number_integer_t v) override {
    std::string t = std::to_string(v);
    return Scalar(&t);
  }
  bool number_unsigned(number_unsigned_t v) override {
    std::string t = std::to_string(v);
    return Scalar(&t);
  }
  // Takes the number's source text, so 1.50 stays "1.50" and is not reformatted.
  bool number_float(number_float_t, const string_t& s) override {
    std::string t = s;
    return Scalar(&t);
  }
  bool string(string_t& s) override {
    cut_ = in_.TakeCut();
    return Scalar(&s);
  }
  bool binary(binary_t&) override { return Scalar(nullptr); }
  bool key(string_t& k) override {
    // A key that was cut is far longer than the known names and matches none, so its flag is
    // thrown away.
    in_.TakeCut();
    key_ = k;
    return true;
  }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t at, const std::string&,
                   const nlohmann::detail::exception& e) override {
    // Kept for Finish to throw once the parser has returned; false stops the parse.
    error_ = TransferParseError{at, e.what()};
    return false;
  }

  void Finish(bool parsed) {
    // The stored error goes first, as it has the precise words; a stopped parse also returns
    // false. An empty array passes the last check, because saw_items_ is set when the array opens.
    if (error_) throw *error_;
    if (!parsed) throw TransferParseError{0, "the JSON could not be read"};
    if (!saw_items_)
      throw TransferParseError{0, opentdb_ ? "no results[] array: not an Open Trivia DB response"
                                           : "the top level is not an array of questions"};
  }

 private:
  // The depth of the items' array, and of each item in it.
  int ArrayDepth() const { return opentdb_ ? 2 : 1; }

  bool Fail(const std::string& words) {
    error_ = TransferParseError{0, words};
    return false;
  }

  // Depth counts the container being opened. In plain JSON the array is at depth 1 and its items
  // at 2; in an Open Trivia DB response results[] is at 2 and its items at 3.
  bool Open(bool array) {
    const int depth = static_cast<int>(arrays_.size()) + 1;
    if (depth > kJsonDepthLimit)
      return Fail("nested deeper than " + std::to_string(kJsonDepthLimit) + " levels");
    if (depth == 1) {
      if (array != !opentdb_)
        return Fail(opentdb_ ? "the top level is not an object (an Open Trivia DB response)"
                             : "the top level is not an array of questions");
    } else if (opentdb_ && depth == 2 && key_ == "results" && array) {
      saw_items_ = true;
      in_items_ = true;
    } else if (in_items_ && depth == ArrayDepth() + 1) {
      StartItem();
      if (array) item_.fault = "not an object";
    } else if (in_items_ && depth == ArrayDepth() + 2) {
      // An object or array as a field's value. Under a known key it faults the item; under
      // another, such as incorrect_answers, it lands in ignored_ and does no harm.
      Given(key_)->given = true;
      Mark(key_, "is not a text");
    }
    if (depth == 1 && !opentdb_) {
      saw_items_ = true;
      in_items_ = true;
    }
    arrays_.push_back(array);
    return true;
  }

  bool Close() {
    const int depth = static_cast<int>(arrays_.size());
    arrays_.pop_back();
    // An item is handed over when it closes, after its last key. Leaving the array clears
    // in_items_, so what follows results[] is not taken for items.
    if (in_items_ && depth == ArrayDepth() + 1) each_(item_);
    if (in_items_ && depth == ArrayDepth()) in_items_ = false;
    return true;
  }

  bool Scalar(std::string* text) {
    const int depth = static_cast<int>(arrays_.size());
    if (in_items_ && depth == ArrayDepth()) {
      // A bare value in the array still uses up an index, so the positions reported for later
      // items stay right.
      StartItem();
      item_.fault = "not an object";
      each_(item_);
    } else if (in_items_ && depth == ArrayDepth() + 1) {
      TransferField* f = Given(key_);
      if (f == &ignored_) return true;
      if (text == nullptr) return true;  // null: as if not there
      f->given = true;
      f->text = *text;
      f->cut = cut_;
      // Just these two texts are decoded; type and difficulty are kept as the parser gave them.
      if (opentdb_ && (f == &item_.question || f == &item_.answer))
        f->text = DecodeHtmlEntities(f->text);
    }
    cut_ = false;
    return true;
  }

  // A fresh item keeps the last one's fields and fault from leaking in.
  void StartItem() {
    item_ = TransferItem{};
    item_.where = index_++;
  }

  // Unknown keys get a scratch field, so callers can write through the pointer without a null
  // check. A key given twice yields the same field, and the later text wins.
  TransferField* Given(const std::string& key) {
    if (key == "question") return &item_.question;
    if (key == (opentdb_ ? "correct_answer" : "answer")) return &item_.answer;
    if (!opentdb_ && key == "points") return &item_.points;
    if (opentdb_ && key == "type") return &item_.type;
    if (opentdb_ && key == "difficulty") return &item_.difficulty;
    ignored_ = TransferField{};
    return &ignored_;
  }

  void Mark(const std::string& key, const char* words) {
    if (Given(key) != &ignored_ && item_.fault.empty()) item_.fault = key + " " + words;
  }

  bool opentdb_;
  TransferSource& in_;
  const std::function<void(TransferItem&)>& each_;
  std::vector<bool> arrays_;
  std::string key_;
  bool in_items_ = false, saw_items_ = false, cut_ = false;
  uint64_t index_ = 0;
  TransferItem item_;
  TransferField ignored_;
  std::optional<TransferParseError> error_;
};

}  // namespace

// `in` must have been built with `json` true for the two JSON forms and false for the rest, since
// the cutting depends on it. As a throw can follow items already handed over, a caller that wants
// all or nothing must hold them until this returns.
void ReadTransferItems(TransferFormat format, TransferSource& in,
                       const std::function<void(TransferItem&)>& each) {
  switch (format) {
    case TransferFormat::kImport:
      ReadImportLines(in, each);
      return;
    case TransferFormat::kCsv:
    case TransferFormat::kTsv:
      DelimitedReader(format == TransferFormat::kCsv ? ',' : '\t', each).Read(in);
      return;
    case TransferFormat::kJson:
    case TransferFormat::kOpentdb: {
      JsonItems items(format == TransferFormat::kOpentdb, in, each);
      std::istream stream(&in);
      bool parsed = Json::sax_parse(stream, &items);
      items.Finish(parsed);
      return;
    }
  }
}

}  // namespace qk
