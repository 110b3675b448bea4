/*
 * Loads the configuration into a list of stored lines, then picks three numbers out of it by
 * position. Positions count stored lines, not raw ones, so a skipped raw line moves all later ones
 * up.
 */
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

const std::string& ConfigLine(const std::vector<std::string>& lines, int n) {
  // Static, so the returned reference stays valid after the call.
  static const std::string kEmpty;
  if (n < 1 || static_cast<size_t>(n) > lines.size()) return kEmpty;
  return lines[static_cast<size_t>(n - 1)];
}

int16_t ConfigNumber::Count() const { return RoundToInt16(value); }

ConfigNumber ReadConfigNumber(const std::vector<std::string>& lines, int line) {
  ConfigNumber n;
  n.line = line;
  n.value = TextToNumber(ConfigLine(lines, line));
  n.fits = FitsInt16(n.value);
  return n;
}

ConfigNumbers ReadConfigNumbers(const std::vector<std::string>& lines) {
  return {ReadConfigNumber(lines, kSlotCountLine), ReadConfigNumber(lines, kSetSizeLine),
          ReadConfigNumber(lines, kMinFinishersLine)};
}

}  // namespace qk
