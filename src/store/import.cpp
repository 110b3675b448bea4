#include "store/import.h"

#include <optional>

#include "base/numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "console/console.h"
#include "files/files.h"
#include "program/data_files.h"
#include "program/folder_lock.h"
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "store/database_append.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

namespace {

constexpr size_t kMaxFileName = 35;
constexpr int kBadNamePause = 2;
// The import screen: its title, the two counters (lines read, lines added)
// and, below them, a refused line on the first body row and the message
// about it; the end's notice stands on the message's row.
constexpr int kTitleRow = 1, kTitleColumn = 27;
constexpr int kCounterRow = 4, kReadColumn = 21, kAddedColumn = 63;
constexpr int kLineMessageRow = 12, kCompleteColumn = 15;
// Room for any line the checks can pass, and then some: the rest of a longer
// line is read without being held, and the line is refused.
constexpr size_t kKeptLine = 1 << 16;

}  // namespace

const char* ImportCheckMessage(ImportCheck check) {
  switch (check) {
    case ImportCheck::kNoFirstBackslash:
    case ImportCheck::kNoSecondBackslash:
      return "INVALID FORMAT!";
    case ImportCheck::kQuestionLength:
      return "Question Lemgth Invalid... 215 Character Maximum/15 Character Minimum!";
    case ImportCheck::kAnswerLength:
      return "ANSWER TOO LONG... 30 CHARACTER MAXIMUM!";
    case ImportCheck::kPointsValue:
      return "POINTS VALUE INVALID!... Valid Values: 5, 10, 15";
    case ImportCheck::kUnbreakable:
      return "QUESTION CANNOT BE BROKEN... A Blank Needed Within Every 72 Characters!";
    case ImportCheck::kCharacter:
      return "Character Not Allowed: ";
    case ImportCheck::kValid:
      break;
  }
  return "";
}

std::string ImportLineMessage(const ImportLine& r) {
  std::string words = ImportCheckMessage(r.check);
  if (r.check != ImportCheck::kCharacter) return words;
  if (r.code_point != 0) return words + CodePointName(r.code_point);
  return words + "Bytes That Are No UTF-8";
}

namespace {

// The checks made after the wrap report at the place of the rest of the line.
bool CheckedAfterWrap(ImportCheck check) {
  return check == ImportCheck::kAnswerLength || check == ImportCheck::kPointsValue;
}

// A points text that does not read back as one field holds a comma, or a
// blank with other characters on both sides.
bool PointsNeedRewriting(const std::string& points) {
  if (points.find(',') != std::string::npos) return true;
  size_t first = points.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  size_t last = points.find_last_not_of(' ');
  return points.find(' ', first) < last;
}

// The question's checks: its length, and the wrap (with the wrap's report
// places on the screen); the display lines go to accumulated.
ImportCheck QuestionCheck(const std::string& question, bool on_screen, std::string* accumulated) {
  if (question.size() < kMinQuestion || question.size() > kMaxQuestion)
    return ImportCheck::kQuestionLength;
  bool wrapped =
      on_screen
          ? WrapQuestionText(question, *accumulated, place::kImportWrapSetup, place::kImportWrapCut)
          : WrapQuestionText(question, *accumulated, CurrentReportPlace(), CurrentReportPlace());
  return wrapped ? ImportCheck::kValid : ImportCheck::kUnbreakable;
}

ImportCheck AnswerCheck(const std::string& answer) {
  return answer.size() > kMaxAnswer ? ImportCheck::kAnswerLength : ImportCheck::kValid;
}

ImportCheck PointsCheck(const std::string& points, int* rounded) {
  *rounded = RoundedPoints(points);
  return IsPointsValue(*rounded) ? ImportCheck::kValid : ImportCheck::kPointsValue;
}

}  // namespace

ImportCheck SplitImportLine(const std::string& line, std::string fields[3]) {
  size_t b1 = line.find('\\');
  if (b1 == std::string::npos) return ImportCheck::kNoFirstBackslash;
  size_t b2 = line.find('\\', b1 + 1);
  if (b2 == std::string::npos) return ImportCheck::kNoSecondBackslash;
  fields[0] = line.substr(0, b1);
  fields[1] = line.substr(b1 + 1, b2 - b1 - 1);
  fields[2] = line.substr(b2 + 1);
  return ImportCheck::kValid;
}

namespace {

// The checks from the question on, for fields taken apart: the question
// with apostrophes for double quotes, the answer and the points text as
// read. Gives the check that failed, or kValid and the record line.
ImportCheck CheckFields(const std::string& question, const std::string& answer_as_read,
                        std::string points, bool on_screen, std::string* record_line) {
  std::string accumulated;
  ImportCheck check = QuestionCheck(question, on_screen, &accumulated);
  if (check != ImportCheck::kValid) return check;
  ReportPlace place(place::kImportRest);
  std::string answer = UpperCase(answer_as_read);
  int rounded = 0;
  check = AnswerCheck(answer);
  if (check == ImportCheck::kValid) check = PointsCheck(points, &rounded);
  if (check != ImportCheck::kValid) return check;
  // Fields that would not read back whole are written so that they do.
  answer = QuotesToApostrophes(answer);
  bool quoted = answer.find(',') != std::string::npos;
  if (PointsNeedRewriting(points)) points = std::to_string(rounded);
  *record_line = FormRecordLine(accumulated + kLineBreakMarker, answer, points, quoted);
  return ImportCheck::kValid;
}

// The checks of a whole line, in order; see CheckImportLine.
ImportLine Check(const std::string& line, bool on_screen) {
  ImportLine r;
  std::string work = QuotesToApostrophes(line);
  std::string fields[3];
  r.check = SplitImportLine(line, fields);
  if (r.check == ImportCheck::kValid)
    r.check = CheckFields(QuotesToApostrophes(fields[0]), fields[1], fields[2], on_screen,
                          &r.record_line);
  if (r.check != ImportCheck::kValid) r.shown = CheckedAfterWrap(r.check) ? line : work;
  return r;
}

// A line cut to the bound it is kept to may end inside a character.
void DropCutCharacter(std::string& line) {
  for (size_t back = 1; back <= 3 && back <= line.size(); ++back) {
    const uint8_t b = static_cast<uint8_t>(line[line.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (need > back) line.resize(line.size() - back);
    return;
  }
}

// A line of a UTF-8 file, in code page 437, and then checked.
ImportLine CheckUtf8(const std::string& line, bool on_screen) {
  Utf8Decoding d = Utf8ToCp437Nearest(line);
  if (d.ok) return Check(d.text, on_screen);
  ImportLine r;
  r.check = ImportCheck::kCharacter;
  r.shown = d.text;
  r.code_point = d.code_point;
  return r;
}

// A new import: nothing read, added or written yet; then, with the
// database open, where its first line goes, so that what reached the
// database can be counted after a stop.
void NoteImportStart(Program& p, std::optional<TextFile> dat) {
  if (dat) {
    p.run.import_database = p.files.ResolveName(kDatabaseFile);
    p.run.import_start = p.files.AppendStart(*dat);
    return;
  }
  p.run.import_read = p.run.import_added = 0;
  p.run.import_read_all = false;
  p.run.import_start = -1;
}

void NoteImportWriting(Program& p, long long read, long long added, bool read_all) {
  p.run.import_writing = true;
  p.run.import_read_all = read_all;
  p.run.import_read = read;
  p.run.import_added = added;
}

// A refused line and the message about it, then the pause and the continue
// prompt.
void ShowRefusedLine(Program& p, const ImportLine& r) {
  Console& con = p.con;
  con.MoveCursor(kFirstBodyRow, 1);
  con.PrintLine(r.shown);
  con.MoveCursor(kLineMessageRow, 1);
  // The format messages end their row; the others leave the cursor after them.
  bool format =
      r.check == ImportCheck::kNoFirstBackslash || r.check == ImportCheck::kNoSecondBackslash;
  if (format) {
    con.PrintLine(ImportCheckMessage(r.check));
  } else {
    con.PrintText(ImportLineMessage(r));
  }
  // A line without any backslash asks first and pauses after.
  if (r.check == ImportCheck::kNoFirstBackslash) {
    ContinueOrMenuPrompt(p);
    con.Pause(kNoticePause);
  } else {
    con.Pause(kNoticePause);
    ContinueOrMenuPrompt(p);
  }
}

// The name of the file to import, asked at the message row; empty when none
// was typed, or the name was refused.
std::string AskFileName(Console& con) {
  con.MoveCursor(kMessageRow, 1);
  std::string name = con.ReadLine("Enter FileName to be Imported: ");
  if (name.size() <= kMaxFileName) return name;
  con.MoveCursor(kSecondMessageRow, 1);
  con.PrintLine(">> INVALID FILENAME <<");
  con.Pause(kBadNamePause);
  return "";
}

}  // namespace

ImportLine CheckImportLine(const std::string& line) { return Check(line, false); }

ImportLine CheckUtf8ImportLine(const std::string& line) { return CheckUtf8(line, false); }

ImportLine CheckImportFields(const std::string& question, const std::string& answer,
                             const std::string& points) {
  ImportLine r;
  r.check = CheckFields(QuotesToApostrophes(question), answer, points, false, &r.record_line);
  return r;
}

bool IsUtf8File(Files& files, const std::string& name) {
  constexpr size_t kPiece = 1 << 16;
  TextFile f = files.OpenTextFile(name, FileMode::kInput);
  Utf8Sniffer sniffer;
  bool first = true;
  bool marked = false;
  for (;;) {
    std::string_view piece = files.ReadRawInput(f, kPiece);
    if (piece.empty()) break;
    if (first) marked = piece.substr(0, kUtf8Mark.size()) == kUtf8Mark;
    first = false;
    if (marked) break;
    sniffer.Feed(piece);
    if (!sniffer.Undecided()) break;
  }
  files.CloseFiles({f});
  return marked || sniffer.IsUtf8();
}

ImportCheck CheckImportQuestion(const std::string& question, std::string* stored_text) {
  std::string accumulated;
  ImportCheck check = QuestionCheck(QuotesToApostrophes(question), false, &accumulated);
  if (check == ImportCheck::kValid) *stored_text = accumulated + kLineBreakMarker;
  return check;
}

ImportCheck CheckImportAnswer(const std::string& answer, std::string* stored) {
  std::string upper = UpperCase(answer);
  ImportCheck check = AnswerCheck(upper);
  if (check == ImportCheck::kValid) *stored = QuotesToApostrophes(upper);
  return check;
}

ImportCheck CheckImportPoints(const std::string& points, int* value) {
  return PointsCheck(points, value);
}

namespace {
// Keeps what an import did for the words after the run.
void NoteImportDone(Program& p, const std::string& name, bool left) {
  p.run.imports.push_back({name, p.run.import_added, p.run.import_read - p.run.import_added, left});
}

// The import file's lines, one by one, into the database.
void ImportLines(Program& p, TextFile in, bool utf8, ReportPlace& at) {
  Console& con = p.con;
  Files& files = p.files;
  // The counters are wider than 16 bits, so a long file imports whole.
  long long lines_read = 0;
  long long lines_added = 0;
  // One writer at a time, from opening the database to the import's end.
  std::optional<FolderHold> hold;
  hold.emplace(p);
  TextFile dat = OpenDatabaseForAppend(p);
  NoteImportStart(p, dat);
  for (;;) {
    at.Mark(place::kImport);
    if (files.EndOfFile(in)) {
      // The last lines added go out to QUORIX.DAT here.
      NoteImportWriting(p, lines_read, lines_added, true);
      files.CloseAllFiles();
      p.run.import_writing = false;
      hold.reset();
      con.MoveCursor(kLineMessageRow, kCompleteColumn);
      con.PrintLine("IMPORT Complete..............");
      con.Pause(kNoticePause);
      return;
    }
    uint64_t length = 0;
    std::string line = files.ReadTextLine(in, kKeptLine, &length);
    ++lines_read;
    p.run.import_read = lines_read;
    con.MoveCursor(kCounterRow, kReadColumn);
    con.PrintNumber(lines_read, false);
    if (utf8 && lines_read == 1 && line.rfind(kUtf8Mark, 0) == 0) line.erase(0, kUtf8Mark.size());
    if (utf8 && length > kKeptLine) DropCutCharacter(line);
    ImportLine r = utf8 ? CheckUtf8(line, true) : Check(line, true);
    if (length > kKeptLine && r.check == ImportCheck::kValid) {
      // Only its points text can be that long, and such a text is refused.
      r.check = ImportCheck::kPointsValue;
      r.shown = line;
    }
    if (r.check == ImportCheck::kValid) {
      at.Mark(place::kImportRest);
      ++lines_added;
      con.MoveCursor(kCounterRow, kAddedColumn);
      con.PrintNumber(lines_added, false);
      NoteImportWriting(p, lines_read, lines_added, false);
      files.WriteLine(dat, r.record_line);
      p.run.import_writing = false;
      continue;
    }
    at.Mark(CheckedAfterWrap(r.check) ? place::kImportRest : place::kImport);
    ShowRefusedLine(p, r);
  }
}
}  // namespace

void ImportQuestionFile(Program& p) {
  Console& con = p.con;
  ReportPlace place(place::kImport);
  std::string name = AskFileName(con);
  if (name.empty()) return;
  con.ClearScreen();
  con.MoveCursor(kTitleRow, kTitleColumn);
  con.PrintLine("QUESTION FILE IMPORT OPTION");
  con.MoveCursor(kCounterRow, 1);
  con.PrintLine("Importing Question #                         Adding Question #");
  NoteImportStart(p, std::nullopt);
  const bool utf8 = IsUtf8File(p.files, name);
  TextFile in = p.files.OpenTextFile(name, FileMode::kInput);
  try {
    ImportLines(p, in, utf8, place);
  } catch (const MenuReturn&) {
    NoteImportDone(p, name, true);  // E at a refused line
    throw;
  }
  NoteImportDone(p, name, false);
}

}  // namespace qk
