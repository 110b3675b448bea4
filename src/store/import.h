// Menu choice 3: questions from a prepared text file.
#pragma once

#include <string>

namespace qk {

struct Program;

void ImportQuestionFile(Program& p);

// The checks of an import line, in the order they are made (the wrap, the
// last one made before the answer, is numbered last).
enum class ImportCheck {
  kValid = 0,
  kNoFirstBackslash = 1,
  kNoSecondBackslash = 2,
  kQuestionLength = 3,
  kAnswerLength = 4,
  kPointsValue = 5,
  kUnbreakable = 6,  // no blank within 72 characters: the question cannot be put on lines
};

// What the checks make of one import line: the check that failed, or kValid
// and the database line to append.
struct ImportLine {
  ImportCheck check = ImportCheck::kValid;
  std::string shown;        // what row 7 shows for an invalid line
  std::string record_line;  // for a valid line
};
ImportLine CheckImportLine(const std::string& line);

// The same checks, a field on its own, for a value given elsewhere (the
// database command's edit). The question: double quotes to apostrophes, the
// length, the wrap; stored_text is then its stored text (display lines and
// the final marker). The answer: upper-cased, the length; stored is then
// the answer with apostrophes for double quotes. The points: the rounded
// value, which must be 5, 10 or 15.
ImportCheck CheckImportQuestion(const std::string& question, std::string* stored_text);
ImportCheck CheckImportAnswer(const std::string& answer, std::string* stored);
ImportCheck CheckImportPoints(const std::string& points, int* value);

// The import's words for a check that failed ("" for kValid).
const char* ImportCheckMessage(ImportCheck check);

}  // namespace qk
