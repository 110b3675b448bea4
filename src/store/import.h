// Menu choice 3: questions from a prepared text file.
#pragma once

#include <string>

#include "files/files.h"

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
  kCharacter = 7,    // a UTF-8 line holds a character with no code page 437 form (made first)
};

// What the checks make of one import line: the check that failed, or kValid
// and the database line to append.
struct ImportLine {
  ImportCheck check = ImportCheck::kValid;
  std::string shown;        // what row 7 shows for an invalid line
  std::string record_line;  // for a valid line
  char32_t code_point = 0;  // kCharacter: the character; 0 for bytes that are no UTF-8
};
ImportLine CheckImportLine(const std::string& line);

// The same for a line of a UTF-8 file: the line is turned into code page
// 437 first (nearest forms for the characters it lacks), then checked.
ImportLine CheckUtf8ImportLine(const std::string& line);

// An import line taken apart at its first two backslashes: the question,
// the answer and the points text; kNoFirstBackslash or kNoSecondBackslash
// when it has fewer.
ImportCheck SplitImportLine(const std::string& line, std::string fields[3]);

// The checks of a line already taken apart (a question, an answer and a
// points text, in code page 437, from a file of another form): the same
// checks in the same order and the same record line; `shown` stays empty.
ImportLine CheckImportFields(const std::string& question, const std::string& answer,
                             const std::string& points);

// Whether a question file is read as UTF-8: it starts with the byte order
// mark, or every byte above 127 in it is part of a UTF-8 character and it
// has at least one. Any other file is code page 437, as it stands. Reads the
// file through a handle of its own, closed again.
bool IsUtf8File(Files& files, const std::string& name);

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
// The same for a refused line, with the character that kCharacter names.
std::string ImportLineMessage(const ImportLine& r);

}  // namespace qk
