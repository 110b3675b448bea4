/*
 * Turns a question's three fields into one database line and reads them back. Forming, comparing
 * and writing share one template that passes the pieces in order to a sink, so the three agree on
 * every quote and comma. Fields go in unescaped, so a double quote inside a quoted one would end
 * it early on reading.
 */
#include "store/question_record.h"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "base/numbers.h"

namespace qk {

namespace {
// The pieces of a record line, in order.
template <class Sink>
void RecordLinePieces(Sink&& sink, std::string_view stored_text, std::string_view answer,
                      std::string_view points_text, bool answer_quoted) {
  std::string_view quote = answer_quoted ? "\"" : "";
  sink({"\"", stored_text, "\",", quote, answer, quote, ",", points_text});
}
}  // namespace

std::string FormRecordLine(const std::string& stored_text, const std::string& answer,
                           const std::string& points_text, bool answer_quoted) {
  std::string line;
  // Four quotes and two commas at most, so the appends fit without reallocating.
  line.reserve(stored_text.size() + answer.size() + points_text.size() + 7);
  RecordLinePieces(
      [&](std::initializer_list<std::string_view> pieces) {
        for (std::string_view p : pieces) line.append(p);
      },
      stored_text, answer, points_text, answer_quoted);
  return line;
}

bool IsRecordLine(std::string_view line, std::string_view stored_text, std::string_view answer,
                  std::string_view points_text, bool answer_quoted) {
  size_t at = 0;
  bool same = true;
  RecordLinePieces(
      [&](std::initializer_list<std::string_view> pieces) {
        for (std::string_view p : pieces) {
          // After a mismatch substr is skipped; at may then lie past the line's end, where substr
          // throws.
          same = same && line.substr(at, p.size()) == p;
          at += p.size();
        }
      },
      stored_text, answer, points_text, answer_quoted);
  // Refuses a line with extra bytes after the points.
  return same && at == line.size();
}

void WriteRecordLine(Files& files, TextFile f, std::string_view stored_text,
                     std::string_view answer, std::string_view points_text, bool answer_quoted) {
  RecordLinePieces(
      [&](std::initializer_list<std::string_view> pieces) { files.WriteLine(f, pieces); },
      stored_text, answer, points_text, answer_quoted);
}

int RoundedPoints(const std::string& text) {
  double v = TextToNumber(text);
  // Checked before the cast; -1 then fails IsPointsValue.
  if (!FitsInt16(v)) return -1;
  // 9.5 and 10.5 both give 10.
  return static_cast<int>(std::nearbyint(v));
}

QuestionRecord ReadQuestionRecord(Files& files, TextFile f) {
  QuestionRecord r;
  r.text = files.ReadField(f);
  r.answer = files.ReadField(f);
  // Overflow raises a run error here, unlike in RoundedPoints.
  r.points = files.ReadIntegerField(f);
  return r;
}

}  // namespace qk
