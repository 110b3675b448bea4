/*
 * Wraps text greedily, cutting each line at its last usable blank, and replaces text by plain
 * search. WrapQuestionText and CanWrapQuestionText must find the same breaks, so change both
 * together.
 */
#include "store/wrap.h"

#include "base/run_error.h"
#include "program/places.h"
#include "store/question_record.h"

namespace qk {

bool WrapQuestionText(std::string text, std::string& accumulated, int setup_place, int cut_place) {
  ReportPlace place(setup_place);
  size_t start = 0;  // the rest not yet broken is text[start..]
  for (;;) {
    place.Mark(setup_place);
    if (text.size() - start <= kDisplayLine) {
      accumulated.append(text, start, std::string::npos);
      return true;
    }
    place.Mark(cut_place);
    size_t blank = text.rfind(' ', start + kDisplayLine - 1);
    // The blank of the previous break still stands in text at start - 1; taking it again would
    // leave start where it is, and the loop would never end.
    if (blank == std::string::npos || blank < start) return false;
    accumulated.append(text, start, blank - start);
    accumulated.push_back(kLineBreakMarker);
    // 80 characters with that blank at 70: a line of 70, then 9 left.
    start = blank + 1;
  }
}

bool CanWrapQuestionText(const std::string& text) {
  size_t start = 0;
  while (text.size() - start > kDisplayLine) {
    size_t blank = text.rfind(' ', start + kDisplayLine - 1);
    if (blank == std::string::npos || blank < start) return false;
    start = blank + 1;
  }
  return true;
}

std::string ReplaceFirst(const std::string& text, const std::string& old_text,
                         const std::string& new_text) {
  ReportPlace place(place::kReplaceFirst);
  size_t p = text.find(old_text);
  // Without a match the text comes back unchanged.
  if (p == std::string::npos) return text;
  return text.substr(0, p) + new_text + text.substr(p + old_text.size());
}

std::string QuotesToApostrophes(std::string text) {
  for (size_t p = text.find('"'); p != std::string::npos; p = text.find('"', p + 1)) text[p] = '\'';
  return text;
}

}  // namespace qk
