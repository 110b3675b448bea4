#include "rotation/round_files.h"

#include "base/numbers.h"

namespace qk {

std::string QuestionSetLine(const QuestionRecord& r) {
  return FormRecordLine(r.text, r.answer, NumberToText(r.points), true);
}

std::string ArchiveLine(const std::string& text, const std::string& answer,
                        const std::string& points) {
  std::string line;
  line.reserve(text.size() + answer.size() + points.size() + 2);
  line += text;
  line.push_back(',');
  line += answer;
  line.push_back(',');
  line += points;
  return line;
}

void WriteFreshPlayerSlot(Files& files, TextFile f, int set_size) {
  std::string dots(30, '.');
  dots.push_back(',');
  files.WriteText(f, dots);
  files.WriteNumber(f, 0);
  std::string letters(1, ',');
  letters.append(static_cast<size_t>(set_size), 'N');
  letters.push_back(',');
  files.WriteText(f, letters);
  files.WriteNumber(f, 0);
  files.WriteLine(f, ",00/00");
}

int16_t ReadPlayerSlot(Files& files, TextFile f) {
  files.ReadField(f);
  files.ReadField(f);
  files.ReadField(f);
  int16_t answered = files.ReadIntegerField(f);
  files.ReadField(f);
  return answered;
}

}  // namespace qk
