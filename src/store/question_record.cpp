#include "store/question_record.h"

namespace qk {

std::string FormRecordLine(const std::string& stored_text, const std::string& answer,
                           const std::string& points_text, bool answer_quoted) {
  std::string line;
  line.reserve(stored_text.size() + answer.size() + points_text.size() + 7);
  line.push_back('"');
  line += stored_text;
  line += "\",";
  if (answer_quoted) line.push_back('"');
  line += answer;
  if (answer_quoted) line.push_back('"');
  line.push_back(',');
  line += points_text;
  return line;
}

QuestionRecord ReadQuestionRecord(Files& files, TextFile f) {
  QuestionRecord r;
  r.text = files.ReadField(f);
  r.answer = files.ReadField(f);
  r.points = files.ReadIntegerField(f);
  return r;
}

}  // namespace qk
