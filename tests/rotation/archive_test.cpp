// What the archive gains and keeps: the old set's lines go in where an
// append writes, every byte after a stray end-of-data mark stays behind
// them, an editor's padding is written over, and an archive that gains
// nothing is not touched.
#include <gtest/gtest.h>

#include <string>

#include "support/preamble.h"

namespace qk {
namespace {

std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "kept after the mark, line " + std::to_string(i) + "\r\n";
  return s;
}

TEST(Archive, GainsTheOldSetAndKeepsEveryByteAfterAStrayMark) {
  const std::string gained = "Old one\xF0,OLD1,5\r\n";
  const std::string kept = Lines(40);  // far more than the last 128 bytes
  const struct {
    const char* what;
    std::string old_set, archive, expected;
  } kCases[] = {
      {"no mark", "\"Old one\xF0\",\"OLD1\", 5\r\n", "earlier\r\n", "earlier\r\n" + gained},
      {"an early mark", "\"Old one\xF0\",\"OLD1\", 5\r\n", "earlier\r\n\x1A" + kept,
       "earlier\r\n" + gained + "\x1A" + kept},
      {"a late mark", "\"Old one\xF0\",\"OLD1\", 5\r\n", "earlier\r\n\x1Alast\r\n",
       "earlier\r\n" + gained + "\x1Alast\r\n"},
      {"a mark inside a line", "\"Old one\xF0\",\"OLD1\", 5\r\n", "earl\x1Aier\r\n",
       "earl\r\n" + gained + "\x1Aier\r\n"},
      {"padding", "\"Old one\xF0\",\"OLD1\", 5\r\n", "earlier\r\n\x1A\x1A\x1A",
       "earlier\r\n" + gained},
      {"an empty old set and padding", "", "earlier\r\n\x1A\x1A", "earlier\r\n\x1A\x1A"},
      {"an empty old set and an unfinished line", "", "earlier", "earlier"},
      {"an empty old set and no archive", "", "", ""},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    test::WriteConfig("1", "1", "0");
    WriteFileBytes("QUORIX.DAT", "\"New one\xF0\",\"NEW1\", 5\r\n");
    WriteFileBytes("QUORIX.QUE", c.old_set);
    if (!c.archive.empty()) WriteFileBytes("QUORQUE.OLD", c.archive);
    Headless h;
    h.keys.Add("25");
    h.Run("QUORIX.CFG /EVENT=N");
    ASSERT_EQ(h.log.captured().find("ERROR #"), std::string::npos) << c.what;
    EXPECT_EQ(ReadFileBytes("QUORQUE.OLD"), c.expected) << c.what;
    EXPECT_FALSE(FileExists("QUORQUE.OL$")) << c.what;
  }
}

}  // namespace
}  // namespace qk
