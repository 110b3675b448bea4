#include "store/add_dialog.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "base/run_error.h"
#include "base/text.h"
#include "console/console.h"
#include "files/files.h"
#include "program/places.h"
#include "program/program.h"
#include "program/prompts.h"
#include "store/question_record.h"
#include "store/wrap.h"

namespace qk {

namespace {

const char kShortMessage[] = "ERROR: Question Must Contain a Minimum of 15 Characters!";
const char kLongMessage[] = "ERROR: Maximum characters in a question = 215 ! Re-Enter!";
// A run of 73 or more characters without a blank cannot be put on lines.
const char kUnbreakableMessage[] =
    "ERROR: Question Needs a Blank Within Every 72 Characters ! Re-Enter or Change!";

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Ctrl+Z can be typed, but the files cannot hold it: a reader stops at the
// end-of-data byte, and the next append would start writing over it, in the
// middle of the line before. It is left out of what is stored.
std::string WithoutEndOfData(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\x1a'), text.end());
  return text;
}

// What step W and step Q find wrong with a question text, if anything.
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
      con.Pause(6);
      break;
    case Refusal::kLong:
      con.MoveCursor(22, 1);
      con.PrintLine(kLongMessage);
      con.Pause(8);
      break;
    case Refusal::kUnbreakable:
      con.MoveCursor(22, 1);
      con.PrintLine(kUnbreakableMessage);
      con.Pause(6);
      break;
    case Refusal::kNone:
      break;
  }
}

// Rounded points value, or -1 when it cannot be one (outside 16 bits).
int PointsValue(const std::string& typed) {
  double v = TextToNumber(typed);
  if (!FitsInt16(v)) return -1;
  return static_cast<int>(std::nearbyint(v));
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

void AddQuestionDialog(Program& p) {
  Console& con = p.con;
  ReportPlace place(place::kAddQuestion);
  for (;;) {
    // Step Q: question entry.
    place.Mark(place::kAddQuestion);
    std::string accumulated;
    bool corrected = false;  // the corrections ran: wrap and test again
    DrawAddHeader(p);
    con.MoveCursor(10, 1);
    con.PrintText("Enter Question (0=Quit): " + Repeat('\xFE', 215));
    con.MoveCursor(10, 26);
    std::string question = WithoutEndOfData(con.ReadLine());
    if (!question.empty() && question[0] == '0') return;
    Refusal refusal = TestQuestion(question);
    if (refusal == Refusal::kShort || refusal == Refusal::kLong) {
      ShowRefusal(con, refusal);
      continue;
    }
    question = QuotesToApostrophes(question);
    bool unbroken = false;  // the text on review could not be put on lines
    if (refusal == Refusal::kUnbreakable) {
      ShowRefusal(con, refusal);
      accumulated = question;
      unbroken = true;
    } else {
      WrapQuestionText(question, accumulated, place::kAddWrapSetup, place::kAddWrapCut);
    }

    // Steps R, C and W until the text is final.
    bool restart = false;
    for (;;) {
      place.Mark(place::kAddReview);
      con.MoveCursor(10, 1);
      con.PrintLine(Repeat(' ', 250));
      con.MoveCursor(10, 1);
      con.PrintLine(accumulated);
      con.PrintLine();
      con.PrintText("Change Text? <y/N>: ");
      std::string key = KeyPrompt(p);
      if (key != "Y" && key != "N" && key != "\r") continue;
      if (key == "Y") {
        con.PrintLine();
        // Step C: corrections.
        place.Mark(place::kAddMarkers);
        std::string working = accumulated;
        for (char& c : working)
          if (c == kLineBreakMarker) c = ' ';
        corrected = true;
        for (;;) {
          place.Mark(place::kAddOldEmpty);
          std::string old_text;
          place.Mark(place::kAddOldText);
          old_text = con.ReadLine("Enter Old Text: ");
          if (working.find(old_text) == std::string::npos) {
            con.PrintLine("TEXT NOT FOUND");
            con.Pause(6);
            continue;
          }
          std::string new_text =
              QuotesToApostrophes(WithoutEndOfData(con.ReadLine("Enter New Text: ")));
          place.Mark(place::kAddReplace);
          working = ReplaceFirst(working, old_text, new_text);
          accumulated = working;
          std::string more;
          do {
            place.Mark(place::kAddMore);
            DrawAddHeader(p);
            con.MoveCursor(10, 1);
            con.PrintLine(accumulated);
            con.PrintLine();
            con.PrintText("More Changes? <y/N>: ");
            place.Mark(place::kAddMoreKey);
            more = KeyPrompt(p);
            place.Mark(place::kAddMoreKeys);
          } while (more != "Y" && more != "N" && more != "\r");
          if (more != "Y") break;
          con.PrintLine();
        }
      } else if (unbroken && !corrected) {
        restart = true;  // not corrected: typed again
        break;
      }
      // Step W.
      place.Mark(place::kAddRewrap);
      if (!corrected && !unbroken) break;  // on to the answer
      Refusal r = TestQuestion(accumulated);
      if (r != Refusal::kNone) {
        if (key != "Y") {
          restart = true;  // refused again and not corrected: typed again
          break;
        }
        ShowRefusal(con, r);
        continue;  // back to the review, the operator's work kept
      }
      std::string text = accumulated;
      accumulated.clear();
      corrected = false;
      unbroken = false;
      WrapQuestionText(text, accumulated, place::kAddWrapSetup, place::kAddWrapCut);
    }
    if (restart) continue;

    // Step A: the answer.
    place.Mark(place::kAddFinal);
    std::string stored = accumulated + kLineBreakMarker;
    std::string answer;
    bool thrown_away = false;
    for (;;) {
      place.Mark(place::kAddAnswerPrompt);
      con.PrintText(kThreeLineEnds);
      con.PrintText("Enter Answer (0=Quit): ");
      place.Mark(place::kAddAnswerTyping);
      answer = QuotesToApostrophes(WithoutEndOfData(UpperCase(con.ReadLine())));
      if (!answer.empty() && answer[0] == '0') {
        thrown_away = true;
        break;
      }
      place.Mark(place::kAddAnswerTests);
      if (answer.size() > kMaxAnswer) {
        con.MoveCursor(22, 1);
        con.PrintLine("Maximum Reply Length = 30 Characters .... Please try again!");
        con.Pause(4);
        continue;
      }
      if (answer.empty()) continue;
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
    if (thrown_away) continue;
    place.Mark(place::kAddAnswerField);

    // Step P: the points.
    int points = 0;
    bool draw_screen = true;
    for (;;) {
      if (draw_screen) {
        place.Mark(place::kAddPointsHeader);
        DrawAddHeader(p);
        con.MoveCursor(10, 1);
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
      points = PointsValue(UpperCase(con.ReadLine()));
      con.PrintLine();
      con.PrintText("Change Text? <y/N>: ");
      place.Mark(place::kAddPointsChangeKey);
      std::string key = KeyPrompt(p);
      if (key != "N" && key != "\r") {
        draw_screen = true;  // Y and every other key: the points screen again
        continue;
      }
      place.Mark(place::kAddPointsTest);
      if (IsPointsValue(points)) break;
      if (points == 0) {
        place.Mark(place::kAddPointsRandom);
        int k = static_cast<int>(p.NextRandom() * 3 + 1);
        points = k == 1 ? 5 : k == 2 ? 10 : 15;
        break;
      }
      draw_screen = false;  // asked again, three rows further down
    }

    // Step S: summary and save.
    place.Mark(place::kAddSummary);
    DrawAddHeader(p);
    con.MoveCursor(10, 1);
    con.PrintText("Entry: ");
    std::string record = FormRecordLine(stored, answer, NumberToText(points), true);
    place.Mark(place::kAddSummarySplit);
    size_t start = 0;
    for (;;) {
      size_t mark = stored.find(kLineBreakMarker, start);
      if (mark == std::string::npos) break;  // the empty piece after the last marker
      std::string line = stored.substr(start, mark - start);
      place.Mark(place::kAddSummaryTab);
      con.TabTo(8);
      place.Mark(place::kAddSummaryLine);
      con.PrintLine(line);
      start = mark + 1;
    }
    place.Mark(place::kAddSummaryAnswer);
    con.PrintLine();
    con.PrintText("Answer  : ");
    con.PrintLine(answer);
    con.PrintLine();
    place.Mark(place::kAddSummaryPoints);
    con.PrintText("Points  :");
    con.PrintNumber(points, true);
    std::string key;
    do {
      place.Mark(place::kAddSavePrompt);
      con.PrintText(kThreeLineEnds);
      con.PrintText("Shall I Save It? <Y/n>: ");
      place.Mark(place::kAddSaveKey);
      key = KeyPrompt(p);
    } while (key != "Y" && key != "\r" && key != "N");
    if (key == "N") continue;
    place.Mark(place::kAddSaveOpen);
    TextFile f = p.files.OpenTextFile("QUORIX.DAT", FileMode::kAppend);
    place.Mark(place::kAddSaveWrite);
    p.files.WriteLine(f, record);
    place.Mark(place::kAddSaveClose);
    p.files.CloseAllFiles();
    place.Mark(place::kAddRestart);
  }
}

}  // namespace qk
