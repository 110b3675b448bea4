// The import line checks: a line the import accepts is written as one
// database line that reads back as the same three fields.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/numbers.h"
#include "base/run_error.h"
#include "base/utf8.h"
#include "doubles/memory_os.h"
#include "files/files.h"
#include "store/import.h"
#include "store/question_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What ReadTextLine can give: no line ends, NUL or end-of-data bytes.
  std::string line;
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\r' && data[i] != '\n' && data[i] != 0 && data[i] != 0x1a)
      line.push_back(static_cast<char>(data[i]));
  // Read as UTF-8, a line is the line in code page 437, checked as such.
  qk::ImportLine u = qk::CheckUtf8ImportLine(line);
  qk::Utf8Decoding d = qk::Utf8ToCp437Nearest(line);
  if ((u.check == qk::ImportCheck::kCharacter) == d.ok) std::abort();
  if (d.ok && qk::CheckImportLine(d.text).record_line != u.record_line) std::abort();
  qk::ImportLine r = qk::CheckImportLine(line);
  int check = static_cast<int>(r.check);
  if (check < 0 || check > 6) std::abort();
  if (r.check != qk::ImportCheck::kValid) return 0;

  qk::fuzz::MemoryOs os;
  os.files["QUORIX.DAT"] = r.record_line + "\r\n";
  qk::Files files(os);
  qk::TextFile f = files.OpenTextFile("QUORIX.DAT", qk::FileMode::kInput);
  qk::QuestionRecord rec;
  try {
    rec = qk::ReadQuestionRecord(files, f);
  } catch (const qk::RunError&) {
    std::abort();  // an accepted line must read back
  }
  if (!files.EndOfFile(f)) std::abort();  // exactly three fields, one line
  // Field 1: the question, quotes as apostrophes, with the final marker.
  size_t b1 = line.find('\\');
  size_t b2 = line.find('\\', b1 + 1);
  std::string question = line.substr(0, b1);
  for (char& c : question)
    if (c == '"') c = '\'';
  // Breaks put markers in place of blanks; nothing else changes.
  const std::string& text = rec.text;
  if (text.size() != question.size() + 1 || text.back() != '\xF0') std::abort();
  for (size_t i = 0; i < question.size(); ++i)
    if (text[i] != question[i] && !(question[i] == ' ' && text[i] == '\xF0')) std::abort();
  // Field 2: the answer, upper-cased, quotes as apostrophes; bare answers
  // lose their leading tabs and blanks and trailing blanks on reading.
  std::string answer = line.substr(b1 + 1, b2 - b1 - 1);
  for (char& c : answer) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '"') c = '\'';
  }
  if (answer.find(',') == std::string::npos) {
    size_t s = answer.find_first_not_of(' ');
    answer = s == std::string::npos ? "" : answer.substr(s);
    size_t t = answer.find_first_not_of('\t');
    answer = t == std::string::npos ? "" : answer.substr(t);
    while (!answer.empty() && answer.back() == ' ') answer.pop_back();
  }
  if (rec.answer != answer) std::abort();
  // Field 3: the points the line meant.
  if (rec.points != qk::RoundToInt16(qk::TextToNumber(line.substr(b2 + 1)))) std::abort();
  return 0;
}
