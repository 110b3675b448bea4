#include "store/import.h"

#include <optional>

#include "base/numbers.h"
#include "base/run_error.h"
#include "base/text.h"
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
    case ImportCheck::kValid:
      break;
  }
  return "";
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

// The checks of a whole line, in order; see CheckImportLine.
ImportLine Check(const std::string& line, bool on_screen) {
  ImportLine r;
  std::string work = QuotesToApostrophes(line);
  size_t b1 = work.find('\\');
  if (b1 == std::string::npos) {
    r.check = ImportCheck::kNoFirstBackslash;
    r.shown = work;
    return r;
  }
  size_t b2 = work.find('\\', b1 + 1);
  if (b2 == std::string::npos) {
    r.check = ImportCheck::kNoSecondBackslash;
    r.shown = work;
    return r;
  }
  std::string question = work.substr(0, b1);
  std::string accumulated;
  r.check = QuestionCheck(question, on_screen, &accumulated);
  if (r.check != ImportCheck::kValid) {
    r.shown = work;
    return r;
  }
  ReportPlace place(place::kImportRest);
  std::string answer = UpperCase(line.substr(b1 + 1, b2 - b1 - 1));
  std::string points = line.substr(b2 + 1);
  int rounded = 0;
  r.check = AnswerCheck(answer);
  if (r.check == ImportCheck::kValid) r.check = PointsCheck(points, &rounded);
  if (r.check != ImportCheck::kValid) {
    r.shown = line;
    return r;
  }
  // Fields that would not read back whole are written so that they do.
  answer = QuotesToApostrophes(answer);
  bool quoted = answer.find(',') != std::string::npos;
  if (PointsNeedRewriting(points)) points = std::to_string(rounded);
  r.record_line = FormRecordLine(accumulated + kLineBreakMarker, answer, points, quoted);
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
    con.PrintText(ImportCheckMessage(r.check));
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
void ImportLines(Program& p, TextFile in, ReportPlace& at) {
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
    ImportLine r = Check(line, true);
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
  TextFile in = p.files.OpenTextFile(name, FileMode::kInput);
  try {
    ImportLines(p, in, place);
  } catch (const MenuReturn&) {
    NoteImportDone(p, name, true);  // E at a refused line
    throw;
  }
  NoteImportDone(p, name, false);
}

}  // namespace qk
