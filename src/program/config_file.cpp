#include "program/config_file.h"

#include "base/numbers.h"
#include "base/text.h"
#include "files/files.h"

namespace qk {

ConfigFileLines ReadConfigLines(Files& files, const std::string& file_name) {
  ConfigFileLines c;
  TextFile f = files.OpenTextFile(file_name, FileMode::kInput);
  int raw = 0;
  bool gtuser = false;
  while (!files.EndOfFile(f) && c.lines.size() < kConfigRoom) {
    // A line is kept to its first 64 KiB, which is more than any value needs;
    // the rest is read without being held.
    uint64_t length = 0;
    std::string line = files.ReadTextLine(f, 1 << 16, &length);
    ++raw;
    if (UpperCase(line).find("GTUSER.BBS") != std::string::npos) gtuser = true;
    if (gtuser && (raw == 5 || raw == 6)) continue;
    c.lines.push_back(line);
    c.raw_numbers.push_back(raw);
  }
  files.CloseAllFiles();
  return c;
}

int16_t ConfigCount(const std::string& line) { return RoundToInt16(TextToNumber(line)); }

}  // namespace qk
