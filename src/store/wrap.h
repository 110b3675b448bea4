// Breaking a question into display lines, and the text replacement of the
// corrections.
#pragma once

#include <string>

namespace qk {

constexpr size_t kDisplayLine = 72;

// Appends the display lines of text to accumulated, joined by line-break
// markers: a break replaces the last blank among the first 72 characters.
// Returns false when a rest of 73 or more characters has no blank among its
// first 72 (accumulated then holds the lines made so far). The two numbers
// are the caller's report places for setting up and for cutting.
bool WrapQuestionText(std::string text, std::string& accumulated, int setup_place, int cut_place);

// True when WrapQuestionText can break the text.
bool CanWrapQuestionText(const std::string& text);

// The text with the first occurrence of old_text replaced by new_text (byte
// for byte; an empty old text occurs at the start). old_text must occur.
std::string ReplaceFirst(const std::string& text, const std::string& old_text,
                         const std::string& new_text);

// Every double quote turned into an apostrophe.
std::string QuotesToApostrophes(std::string text);

}  // namespace qk
