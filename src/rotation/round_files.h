// The files that carry one round of play between this program and the game
// door: the question set, the score file, the answer file and the archive.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "store/question_record.h"

namespace qk {

constexpr int kAnswerRecordLength = 30;

// A question set line (without its line end): quoted text and answer, the
// points in the NumberToText form.
std::string QuestionSetLine(const QuestionRecord& r);

// Reads one database record and writes it on as a question set line, field
// by field (a field of any length is never held whole).
void WriteQuestionSetLine(Files& files, TextFile in, TextFile out);

// Reads one question set record and writes it on as an archive line, field
// by field; `answer_head` is given the first bytes of its answer, as many as
// an answer record holds.
void WriteArchiveLine(Files& files, TextFile in, TextFile out,
                      const std::function<void(const std::string&)>& answer_head);

// The question of an archive line (a line without its line end): what stands
// before its last two commas, as the archive writes the question, the answer
// and the points. False when the line holds fewer than two commas.
bool ArchiveLineQuestion(std::string_view line, std::string_view* question);

// Writes one fresh player slot line for a set of set_size questions.
void WriteFreshPlayerSlot(Files& files, TextFile f, int set_size);

// Reads one player slot and gives its fourth field.
int16_t ReadPlayerSlot(Files& files, TextFile f);

}  // namespace qk
