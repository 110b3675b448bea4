// Random keys drive the whole program from the menu, over and over: no
// crash, no hang, and the database always reads back in the writers' forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/numbers.h"
#include "base/run_error.h"
#include "files/files.h"
#include "store/question_record.h"
#include "support/preamble.h"

namespace qk {
namespace {

// A line of the database has the form of one of the writers: a quoted text
// ending in the marker, a quoted or bare answer, a points text for 5, 10, 15.
bool WriterForm(const std::string& line, std::string* why) {
  if (line.size() < 6 || line[0] != '"') return *why = "no opening quote", false;
  size_t close = line.find('"', 1);
  if (close == std::string::npos || close + 1 >= line.size() || line[close + 1] != ',')
    return *why = "text field", false;
  if (line[close - 1] != '\xF0') return *why = "no final marker", false;
  size_t a = close + 2, after;
  if (a < line.size() && line[a] == '"') {
    size_t ac = line.find('"', a + 1);
    if (ac == std::string::npos) return *why = "answer quote", false;
    after = ac + 1;
  } else {
    after = line.find(',', a);
    if (after == std::string::npos) return *why = "answer", false;
    if (line.substr(a, after - a).find('"') != std::string::npos)
      return *why = "quote in bare answer", false;
  }
  if (after >= line.size() || line[after] != ',') return *why = "after answer", false;
  std::string points = line.substr(after + 1);
  if (points.find(',') != std::string::npos) return *why = "points text", false;
  double v = TextToNumber(points);
  if (!FitsInt16(v)) return *why = "points range", false;
  int16_t r = RoundToInt16(v);
  if (r != 5 && r != 10 && r != 15) return *why = "points value", false;
  return true;
}

std::vector<std::string> Keys(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* const bursts[] = {
      "\r", "\r\r\r",       "E",    "e",   "1",      "2", "3", "5", "4", "0\r", "y",
      "n",  "IMPORT.TXT\r", "10\r", "0\r", "mars\r", "Y", "N"};
  const std::string sentence = "Which river flows through the old city of Rome? ";
  std::vector<std::string> keys;
  while (keys.size() < count) {
    switch (rng() % 8) {
      case 0:
      case 1:
        keys.push_back(std::string(1, static_cast<char>(1 + rng() % 255)));  // any byte
        break;
      case 2:
        keys.push_back(std::string("\0", 1) + static_cast<char>(rng() % 256));  // any extended key
        break;
      case 3: {  // a typed question, often long enough
        size_t n = rng() % 120;
        for (size_t i = 0; i < n; ++i)
          keys.push_back(std::string(1, sentence[i % sentence.size()]));
        keys.push_back("\r");
        break;
      }
      default:
        for (char c : std::string(bursts[rng() % (sizeof bursts / sizeof *bursts)]))
          keys.push_back(std::string(1, c));
    }
  }
  keys.resize(count);
  return keys;
}

TEST(RandomKeys, WholeProgram) {
  TempDir dir;
  const size_t count = std::getenv("QK_LONG") ? 1000000 : 100000;
  test::WriteConfig("3", "4", "0");
  std::string dat;
  for (int i = 1; i <= 40; ++i)
    dat += "\"Stored question " + std::to_string(i) + ", with a comma\xF0\",\"A" +
           std::to_string(i) + "\", 10\r\n";
  WriteFileBytes("QUORIX.DAT", dat);
  WriteFileBytes("QUORIX.QUE", "");
  WriteFileBytes("QUORIX.SCO", "");
  WriteFileBytes("IMPORT.TXT",
                 "Which planet is known as the red planet?\\mars\\10\r\n"
                 "A question with \"quotes\", commas\\an, answer\\ 1 5\r\n"
                 "no separators\r\n" +
                     std::string(90, 'w') +
                     "\\x\\5\r\n"
                     "Name the largest ocean on the Earth\\\\10.4\r\n");
  const std::vector<std::string> keys = Keys(count, 20261220);
  size_t next = 0, runs = 0;
  std::string checked;  // the database as last checked
  while (next < keys.size()) {
    Headless h(RealOs(), false);
    double at = 0;
    for (size_t i = next; i < keys.size() && i < next + 5000; ++i) {
      at += 0.01;  // one key at a time, so a break discards little
      h.keys.Add(keys[i], at);
    }
    size_t end = std::min(keys.size(), next + 5000);
    ASSERT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
    // Keys not taken are the last ones given; a key taken in part counts as taken.
    size_t left_bytes = h.keys.Remaining(), left = 0;
    while (left < end - next && left_bytes >= keys[end - 1 - left].size()) {
      left_bytes -= keys[end - 1 - left].size();
      ++left;
    }
    size_t used = end - next - left;
    next += used > 0 ? used : 1;
    ++runs;
    // After every run the database reads back whole, in the writers' forms.
    if (!FileExists("QUORIX.DAT")) continue;
    std::string bytes = ReadFileBytes("QUORIX.DAT");
    if (bytes == checked) continue;
    checked = bytes;
    size_t lines = 0;
    for (size_t p = 0; p < bytes.size();) {
      size_t e = bytes.find("\r\n", p);
      ASSERT_NE(e, std::string::npos) << "a line without its end";
      std::string why;
      std::string line = bytes.substr(p, e - p);
      ASSERT_TRUE(WriterForm(line, &why))
          << why << ": " << line << " (keys " << runs << " runs in)";
      ++lines;
      p = e + 2;
    }
    Files files;
    TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
    size_t records = 0;
    while (!files.EndOfFile(f)) {
      ReadQuestionRecord(files, f);
      ++records;
    }
    files.CloseAllFiles();
    ASSERT_EQ(records, lines);
  }
  std::printf("random keys: %zu keys over %zu program runs\n", keys.size(), runs);
}

}  // namespace
}  // namespace qk
