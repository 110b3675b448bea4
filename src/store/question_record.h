// One stored question and its line in the question database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/files.h"

namespace qk {

constexpr char kLineBreakMarker = '\xF0';

// What the add dialog and the import accept: question and answer lengths in
// characters, and the points values.
constexpr size_t kMinQuestion = 15;
constexpr size_t kMaxQuestion = 215;
constexpr size_t kMaxAnswer = 30;
inline bool IsPointsValue(int points) { return points == 5 || points == 10 || points == 15; }

// The points value a typed or imported text stands for: its number rounded
// to the nearest integer, halves to the even one; -1 outside 16 bits.
int RoundedPoints(const std::string& text);

struct QuestionRecord {
  std::string text;  // display lines joined by markers, one more at the end
  std::string answer;
  int16_t points = 0;
};

// The record line without its line end: the quoted stored text, the answer
// (quoted or bare) and the points text, comma-separated.
std::string FormRecordLine(const std::string& stored_text, const std::string& answer,
                           const std::string& points_text, bool answer_quoted);

// True when line is exactly the record line FormRecordLine forms, compared
// piece by piece without forming it.
bool IsRecordLine(std::string_view line, std::string_view stored_text, std::string_view answer,
                  std::string_view points_text, bool answer_quoted);

// Writes the record line and its line end to a file, without forming it
// first (the rotation's rewrite of a large database).
void WriteRecordLine(Files& files, TextFile f, std::string_view stored_text,
                     std::string_view answer, std::string_view points_text, bool answer_quoted);

// Reads one record: two ReadField calls and one ReadIntegerField.
QuestionRecord ReadQuestionRecord(Files& files, TextFile f);

}  // namespace qk
