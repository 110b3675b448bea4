/*
 * Turns question records and player slots into text lines and back, field by field. Each reading
 * call takes one record's fields in file order, so a read too few or too many would shift every
 * record after it.
 */
#include "rotation/round_files.h"

#include "base/numbers.h"

namespace qk {

std::string QuestionSetLine(const QuestionRecord& r) {
  return FormRecordLine(r.text, r.answer, NumberToText(r.points), true);
}

void WriteQuestionSetLine(Files& files, TextFile in, TextFile out) {
  files.WriteText(out, "\"");
  files.CopyField(in, out);
  files.WriteText(out, "\",\"");
  files.CopyField(in, out);
  files.WriteText(out, "\",");
  files.WriteLine(out, NumberToText(files.ReadIntegerField(in)));
}

void WriteArchiveLine(Files& files, TextFile in, TextFile out,
                      const std::function<void(const std::string&)>& answer_head) {
  files.CopyField(in, out);
  files.WriteText(out, ",");
  std::string head = files.CopyFieldKeepingHead(in, out, kAnswerRecordLength);
  files.WriteText(out, ",");
  files.CopyField(in, out);
  files.WriteLine(out, "");
  answer_head(head);
}

bool ArchiveLineQuestion(std::string_view line, std::string_view* question) {
  size_t last = line.rfind(',');
  // A comma at index 0 is refused here because last - 1 would wrap round to npos and search the
  // whole line again. `A, B,C,10` gives `A, B`: commas inside the question survive.
  if (last == std::string_view::npos || last == 0) return false;
  size_t before = line.rfind(',', last - 1);
  if (before == std::string_view::npos) return false;
  *question = line.substr(0, before);
  return true;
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
  // A fresh slot reads as 30 dots, 0, one N per question, 0 and 00/00, so this gives 0. The fifth
  // read leaves the file at the next slot.
  files.ReadField(f);
  files.ReadField(f);
  files.ReadField(f);
  int16_t answered = files.ReadIntegerField(f);
  files.ReadField(f);
  return answered;
}

}  // namespace qk
