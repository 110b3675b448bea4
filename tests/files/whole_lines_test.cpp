// The file layer's rules for whole lines: one line-end rule for every
// reader, appending that never glues, whole lines that survive a failed
// write, what follows a stray end-of-data byte, and files that are not
// regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>

#include "base/numbers.h"
#include "base/run_error.h"
#include "doubles/failing_os.h"
#include "files/files.h"
#include "support/preamble.h"

namespace qk {
namespace {

// Reads by a pattern (F text field, I integer field, L line), then whether
// the data has ended.
std::vector<std::string> Read(const std::string& bytes, const std::string& pattern) {
  return test::ReadByPattern(bytes, pattern, true);
}

// A bare LF ends a line and a field where a CR does; inside quotes it stays
// part of the value, as a CR does.
TEST(LineEnds, SameRuleForEveryReader) {
  TempDir dir;
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes, pattern;
    V want;
  } cases[] = {
      {"\"Q\xF0\",\"A\",10\n\"R\xF0\",B,5\n",
       "FFIFFI",
       {"Q\xF0", "A", "10", "R\xF0", "B", "5", "<end>"}},
      {"\"Q\xF0\",\"A\",10\n\"R\xF0\",B,5\n",
       "LL",
       {"[\"Q\xF0\",\"A\",10]", "[\"R\xF0\",B,5]", "<end>"}},
      {"\"Q\nZ\xF0\",\"A\",10\r\nnext", "FFIL", {"Q\nZ\xF0", "A", "10", "[next]", "<end>"}},
      {"\"Q\rZ\xF0\",A,10\r\n", "FFI", {"Q\rZ\xF0", "A", "10", "<end>"}},
      {"\"Q\xF0\",A,1\n0\r\n", "FFII", {"Q\xF0", "A", "1", "0", "<end>"}},
      {"\"Q\xF0\",A,1\n0\r\n", "FFFF", {"Q\xF0", "A", "1", "0", "<end>"}},
      {"\"Q\xF0\"\n\"R\"\r\n", "FF", {"Q\xF0", "R", "<end>"}},
      {"7 \nnext", "IL", {"7", "[next]", "<end>"}},
      {"a\r\n\nb", "FFF", {"a", "", "b", "<end>"}},
      {"a\n\r\nb", "LLL", {"[a]", "[]", "[b]", "<end>"}},
      {"x\ry", "FF", {"x", "y", "<end>"}},
      {"x\x1a\ny", "F", {"x", "<end>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.bytes, c.pattern), c.want) << c.bytes;
  }
}

// NUL bytes are dropped by every reader, in runs across the buffer's edge.
TEST(LineEnds, NulBytesDropped) {
  TempDir dir;
  std::string nuls(600000, '\0');
  using V = std::vector<std::string>;
  EXPECT_EQ(Read("a" + nuls + "b\r\nc", "LL"), (V{"[ab]", "[c]", "<end>"}));
  EXPECT_EQ(Read("\"a" + nuls + "b\"," + nuls + "c,1" + nuls + "0\n", "FFI"),
            (V{"ab", "c", "10", "<end>"}));
}

// A line longer than what the reader keeps is read to its end; its length
// is told.
TEST(LineEnds, KeptPartOfALongLine) {
  TempDir dir;
  WriteFileBytes("L.TXT", std::string(700000, 'x') + "\nshort\n");
  Files files;
  TextFile f = files.OpenTextFile("L.TXT", FileMode::kInput);
  uint64_t length = 0;
  EXPECT_EQ(files.ReadTextLine(f, 10, &length), std::string(10, 'x'));
  EXPECT_EQ(length, 700000u);
  EXPECT_EQ(files.ReadTextLine(f, 10, &length), "short");
  EXPECT_EQ(length, 5u);
  EXPECT_TRUE(files.EndOfFile(f));
}

// A points field of any length is read to its end without being held.
TEST(LineEnds, LongIntegerField) {
  TempDir dir;
  using V = std::vector<std::string>;
  EXPECT_EQ(Read(std::string(1000000, '0') + "5,7", "II"), (V{"5", "7", "<end>"}));
}

TEST(Numbers, ExponentsOfAnyLength) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1D000000000001", 10},
      {"1e00000000000000000000000002", 100},
      {"5E-0000000000000000", 5},
      {"0." + std::string(1000, '0') + "1e1001", 1},
      {"1" + std::string(400, '0') + "e-400", 1},
      {"000000000000000000000015", 15},
      {"1e-99999999999999999999", 0},
      {"12345678901234567890123456789", 12345678901234567890123456789.0},
      {".5e1", 5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(TextToNumber("1e99999999999999999999")));
  EXPECT_TRUE(std::isinf(TextToNumber("9" + std::string(400, '9'))));
  EXPECT_FALSE(FitsInt16(TextToNumber("1e5")));
  // Digits beyond what is kept still round the value the right way.
  // 1 + 2^-53 lies halfway between 1 and the next double; a 1 far beyond it
  // puts the value above halfway.
  const std::string half = "1.00000000000000011102230246251565404236316680908203125";
  EXPECT_EQ(TextToNumber(half), 1.0);
  EXPECT_EQ(TextToNumber(half + std::string(900, '0') + "1"), std::nextafter(1.0, 2.0));
}

// Appending: the bytes after the write, for each kind of file end.
TEST(Appending, WherePositionAndLineEnds) {
  TempDir dir;
  const std::string stray_rest = "\x1a" + std::string(300, 'k') + "\r\n";
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "new\r\n"},
      {"a\r\n", "a\r\nnew\r\n"},
      {"a", "a\r\nnew\r\n"},                              // no glue onto an unfinished line
      {"a\r", "a\rnew\r\n"},                              // a lone CR is a line end
      {"a\n", "a\nnew\r\n"},                              // so is a bare LF
      {"a\r\n\x1a", "a\r\nnew\r\n"},                      // a DOS editor's end of file
      {"a\r\n\x1a\x1a\x1a\x1a\x1a\x1a", "a\r\nnew\r\n"},  // padding: the file ends after
      {"a\r\nb\x1a", "a\r\nb\r\nnew\r\n"},
      {"a\r\nb\x1a\r\n", "a\r\nb\r\nnew\r\n"},
      {"a\r\n\x1a\r\n", "a\r\nnew\r\n"},
      {std::string("a\r\nb\x1a \t\0\n\r\x1a\r\n \x1a", 14), "a\r\nb\r\nnew\r\n"},
      {"a\r\nb\x1a" + std::string(127, ' '), "a\r\nb\r\nnew\r\n"},  // the last 128
      {"a\r\nb\x1a" + std::string(128, ' '),                        // earlier: a stray byte
       "a\r\nb\r\nnew\r\n\x1a" + std::string(128, ' ')},
      {"a\r\n\x1aX", "a\r\nnew\r\n\x1aX"},  // a stray byte: the rest is kept after
      {"a\r\n\x1aX\x1aY\r\n", "a\r\nnew\r\n\x1aX\x1aY\r\n"},
      {"a\r\n\x1a\r\nX\r\n", "a\r\nnew\r\n\x1a\r\nX\r\n"},
      {std::string(200, 'p') + "\r\n" + stray_rest,
       std::string(200, 'p') + "\r\nnew\r\n" + stray_rest},
      {"a\r\n" + std::string(200, 'p') + std::string(130, '\x1a'),  // not in the last 128
       "a\r\n" + std::string(200, 'p') + "\r\nnew\r\n" + std::string(130, '\x1a')},
  };
  for (const Case& c : cases) {
    std::remove("A.TXT");
    if (!c.before.empty()) WriteFileBytes("A.TXT", c.before);
    Files files;
    TextFile f = files.OpenTextFile("A.TXT", FileMode::kAppend);
    files.WriteLine(f, "new");
    files.CloseAllFiles();
    EXPECT_EQ(ReadFileBytes("A.TXT"), c.after) << c.before;
  }
}

// The one rule for an end-of-data byte, as appending and the rotation ask it.
TEST(Appending, EndOfDataPaddingRule) {
  struct Case {
    std::string from_byte;
    bool padding;
  } cases[] = {
      {"\x1a", true},
      {std::string("\x1a\x1a\r\n \t\0", 7), true},
      {"\x1a" + std::string(127, '\n'), true},
      {"\x1a" + std::string(128, '\n'), false},
      {"\x1aX", false},
      {"\x1a\r\n\"Q\",A,10\r\n", false},
      {"\x1a\xF0", false},
      {"", false},
      {" \x1a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsEndOfDataPadding(c.from_byte), c.padding) << c.from_byte.size();

  // An input file that stopped at the byte says the same.
  TempDir dir;
  for (const Case& c : cases) {
    if (c.from_byte.empty() || c.from_byte[0] != '\x1a') continue;
    WriteFileBytes("A.TXT", "a\r\n" + c.from_byte);
    Files files;
    TextFile f = files.OpenTextFile("A.TXT", FileMode::kInput);
    EXPECT_EQ(files.ReadTextLine(f), "a");
    EXPECT_TRUE(files.EndOfFile(f));
    EXPECT_EQ(files.EndOfDataIsPadding(f), c.padding) << c.from_byte.size();
    files.CloseAllFiles();
  }
}

// Many lines before a stray end-of-data byte: several buffers, each moving
// what is kept along behind them.
TEST(Appending, ManyLinesBeforeAStrayByte) {
  TempDir dir;
  std::string rest = "\x1a" + std::string(150000, 'r');
  WriteFileBytes("A.TXT", "first\r\n" + rest);
  Files files;
  TextFile f = files.OpenTextFile("A.TXT", FileMode::kAppend);
  EXPECT_EQ(files.KeptAfterEndOfData(f), static_cast<off_t>(rest.size()));
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(i % 50, '.');
    files.WriteLine(f, line);
    lines += line + "\r\n";
  }
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("A.TXT"), "first\r\n" + lines + rest);
}

TEST(Appending, UnfinishedTailCutOrKept) {
  TempDir dir;
  struct Case {
    std::string before;
    bool cut;
    std::string tail, after;
  } cases[] = {
      {"a\r\n\"half a rec", true, "\"half a rec", "a\r\nnew\r\n"},
      {"a\r\n\"half a rec", false, "\"half a rec", "a\r\n\"half a rec\r\nnew\r\n"},
      {"a\r\n", true, "", "a\r\nnew\r\n"},
      {"a\r\nfrag\x1aX", true, "frag", "a\r\nnew\r\n\x1aX"},
      {"a\r\nfrag\x1a" + std::string(100000, 'y'), true, "frag",
       "a\r\nnew\r\n\x1a" + std::string(100000, 'y')},
      {"frag", true, "frag", "new\r\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("A.TXT", c.before);
    Files files;
    TextFile f = files.OpenTextFile("A.TXT", FileMode::kAppend);
    off_t length = -1;
    EXPECT_EQ(files.UnfinishedTail(f, 1000, &length), c.tail);
    EXPECT_EQ(length, static_cast<off_t>(c.tail.size()));
    if (c.cut) files.CutUnfinishedTail(f);
    files.WriteLine(f, "new");
    files.CloseAllFiles();
    EXPECT_EQ(ReadFileBytes("A.TXT"), c.after);
  }
}

// A write that fails at any call leaves the file ending in a whole line:
// what it was before, and whole lines after it; what was kept after a stray
// end-of-data byte stays.
TEST(Appending, FailedWriteLeavesWholeLines) {
  TempDir dir;
  const std::string before_plain = "old line\r\n";
  const std::string before_stray = "old line\r\n\x1akept bytes\r\n";
  for (const std::string& before : {before_plain, before_stray}) {
    for (long fail_at = 1; fail_at <= 12; ++fail_at) {
      WriteFileBytes("A.TXT", before);
      FailingOs os(RealOs());
      Files files(os);
      TextFile f = files.OpenTextFile("A.TXT", FileMode::kAppend);
      os.FailAt(fail_at, ENOSPC, FailingOs::kWrite);
      int error = 0;
      try {
        for (int i = 0; i < 30000; ++i) files.WriteLine(f, "line " + std::to_string(i));
        files.CloseAllFiles();
      } catch (const RunError& e) {
        error = e.number;
      }
      files.CloseAllQuietly();
      std::string got = ReadFileBytes("A.TXT");
      size_t kept = before.size() - 10;
      ASSERT_GE(got.size(), before.size());
      EXPECT_EQ(got.substr(0, 10), "old line\r\n");
      EXPECT_EQ(got.substr(got.size() - kept), before.substr(before.size() - kept));
      std::string written = got.substr(10, got.size() - 10 - kept);
      if (os.failed()) {
        EXPECT_EQ(error, 61) << fail_at;
      }
      // Whole lines, in order.
      int i = 0;
      size_t at = 0;
      while (at < written.size()) {
        std::string line = "line " + std::to_string(i++) + "\r\n";
        ASSERT_EQ(written.compare(at, line.size(), line), 0) << fail_at << " at " << at;
        at += line.size();
      }
    }
  }
}

#if !defined(_WIN32)  // FIFOs and /dev; the Windows devices' names: win32_files_test.cpp
// A FIFO, a device or a directory is refused at its opening, in every mode,
// without waiting for anything.
TEST(Opening, OnlyRegularFiles) {
  TempDir dir;
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  ASSERT_EQ(mkdir("DIR", 0755), 0);
  for (const char* name : {"PIPE", "DIR", "\\dev\\zero", "/dev/null"}) {
    for (FileMode mode : {FileMode::kInput, FileMode::kOutput, FileMode::kAppend}) {
      Files files;
      auto t0 = std::chrono::steady_clock::now();
      EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, mode); }), 75)
          << name << " " << static_cast<int>(mode);
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
      EXPECT_EQ(files.OpenCount(), 0u);
    }
    Files files;
    EXPECT_EQ(ErrorOf([&] { files.OpenRecordFile(name, 30); }), 75) << name;
  }
  struct stat st;
  ASSERT_EQ(stat("PIPE", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // still the FIFO: nothing was made in its place
}
#endif

// A field copied on to a file as it comes is the field ReadField gives.
TEST(Rewrite, CopyFieldIsReadField) {
  TempDir dir;
  const std::string big(300000, 'b');
  for (const std::string& bytes :
       {std::string("\"a,b\"  ,x"), std::string("  \t\tab c  \t  ,"),
        std::string("\t \tx  y   \r\n"), std::string("\t\t   "), std::string("a\0b\0\0c\n"),
        std::string("\"q\0\0\nr\"\r\n"), std::string("\"open"), " " + big + "   " + big + "  ,",
        "\"" + big + "\"", std::string("x\x1ay")}) {
    WriteFileBytes("F.TXT", bytes + ",next");
    Files files;
    TextFile a = files.OpenTextFile("F.TXT", FileMode::kInput);
    TextFile b = files.OpenTextFile("F.TXT", FileMode::kInput);
    TextFile out = files.OpenTextFile("OUT.TXT", FileMode::kOutput);
    std::string want = files.ReadField(a);
    files.CopyField(b, out);
    EXPECT_EQ(files.EndOfFile(a), files.EndOfFile(b));
    if (!files.EndOfFile(a)) {
      EXPECT_EQ(files.ReadField(a), files.ReadField(b));
    }
    files.CloseAllFiles();
    EXPECT_TRUE(ReadFileBytes("OUT.TXT") == want) << bytes.substr(0, 40);
  }
}

// The raw copy takes the place of an unfinished line, also one so long that
// part of it has gone out already.
TEST(Rewrite, RawCopyReplacesTheUnfinishedLine) {
  TempDir dir;
  WriteFileBytes("IN.TXT", "0123456789");
  for (size_t partial : {size_t{5}, size_t{600000}}) {
    Files files;
    TextFile in = files.OpenTextFile("IN.TXT", FileMode::kInput);
    TextFile out = files.OpenTextFile("OUT.TXT", FileMode::kOutput);
    files.WriteLine(out, "whole");
    files.WriteText(out, std::string(partial, 'p'));
    EXPECT_EQ(files.CopyRawFrom(in, 4, out), 6);
    files.CloseAllFiles();
    EXPECT_EQ(ReadFileBytes("OUT.TXT"), "whole\r\n456789") << partial;
  }
}

// The rewrite's byte copy of what follows a stray end-of-data byte.
TEST(Rewrite, CopyAfterEndOfData) {
  TempDir dir;
  WriteFileBytes("IN.TXT", "a,b\r\n\x1aZ\x1a\r\n" + std::string(200000, 'q'));
  Files files;
  TextFile in = files.OpenTextFile("IN.TXT", FileMode::kInput);
  TextFile out = files.OpenTextFile("OUT.TXT", FileMode::kOutput);
  EXPECT_EQ(files.CopyAfterEndOfData(in, out), 0);  // not at the end yet
  std::string a = files.ReadField(in);
  files.WriteLine(out, a + files.ReadField(in));
  EXPECT_TRUE(files.EndOfFile(in));
  EXPECT_EQ(files.EndOfDataByte(in), 5);
  EXPECT_EQ(files.CopyAfterEndOfData(in, out), 200005);
  files.CloseAllFiles();
  EXPECT_TRUE(ReadFileBytes("OUT.TXT") == "ab\r\n\x1aZ\x1a\r\n" + std::string(200000, 'q'));
}

}  // namespace
}  // namespace qk
