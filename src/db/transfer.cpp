/*
 * Carries questions between the database and text files in both directions. TransferCommand reads
 * the options of import and export and starts one of the two. An import reads its file twice: the
 * first pass checks the form, settles the encoding and counts the items before the folder is
 * locked, and the second turns each item into a record line through ImportRun and appends it. An
 * export scans the database once and writes the records in blocks. A refused item or record is
 * reported and counted, and the run goes on with the next.
 */
#include "db/transfer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "base/cp437.h"
#include "base/error_numbers.h"
#include "base/run_error.h"
#include "base/utf8.h"
#include "console/clock.h"
#include "console/console.h"
#include "db/database.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/folder_transaction.h"
#include "program/program.h"
#include "store/add_dialog.h"
#include "store/copy_finder.h"
#include "store/database_append.h"
#include "store/import.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

namespace {

// Both JSON forms are UTF-8 whatever the encoding option says, and their errors name an item or a
// byte where the other forms name a line.
bool IsJson(TransferFormat f) {
  return f == TransferFormat::kJson || f == TransferFormat::kOpentdb;
}

// Where an item stands, as the refusals name it.
std::string Where(const ImportOptions& o, uint64_t where) {
  // A refusal reads "quiz.json[3]" for the JSON forms and "quiz.csv:3" for the others.
  return IsJson(o.format) ? o.file + "[" + std::to_string(where) + "]"
                          : o.file + ":" + std::to_string(where);
}

// The words of the import for a character that cannot stand in a record.
std::string CharacterWords(char32_t code_point) {
  // Fills in just the two members this message needs, so that a character refused here is reported
  // in the words the import uses.
  ImportLine r;
  r.check = ImportCheck::kCharacter;
  r.code_point = code_point;
  return ImportLineMessage(r);
}

// One field in code page 437, line ends in it as blanks; the words of a
// refusal, or empty.
std::string FieldText(const TransferField& f, bool utf8, bool question, std::string* out) {
  std::string text;
  if (utf8) {
    Utf8Decoding d = Utf8ToCp437Nearest(f.text);
    if (!d.ok) return CharacterWords(d.code_point);
    text = std::move(d.text);
  } else {
    text = f.text;
  }
  // On a refusal further down, `out` keeps the part converted so far; a caller may use it only
  // when the returned words are empty.
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    // The byte is compared unsigned. Where char is signed, a code page byte from 0x80 up would be
    // negative and fall under the test for control characters.
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == '\r' || b == '\n') {
      // A line end inside a field (CR LF as one) is a blank of the text.
      if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // "a\r\nb" becomes "a b", while two line ends in a row give two blanks.
      out->push_back(' ');
    } else if (b < 0x20 && b != '\t') {
      // Control characters other than the tab refuse the whole field instead of being dropped from
      // it.
      return CharacterWords(b);
    } else if (question && text[i] == kLineBreakMarker) {
      // This byte parts the display lines of a stored question, so one inside the given text would
      // be taken for a break. In an answer it is let through.
      return "Character Not Allowed: \xF0 (U+2261), The Line-Break Marker";
    } else {
      out->push_back(text[i]);
    }
  }
  return "";
}

// What the second pass carries from item to item. It holds references to the run and the options,
// so both must outlive it.
struct ImportRun {
  ImportRun(DbRun& run, const ImportOptions& options) : r(run), o(options) {}
  DbRun& r;
  const ImportOptions& o;
  // Set after the first pass, when the encoding is settled; Record relies on it.
  bool utf8 = false;
  uint64_t imported = 0, refused = 0, skipped = 0;
  std::unordered_set<uint64_t> known;  // copy keys' hashes, with --skip-duplicates

  void Refuse(uint64_t where, const std::string& words) {
    ++refused;
    Say(r.err, "quorkeep-db: " + Where(o, where) + ": " + words);
  }

  // The points text of an item; empty with the words of a refusal.
  std::string Points(const TransferItem& item, std::string* words) {
    // A value from --points overrides whatever the item says, its difficulty included. With R, a
    // new random value is drawn for each item.
    if (o.points) {
      if (*o.points == "R" || *o.points == "r") return std::to_string(RandomPoints(r.p));
      return *o.points;
    }
    if (o.format == TransferFormat::kOpentdb) {
      // The three words must match exactly, in lower case; anything else is a refusal, not a
      // default.
      const std::string& d = item.difficulty.text;
      if (d == "easy") return "5";
      if (d == "medium") return "10";
      if (d == "hard") return "15";
      *words = item.difficulty.given ? "difficulty '" + d + "' is not easy, medium or hard"
                                     : "no difficulty";
      return "";
    }
    if (!item.points.given) {
      *words = "no points";
      return "";
    }
    // A points text longer than any is no points value.
    return item.points.cut ? std::string() : item.points.text;
  }

  // The record line of an item, or the words of its refusal.
  std::string Record(const TransferItem& item, std::string* record_line) {
    // Gives one of three results: words for a refusal, a filled record line for an item to write,
    // or neither for a copy to skip. The caller must pass in an empty record_line, since a skip
    // leaves it untouched.
    if (!item.fault.empty()) return item.fault;
    if (!item.question.given) return "no question";
    if (!item.answer.given) return "no answer";
    std::string words;
    std::string points = Points(item, &words);
    // The words decide, not the points: an overlong points text comes back empty without words and
    // goes on to CheckImportFields.
    if (!words.empty()) return words;
    std::string question, answer, points_text;
    words = FieldText(item.question, utf8, true, &question);
    if (words.empty()) words = FieldText(item.answer, utf8, false, &answer);
    if (words.empty())
      words = FieldText(TransferField{points, true, false}, utf8, false, &points_text);
    if (!words.empty()) return words;
    ImportLine line = CheckImportFields(question, answer, points_text);
    if (line.check != ImportCheck::kValid) return ImportCheckMessage(line.check);
    // insert both looks the key up and remembers it, so a second copy within the same file is
    // skipped too. This comes after all the checks, so a refused item leaves no key behind that
    // would hide a valid one later.
    if (o.skip_duplicates && !known.insert(CopyKeyHash(QuotesToApostrophes(question))).second)
      return "";
    *record_line = std::move(line.record_line);
    return "";
  }
};

std::ifstream OpenInput(const std::string& file) {
  // Binary mode keeps CR LF and every other byte as it is in the file. Any failure to open is
  // reported as a file not found.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw DbFileError{file, kFileNotFound};
  return in;
}

}  // namespace

int ImportQuestions(DbRun& r, const ImportOptions& o) {
  // The first reading finds a file that is not of its form before anything
  // is written, and tells whether it is UTF-8.
  ImportRun run(r, o);
  // Counted in the first pass and used in the closing message.
  uint64_t items = 0;
  try {
    std::ifstream in = OpenInput(o.file);
    TransferSource src(*in.rdbuf(), IsJson(o.format));
    ReadTransferItems(o.format, src, [&](TransferItem&) { ++items; });
    if (in.bad()) throw DbFileError{o.file, kPathFileAccessError};
    // IsUtf8 is asked after the items have been read, so that "auto" judges by what the whole
    // reading has seen.
    run.utf8 = IsJson(o.format) || o.encoding == TransferEncoding::kUtf8 ||
               (o.encoding == TransferEncoding::kAuto && src.IsUtf8());
  } catch (const TransferParseError& e) {
    r.err << "quorkeep-db: " << (IsJson(o.format) ? o.file + ": byte " : o.file + ":") << e.where
          << ": " << e.words << "; nothing was imported\n";
    // The database has not been opened and the folder not locked yet, so there is nothing to undo.
    return kDbTrouble;
  }

  // The hold lives until the function returns, so collecting the known questions and appending the
  // new ones happen under one lock. A change left half done is completed first, before the
  // database is looked at.
  FolderHold hold(r.p, r.wait);
  CompletePendingTransaction(r.p);
  Files& files = r.p.files;
  if (o.skip_duplicates) {
    ForEachArchiveQuestion(files,
                           [&](std::string_view q, uint64_t) { run.known.insert(CopyKeyHash(q)); });
    // A missing database is no error here: there are simply no questions to collect from it. Lines
    // that are not whole records add no key.
    if (files.ResolveTarget(kDatabaseFile).exists)
      ScanDatabase(files, {}, [&](const RecordLine& l) {
        if (l.verdict == LineVerdict::kRecord) run.known.insert(CopyKeyHash(l.field[0]));
      });
  }
  if (o.points && (*o.points == "R" || *o.points == "r"))
    r.p.SeedRandom(r.p.con.clock().SecondsSinceMidnight());

  TextFile dat = OpenDatabaseForAppend(r.p);
  // The file is opened again and read from its start, since the first source has been used up.
  std::ifstream in = OpenInput(o.file);
  TransferSource src(*in.rdbuf(), IsJson(o.format));
  try {
    ReadTransferItems(o.format, src, [&](TransferItem& item) {
      std::string record_line;
      std::string words = run.Record(item, &record_line);
      // Words mean a refusal; no words and no line mean a copy that was skipped. The skip must be
      // told apart here, or an empty line would be written to the database.
      if (!words.empty()) {
        run.Refuse(item.where, words);
      } else if (record_line.empty()) {
        ++run.skipped;
      } else {
        files.WriteLine(dat, record_line);
        ++run.imported;
      }
    });
  } catch (const TransferParseError& e) {
    // The file changed since the first reading: what was written stays.
    files.CloseAllFiles();
    r.err << "quorkeep-db: " << o.file << ": changed while it was read: " << e.words << "; "
          << run.imported << " imported before\n";
    return kDbTrouble;
  }
  files.CloseAllFiles();
  r.err << "quorkeep-db: " << run.imported << " imported, " << run.refused << " refused";
  if (o.skip_duplicates) r.err << ", " << run.skipped << " already there";
  r.err << " (" << items << " in " << o.file << ")\n";
  // One refused item is enough for the refused status even when others were imported; skipped
  // copies do not count as refusals.
  return run.refused > 0 ? kDbRefused : kDbDone;
}

namespace {

// A text of a record for the world: UTF-8 (the code page's glyphs above
// 127, the plain characters as they are) or code page 437 as it stands.
std::string Out(std::string_view cp437, bool utf8) {
  if (!utf8) return std::string(cp437);
  std::string s;
  s.reserve(cp437.size());
  for (char c : cp437) {
    // Plain characters are one byte in both encodings. Bytes from 0x80 up go through the glyph
    // table and grow, so the reserve above is a lower bound.
    if (static_cast<uint8_t>(c) < 0x80) {
      s.push_back(c);
    } else {
      AppendGlyphUtf8(s, static_cast<uint8_t>(c));
    }
  }
  return s;
}

// A CSV or TSV field, in double quotes when it needs them.
void AppendDelimited(std::string& out, const std::string& field, char sep) {
  // Quotes are needed when the field holds a quote, a line end or the separator in use, so a comma
  // alone is quoted in CSV but not in TSV. A blank at either end is quoted as well, to mark it as
  // part of the field.
  const bool quote = field.find_first_of(std::string("\"\r\n") + sep) != std::string::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // A quote inside the field is doubled: say "hi" is written as "say ""hi""".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendJsonString(std::string& out, const std::string& utf8) {
  out.push_back('"');
  for (char c : utf8) {
    // Unsigned for the test below, so that bytes of UTF-8 characters are not taken for control
    // characters and pass unchanged.
    const uint8_t b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

int ExportQuestions(DbRun& r, const ExportOptions& o) {
  // Comes before the scan, so that the export reads the database with any pending change already
  // completed.
  CompletePending(r);
  constexpr size_t kBlock = 1 << 16;
  const bool utf8 = o.utf8 || IsJson(o.format);
  std::string out;
  // `records` counts just the records written, which the commas of the JSON form depend on.
  uint64_t left_out = 0, records = 0;
  if (o.format == TransferFormat::kCsv) out = "question,answer,points\r\n";
  if (o.format == TransferFormat::kTsv) out = "question\tanswer\tpoints\r\n";
  if (o.format == TransferFormat::kJson) out = "[";
  ScanDatabase(r.p.files, {}, [&](const RecordLine& l) {
    if (l.verdict != LineVerdict::kRecord) {
      Say(r.err, "quorkeep-db: " + LineReport(l) + ": not a record, left out");
      ++left_out;
      return;
    }
    // The question as it was given: its display lines joined by blanks.
    std::string question = l.field[0];
    // One marker at the end is dropped so that it leaves no blank behind; those between lines
    // become blanks. Lines "WHO WAS" and "FIRST", each ended by a marker, give "WHO WAS FIRST".
    if (!question.empty() && question.back() == kLineBreakMarker) question.pop_back();
    for (char& c : question)
      if (c == kLineBreakMarker) c = ' ';
    const std::string& answer = l.field[1];
    // The tests below overwrite each other, so when several apply the last one is reported.
    std::string why;
    if (l.cut) why = "too long to be exported";
    if ((question + answer).find_first_of("\r\n") != std::string::npos)
      why = "a line end in its question or answer";
    if (o.format == TransferFormat::kImport && (question + answer).find('\\') != std::string::npos)
      why = "a backslash, which the import's form cannot hold";
    if (!why.empty()) {
      ++left_out;
      Say(r.err, "quorkeep-db: record " + std::to_string(l.index) + ": " + why + ", left out");
      return;
    }
    const std::string q = Out(question, utf8), a = Out(answer, utf8);
    const std::string points = std::to_string(l.points);
    switch (o.format) {
      case TransferFormat::kImport:
        out += q + "\\" + a + "\\" + points + "\r\n";
        break;
      case TransferFormat::kCsv:
      case TransferFormat::kTsv: {
        const char sep = o.format == TransferFormat::kCsv ? ',' : '\t';
        AppendDelimited(out, q, sep);
        out.push_back(sep);
        AppendDelimited(out, a, sep);
        out.push_back(sep);
        out += points + "\r\n";
        break;
      }
      case TransferFormat::kJson:
      case TransferFormat::kOpentdb:
        // The comma goes in front of every record but the first one written, so none is left over
        // at the end, even when records at the start or the end were left out.
        out += records == 0 ? "\n  {\"question\": " : ",\n  {\"question\": ";
        AppendJsonString(out, q);
        out += ", \"answer\": ";
        AppendJsonString(out, a);
        out += ", \"points\": " + points + "}";
        break;
    }
    ++records;
    // Text is gathered and written once it reaches 64 KiB; what remains after the scan is written
    // below.
    if (out.size() >= kBlock) {
      r.out << out;
      out.clear();
    }
  });
  // With no records this closes the list as "[]" on one line.
  if (o.format == TransferFormat::kJson) out += records == 0 ? "]\n" : "\n]\n";
  r.out << out;
  r.out.flush();
  return left_out > 0 ? kDbRefused : kDbDone;
}

namespace {

bool FormatNamed(const std::string& name, TransferFormat* f) {
  static constexpr struct {
    const char* name;
    TransferFormat format;
  } kFormats[] = {{"import", TransferFormat::kImport},
                  {"csv", TransferFormat::kCsv},
                  {"tsv", TransferFormat::kTsv},
                  {"json", TransferFormat::kJson},
                  {"opentdb", TransferFormat::kOpentdb}};
  // An unknown name leaves *f as it was, so the returned value must be looked at before *f is
  // used.
  for (const auto& k : kFormats)
    if (name == k.name) *f = k.format;
  return std::any_of(std::begin(kFormats), std::end(kFormats),
                     [&](const auto& k) { return name == k.name; });
}

// "--name VALUE" or "--name=VALUE" at a[*i].
bool Option(const std::vector<std::string>& a, size_t* i, const std::string& name,
            std::string* value, std::string* usage) {
  // Returns true when the word is this option, even if its value is missing. In that case `usage`
  // is filled and `value` stays empty, so callers test `usage` before they judge the value.
  const std::string& arg = a[*i];
  if (arg == name) {
    if (*i + 1 >= a.size()) {
      *usage = name + " needs a value";
      return true;
    }
    *value = a[++*i];
    return true;
  }
  if (arg.rfind(name + "=", 0) != 0) return false;
  *value = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

int TransferCommand(DbRun& r, const std::vector<std::string>& a, std::string* usage) {
  const bool import = a[0] == "import";
  ImportOptions in;
  ExportOptions out;
  std::optional<std::string> file;
  // Stops at the first wrong word, so the message tells of that one.
  for (size_t i = 1; i < a.size() && usage->empty(); ++i) {
    std::string value;
    if (Option(a, &i, "--format", &value, usage)) {
      TransferFormat f = TransferFormat::kImport;
      // Without this, a missing value would be reported as an unknown format with an empty name.
      if (!usage->empty()) break;
      if (!FormatNamed(value, &f) || (!import && f == TransferFormat::kOpentdb)) {
        *usage = "--format '" + value + "': " +
                 (import ? "import, csv, tsv, json or opentdb" : "import, csv, tsv or json");
      }
      in.format = out.format = f;
    } else if (Option(a, &i, "--encoding", &value, usage)) {
      if (value == "utf-8" || value == "utf8") {
        in.encoding = TransferEncoding::kUtf8;
      } else if (value == "cp437") {
        in.encoding = TransferEncoding::kCp437;
        out.utf8 = false;
      } else if (value == "auto" && import) {
        // "auto" has a meaning for import alone; an export falls through to the refusal.
        in.encoding = TransferEncoding::kAuto;
      } else if (usage->empty()) {
        *usage =
            "--encoding '" + value + "': " + (import ? "auto, utf-8 or cp437" : "utf-8 or cp437");
      }
    } else if (import && Option(a, &i, "--points", &value, usage)) {
      if (value != "5" && value != "10" && value != "15" && value != "R" && value != "r" &&
          usage->empty())
        *usage = "--points '" + value + "': 5, 10, 15 or R";
      in.points = value;
    } else if (import && a[i] == "--skip-duplicates") {
      in.skip_duplicates = true;
    } else if (import && !file && !a[i].empty() && a[i][0] != '-') {
      // The first word without a dash is the FILE; a second one ends in the refusal below.
      file = a[i];
    } else if (usage->empty()) {
      *usage = a[0] + " does not take '" + a[i] + "'";
    }
  }
  if (usage->empty() && import && !file) *usage = "import needs a FILE";
  // Checked after the loop because the two options may come in either order. It holds for export
  // as well.
  if (usage->empty() && in.encoding == TransferEncoding::kCp437 && IsJson(in.format))
    *usage = "JSON is UTF-8: --encoding cp437 does not go with --format " +
             std::string(in.format == TransferFormat::kJson ? "json" : "opentdb");
  // With `usage` filled, neither command has been started.
  if (!usage->empty()) return kDbTrouble;
  if (!import) return ExportQuestions(r, out);
  in.file = *file;
  return ImportQuestions(r, in);
}

}  // namespace qk
