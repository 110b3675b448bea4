// The files that carry one round of play between this program and the game
// door: the question set, the score file, the answer file and the archive.
#pragma once

#include <string>

#include "store/question_record.h"

namespace qk {

constexpr int kAnswerRecordLength = 30;

// A question set line (without its line end): quoted text and answer, the
// points in the NumberToText form.
std::string QuestionSetLine(const QuestionRecord& r);

// An archive line (without its line end): the three texts, comma-separated,
// no quotes.
std::string ArchiveLine(const std::string& text, const std::string& answer,
                        const std::string& points);

// Writes one fresh player slot line for a set of set_size questions.
void WriteFreshPlayerSlot(Files& files, TextFile f, int set_size);

// Reads one player slot and gives its fourth field.
int16_t ReadPlayerSlot(Files& files, TextFile f);

}  // namespace qk
