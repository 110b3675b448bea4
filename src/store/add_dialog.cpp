#include "store/add_dialog.h"

#include <algorithm>
#include <string_view>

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

const char kShortMessage[] = "ERROR: Question Must Contain a Minimum of 15 Characters!";
const char kLongMessage[] = "ERROR: Maximum characters in a question = 215 ! Re-Enter!";
// A run of 73 or more characters without a blank cannot be put on lines.
const char kUnbreakableMessage[] =
    "ERROR: Question Needs a Blank Within Every 72 Characters ! Re-Enter or Change!";
// The seconds each refusal stands.
constexpr int kShortPause = 6, kLongPause = 8, kUnbreakablePause = 6, kNotFoundPause = 6,
              kLongAnswerPause = 4;
// The question is typed on the entry row right after its prompt.
constexpr std::string_view kQuestionPrompt = "Enter Question (0=Quit): ";
constexpr int kQuestionColumn = 1 + static_cast<int>(kQuestionPrompt.size());

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Ctrl+Z can be typed, but the files cannot hold it: a reader stops at the
// end-of-data byte, and the next append would start writing over it, in the
// middle of the line before. It is left out of what is stored.
std::string WithoutEndOfData(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), kEndOfData), text.end());
  return text;
}

// What the entry and the test after a correction find wrong with a question
// text, if anything.
enum class Refusal { kNone, kShort, kLong, kUnbreakable };

Refusal TestQuestion(const std::string& text) {
  if (text.size() < kMinQuestion) return Refusal::kShort;
  if (text.size() > kMaxQuestion) return Refusal::kLong;
  if (!CanWrapQuestionText(text)) return Refusal::kUnbreakable;
  return Refusal::kNone;
}

void ShowRefusal(Console& con, Refusal r) {
  switch (r) {
    case Refusal::kShort:
      con.PrintText(kThreeLineEnds);
      con.PrintText(kShortMessage);
      con.Pause(kShortPause);
      break;
    case Refusal::kLong:
      con.MoveCursor(kSecondMessageRow, 1);
      con.PrintLine(kLongMessage);
      con.Pause(kLongPause);
      break;
    case Refusal::kUnbreakable:
      con.MoveCursor(kSecondMessageRow, 1);
      con.PrintLine(kUnbreakableMessage);
      con.Pause(kUnbreakablePause);
      break;
    case Refusal::kNone:
      break;
  }
}

}  // namespace

void DrawAddHeader(Program& p) {
  ReportPlace place(place::kAddHeader);
  Console& con = p.con;
  const std::string bar30 = Repeat('\xCD', 30);
  const std::string rows[8] = {
      "    \xC9" + bar30 + "\xBB",
      "    \xBA" + Repeat(' ', 30) + "\xBA",
      "    \xBA K E L V A N O    Q U O R I X \xBA",
      "\xC9\xCD\xCD\xCD\xBA" + Repeat(' ', 30) + "\xBA\xCD\xCD\xBB",
      "\xBA   \xC8" + bar30 + "\xBC  \xBA",
      "\xBA  Add Questions/Answers/Point Values \xBA",
      "\xBA" + Repeat(' ', 37) + "\xBA",
      "\xC8" + Repeat('\xCD', 37) + "\xBC",
  };
  con.ClearScreen();
  for (const std::string& row : rows) {
    con.TabTo(20);
    con.PrintLine(row);
  }
}

namespace {

// The stages of one question, each returning the stage that comes next.
enum class Stage { kEntry, kReview, kAnswer, kPoints, kSummary, kQuit };

// The question being added, as far as the stages have got with it.
struct Draft {
  std::string accumulated;  // the text on review: display lines joined by markers
  bool unbroken = false;    // the text could not be put on lines
  std::string stored;       // the final stored text, with its last marker
  std::string answer;
  int points = 0;
};

// The question entry: a text to review, a refusal (entry again), or 0 to quit.
Stage EnterQuestion(Program& p, ReportPlace& place, Draft& d) {
  Console& con = p.con;
  place.Mark(place::kAddQuestion);
  DrawAddHeader(p);
  con.MoveCursor(kEntryRow, 1);
  con.PrintText(std::string(kQuestionPrompt) + Repeat('\xFE', kMaxQuestion));
  con.MoveCursor(kEntryRow, kQuestionColumn);
  std::string question = WithoutEndOfData(con.ReadLine());
  if (!question.empty() && question[0] == '0') return Stage::kQuit;
  Refusal refusal = TestQuestion(question);
  if (refusal == Refusal::kShort || refusal == Refusal::kLong) {
    ShowRefusal(con, refusal);
    return Stage::kEntry;
  }
  question = QuotesToApostrophes(question);
  if (refusal == Refusal::kUnbreakable) {
    ShowRefusal(con, refusal);
    d.accumulated = question;
    d.unbroken = true;
  } else {
    WrapQuestionText(question, d.accumulated, place::kAddWrapSetup, place::kAddWrapCut);
  }
  return Stage::kReview;
}

// The correction loop: old text, new text, more changes, until no more.
void CorrectText(Program& p, ReportPlace& place, std::string& accumulated) {
  Console& con = p.con;
  place.Mark(place::kAddMarkers);
  std::string working = accumulated;
  for (char& c : working)
    if (c == kLineBreakMarker) c = ' ';
  for (;;) {
    place.Mark(place::kAddOldEmpty);
    place.Mark(place::kAddOldText);
    std::string old_text = con.ReadLine("Enter Old Text: ");
    if (working.find(old_text) == std::string::npos) {
      con.PrintLine("TEXT NOT FOUND");
      con.Pause(kNotFoundPause);
      continue;
    }
    std::string new_text = QuotesToApostrophes(WithoutEndOfData(con.ReadLine("Enter New Text: ")));
    place.Mark(place::kAddReplace);
    working = ReplaceFirst(working, old_text, new_text);
    accumulated = working;
    std::string more;
    do {
      place.Mark(place::kAddMore);
      DrawAddHeader(p);
      con.MoveCursor(kEntryRow, 1);
      con.PrintLine(accumulated);
      con.PrintLine();
      con.PrintText("More Changes? <y/N>: ");
      place.Mark(place::kAddMoreKey);
      more = KeyPrompt(p);
      place.Mark(place::kAddMoreKeys);
    } while (more != "Y" && more != "N" && more != "\r");
    if (more != "Y") return;
    con.PrintLine();
  }
}

// The review of the text, its corrections, and the test and wrap after them,
// until the text is final (the answer next) or has to be typed again.
Stage ReviewAndCorrect(Program& p, ReportPlace& place, Draft& d) {
  Console& con = p.con;
  bool corrected = false;  // the corrections ran: test and wrap again
  for (;;) {
    place.Mark(place::kAddReview);
    con.MoveCursor(kEntryRow, 1);
    con.PrintLine(Repeat(' ', 250));
    con.MoveCursor(kEntryRow, 1);
    con.PrintLine(d.accumulated);
    con.PrintLine();
    con.PrintText("Change Text? <y/N>: ");
    std::string key = KeyPrompt(p);
    if (key != "Y" && key != "N" && key != "\r") continue;
    if (key == "Y") {
      con.PrintLine();
      CorrectText(p, place, d.accumulated);
      corrected = true;
    } else if (d.unbroken && !corrected) {
      return Stage::kEntry;  // not corrected: typed again
    }
    place.Mark(place::kAddRewrap);
    if (!corrected && !d.unbroken) return Stage::kAnswer;
    Refusal r = TestQuestion(d.accumulated);
    if (r != Refusal::kNone) {
      if (key != "Y") return Stage::kEntry;  // refused again and not corrected
      ShowRefusal(con, r);
      continue;  // back to the review, the operator's work kept
    }
    std::string text = d.accumulated;
    d.accumulated.clear();
    corrected = false;
    d.unbroken = false;
    WrapQuestionText(text, d.accumulated, place::kAddWrapSetup, place::kAddWrapCut);
  }
}

// The answer: typed, checked, confirmed; 0 throws the question away.
Stage EnterAnswer(Program& p, ReportPlace& place, Draft& d) {
  Console& con = p.con;
  place.Mark(place::kAddFinal);
  d.stored = d.accumulated + kLineBreakMarker;
  for (;;) {
    place.Mark(place::kAddAnswerPrompt);
    con.PrintText(kThreeLineEnds);
    con.PrintText("Enter Answer (0=Quit): ");
    place.Mark(place::kAddAnswerTyping);
    d.answer = QuotesToApostrophes(WithoutEndOfData(UpperCase(con.ReadLine())));
    if (!d.answer.empty() && d.answer[0] == '0') return Stage::kEntry;
    place.Mark(place::kAddAnswerTests);
    if (d.answer.size() > kMaxAnswer) {
      con.MoveCursor(kSecondMessageRow, 1);
      con.PrintLine("Maximum Reply Length = 30 Characters .... Please try again!");
      con.Pause(kLongAnswerPause);
      continue;
    }
    if (d.answer.empty()) continue;
    place.Mark(place::kAddAnswerChange);
    con.PrintLine();
    con.PrintText("Change Text? <y/N>: ");
    std::string key;
    do {
      place.Mark(place::kAddAnswerChangeKey);
      key = KeyPrompt(p);
      place.Mark(place::kAddAnswerChangeKeys);
    } while (key != "Y" && key != "N" && key != "\r");
    if (key == "N" || key == "\r") break;
  }
  place.Mark(place::kAddAnswerField);
  return Stage::kPoints;
}

// The points: 5, 10 or 15, or 0 for a random one of them.
Stage EnterPoints(Program& p, ReportPlace& place, Draft& d) {
  Console& con = p.con;
  bool draw_screen = true;
  for (;;) {
    if (draw_screen) {
      place.Mark(place::kAddPointsHeader);
      DrawAddHeader(p);
      con.MoveCursor(kEntryRow, 1);
      con.PrintLine("Now to assign a point value to the question. Point values are required for");
      con.PrintLine("the scoring portion of Quorix and can be based upon the difficulty of the");
      con.PrintLine("question or you can let the computer assign the value randomly.");
      place.Mark(place::kAddPointsValues);
      con.PrintLine();
      con.PrintLine("Allowable values are:   5=Easy  10=Medium  15=Hard  0=Random(5,10 or 15).");
    }
    place.Mark(place::kAddPointsPrompt);
    con.PrintText(kThreeLineEnds);
    con.PrintText("Enter Question Value (0, 5, 10, 15): ");
    place.Mark(place::kAddPointsTyping);
    d.points = RoundedPoints(UpperCase(con.ReadLine()));
    con.PrintLine();
    con.PrintText("Change Text? <y/N>: ");
    place.Mark(place::kAddPointsChangeKey);
    std::string key = KeyPrompt(p);
    if (key != "N" && key != "\r") {
      draw_screen = true;  // Y and every other key: the points screen again
      continue;
    }
    place.Mark(place::kAddPointsTest);
    if (IsPointsValue(d.points)) return Stage::kSummary;
    if (d.points == 0) {
      place.Mark(place::kAddPointsRandom);
      d.points = RandomPoints(p);
      return Stage::kSummary;
    }
    draw_screen = false;  // asked again, three rows further down
  }
}

// The summary of the entry and the save; a new question follows either way.
Stage SummaryAndSave(Program& p, ReportPlace& place, const Draft& d) {
  Console& con = p.con;
  place.Mark(place::kAddSummary);
  DrawAddHeader(p);
  con.MoveCursor(kEntryRow, 1);
  con.PrintText("Entry: ");
  std::string record = FormRecordLine(d.stored, d.answer, NumberToText(d.points), true);
  place.Mark(place::kAddSummarySplit);
  size_t start = 0;
  for (;;) {
    size_t mark = d.stored.find(kLineBreakMarker, start);
    if (mark == std::string::npos) break;  // the empty piece after the last marker
    std::string line = d.stored.substr(start, mark - start);
    place.Mark(place::kAddSummaryTab);
    con.TabTo(8);
    place.Mark(place::kAddSummaryLine);
    con.PrintLine(line);
    start = mark + 1;
  }
  place.Mark(place::kAddSummaryAnswer);
  con.PrintLine();
  con.PrintText("Answer  : ");
  con.PrintLine(d.answer);
  con.PrintLine();
  place.Mark(place::kAddSummaryPoints);
  con.PrintText("Points  :");
  con.PrintNumber(d.points, true);
  std::string key;
  do {
    place.Mark(place::kAddSavePrompt);
    con.PrintText(kThreeLineEnds);
    con.PrintText("Shall I Save It? <Y/n>: ");
    place.Mark(place::kAddSaveKey);
    key = KeyPrompt(p);
  } while (key != "Y" && key != "\r" && key != "N");
  if (key == "N") return Stage::kEntry;
  place.Mark(place::kAddSaveOpen);
  {
    FolderHold hold(p);  // one writer at a time
    TextFile f = OpenDatabaseForAppend(p);
    place.Mark(place::kAddSaveWrite);
    p.files.WriteLine(f, record);
    place.Mark(place::kAddSaveClose);
    p.files.CloseAllFiles();
  }
  place.Mark(place::kAddRestart);
  return Stage::kEntry;
}

}  // namespace

void AddQuestionDialog(Program& p) {
  ReportPlace place(place::kAddQuestion);
  Draft draft;
  Stage next = Stage::kEntry;
  for (;;) {
    switch (next) {
      case Stage::kEntry:
        draft = Draft{};
        next = EnterQuestion(p, place, draft);
        break;
      case Stage::kReview:
        next = ReviewAndCorrect(p, place, draft);
        break;
      case Stage::kAnswer:
        next = EnterAnswer(p, place, draft);
        break;
      case Stage::kPoints:
        next = EnterPoints(p, place, draft);
        break;
      case Stage::kSummary:
        next = SummaryAndSave(p, place, draft);
        break;
      case Stage::kQuit:
        return;
    }
  }
}

int RandomPoints(Program& p) {
  int k = static_cast<int>(p.NextRandom() * 3 + 1);
  return k == 1 ? 5 : k == 2 ? 10 : 15;
}

}  // namespace qk
