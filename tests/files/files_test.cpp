#include "files/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/run_error.h"
#include "doubles/failing_os.h"
#include "doubles/memory_os.h"
#include "support/preamble.h"

namespace qk {
namespace {

TEST(ReadTextLine, LineEnds) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"A,B\r\nC", {"A,B", "C"}},
      {"A\rB", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},  // bare LF ends a line too
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"AB\x1a"
       "CD\r\n",
       {"AB"}},
      {"", {}},
      {"\x1a"
       "abc",
       {}},
  };
  for (const Case& c : cases) {
    WriteFileBytes("T.TXT", c.bytes);
    Files files;
    TextFile f = files.OpenTextFile("T.TXT", FileMode::kInput);
    std::vector<std::string> got;
    while (!files.EndOfFile(f)) got.push_back(files.ReadTextLine(f));
    EXPECT_EQ(got, c.lines) << c.bytes;
    EXPECT_EQ(ErrorOf([&] { files.ReadTextLine(f); }), 62);
    files.CloseAllFiles();
  }
}

TEST(ReadTextLine, LongLineAcrossBuffers) {
  TempDir dir;
  std::string big(200000, 'q');
  WriteFileBytes("T.TXT", big + "\r\nz");
  Files files;
  TextFile f = files.OpenTextFile("T.TXT", FileMode::kInput);
  EXPECT_EQ(files.ReadTextLine(f), big);
  EXPECT_EQ(files.ReadTextLine(f), "z");
  EXPECT_TRUE(files.EndOfFile(f));
}

// A read buffer serves the next file opened; what the last file left in it
// is never read as part of the next one, whose data ends inside a field.
TEST(ReadTextLine, AReadBufferKeepsNothingOfTheFileBefore) {
  TempDir dir;
  std::string lines;
  while (lines.size() < 700000) lines += "\"Question, long\xF0\",\"ANSWER\",15\r\n";
  WriteFileBytes("A.TXT", lines);
  WriteFileBytes("B.TXT", "\"Question, long\xF0\",\"ANS");
  WriteFileBytes("C.TXT", "\"Question, long\xF0\",\"ANSWER\",1");
  WriteFileBytes("D.TXT", "\"Question, long\xF0\",\"ANSWER\",15\r\n\"Question, long\xF0\",\"A");
  Files files;
  auto read_a = [&] {
    TextFile a = files.OpenTextFile("A.TXT", FileMode::kInput);
    while (!files.EndOfFile(a)) files.ReadTextLine(a);
    files.CloseAllFiles();
  };
  read_a();
  TextFile b = files.OpenTextFile("B.TXT", FileMode::kInput);
  EXPECT_EQ(files.ReadField(b), "Question, long\xF0");
  EXPECT_EQ(files.ReadField(b), "ANS");
  EXPECT_TRUE(files.EndOfFile(b));
  files.CloseAllFiles();
  read_a();
  TextFile c = files.OpenTextFile("C.TXT", FileMode::kInput);
  std::string_view fields[3];
  EXPECT_FALSE(files.ReadPlainRecord(c, fields));  // no line end: not a whole line
  files.ReadField(c);
  files.ReadField(c);
  EXPECT_EQ(files.ReadIntegerField(c), 1);
  files.CloseAllFiles();
  read_a();
  TextFile d = files.OpenTextFile("D.TXT", FileMode::kInput);
  size_t records = 0;
  EXPECT_EQ(files.ReadWrittenRecords(d, &records), "\"Question, long\xF0\",\"ANSWER\",15\r\n");
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(files.ReadField(d), "Question, long\xF0");
  EXPECT_EQ(files.ReadField(d), "A");
  EXPECT_TRUE(files.EndOfFile(d));
}

// Reads fields by a pattern: F text, I integer, L line.
std::vector<std::string> Fields(const std::string& bytes, const std::string& pattern) {
  return test::ReadByPattern(bytes, pattern);
}

TEST(ReadField, Rules) {
  TempDir dir;
  using V = std::vector<std::string>;
  EXPECT_EQ(Fields("\"a,b\",\"X\", 10\r\nnext\r\n", "FFIL"), (V{"a,b", "X", "10", "[next]"}));
  EXPECT_EQ(Fields("  abc  ,def", "FF"), (V{"abc", "def"}));
  EXPECT_EQ(Fields("\"ab\"cd,ef", "FFF"), (V{"ab", "cd", "ef"}));
  EXPECT_EQ(Fields("a,b\r\nc,d\r\n", "FFFF"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Fields(",,x", "FFF"), (V{"", "", "x"}));
  EXPECT_EQ(Fields("\t\tab c \r\n", "F"), (V{"ab c"}));
  EXPECT_EQ(Fields(" \tx", "F"), (V{"x"}));
  // A bare LF ends a field as a CR does; a CR after it is a line end of its own.
  EXPECT_EQ(Fields("a\nb\n\rc,d", "FFFFF"), (V{"a", "b", "", "c", "d"}));
  EXPECT_EQ(Fields("a\"b\",c", "FF"), (V{"a\"b\"", "c"}));
  EXPECT_EQ(Fields("\"open", "F"), (V{"open"}));
  EXPECT_EQ(Fields("\"q\"  \r\nz", "FF"), (V{"q", "z"}));
  EXPECT_EQ(Fields("\"m\xF0n\xF0\",x", "F"), (V{"m\xF0n\xF0"}));
}

// Reads the line both ways: the one-step reading of a plain record must give
// what three ReadField calls give, and read nothing when it declines.
// Returns whether the line was taken as plain.
bool SameAsThreeFields(const std::string& line) {
  fuzz::MemoryOs os;  // the readers are what is tried here, not the disk
  os.files["P.TXT"] = line;
  Files a(os), b(os);
  TextFile fa = a.OpenTextFile("P.TXT", FileMode::kInput);
  TextFile fb = b.OpenTextFile("P.TXT", FileMode::kInput);
  std::string_view v[3];
  bool plain = a.ReadPlainRecord(fa, v);
  std::string w[3];
  try {
    for (auto& x : w) x = b.ReadField(fb);
  } catch (const RunError&) {
    EXPECT_FALSE(plain) << line;
    return plain;
  }
  if (plain) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(v[i]), w[i]) << line << " field " << i;
  } else {
    for (auto& x : v) x = std::string_view();
    std::string x0 = a.ReadField(fa);
    EXPECT_EQ(x0, w[0]) << line;  // nothing was read
    a.ReadField(fa);
    a.ReadField(fa);
  }
  EXPECT_EQ(a.EndOfFile(fa), b.EndOfFile(fb)) << line;
  if (!b.EndOfFile(fb)) {
    EXPECT_EQ(a.ReadTextLine(fa), b.ReadTextLine(fb)) << line;
  }
  return plain;
}

TEST(ReadPlainRecord, SameAsThreeFields) {
  TempDir dir;
  struct Case {
    std::string line;
    bool plain;
  } cases[] = {
      {"\"What, why\xF0\",\"ANS\", 10\r\nrest", true},
      {"\"Q\xF0\",BARE,10\r\nrest", true},
      {"\"Q\xF0\",\"A\",10\r\n", true},
      {"\"Q\",,5\r\n", true},
      {"\"Q\",\"\",   15\r\n", true},
      {std::string(100, 'x') + "\r\n", false},
      {"\"Q\" ,\"A\",5\r\n", false},
      {"\"Q\",  A ,5\r\n", false},
      {"\"Q\",\tA,5\r\n", false},
      {"\"Q\",A,5 \r\n", false},
      {"\"Q\",A,5\n", true},
      {"\"Q\",A,5\r\r\n", false},
      {"\"Q\",A,5,6\r\n", false},
      {"\"Q\",A,\"5\"\r\n", false},
      {"\"Q\",A\"B,5\r\n", false},
      {std::string("\"Q\0\",A,5\r\n", 11), false},
      {"\"Q\",A,5", false},
      {"\"Q\r\nZ\",A,5\r\n", true},  // a quoted field holds line ends
      {"\"Q\",A,\r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameAsThreeFields(c.line), c.plain) << c.line;
}

// The scans that look at sixteen bytes at a time find each stop byte at every
// place in and across the blocks, in the quoted field and in the plain ones.
TEST(ReadPlainRecord, StopBytesAtEveryPlace) {
  TempDir dir;
  const std::string stops[] = {"\"", ",", "\r", "\n", std::string(1, '\0')};
  for (size_t at = 0; at < 40; ++at) {
    std::string run(40, 'x');
    EXPECT_TRUE(SameAsThreeFields("\"" + run.substr(0, at) + "\"," + run + "," + run + "\r\n"));
    EXPECT_TRUE(SameAsThreeFields("\"" + run + "\"," + run.substr(0, at) + ",5\r\n"));
    EXPECT_TRUE(SameAsThreeFields("\"Q\",A," + run.substr(0, at) + "5\r\n"));
    for (const std::string& stop : stops) {
      std::string in_quotes = run, in_plain = run;
      in_quotes.replace(at, 1, stop);
      in_plain.replace(at, 1, stop);
      // Inside quotes only a quote or a NUL stops the scan.
      bool quoted_plain = stop != "\"" && stop != std::string(1, '\0');
      EXPECT_EQ(SameAsThreeFields("\"" + in_quotes + "\",A,5\r\n"), quoted_plain) << at;
      // In the plain second field a comma ends it early: a fourth field.
      EXPECT_FALSE(SameAsThreeFields("\"Q\"," + in_plain + ",5\r\n")) << at;
      // In the third a line end may end it early (the rest is the next
      // line): taken or declined, it reads as three ReadField calls do.
      SameAsThreeFields("\"Q\",A," + in_plain + "\r\n");
    }
  }
}

TEST(ReadIntegerField, Rules) {
  TempDir dir;
  using V = std::vector<std::string>;
  EXPECT_EQ(Fields("10,+10, 10,10 ,x", "IIIIF"), (V{"10", "10", "10", "10", "x"}));
  EXPECT_EQ(Fields("abc,,5", "III"), (V{"0", "0", "5"}));
  EXPECT_EQ(Fields("1 0\r\n", "II"), (V{"1", "0"}));
  EXPECT_EQ(Fields("10.5,11.5,10abc", "III"), (V{"10", "12", "10"}));
  EXPECT_EQ(Fields("\"5\"", "I"), (V{"0"}));  // a quote is no part of a number
  EXPECT_EQ(Fields("7 \r\nnext", "IL"), (V{"7", "[next]"}));
  WriteFileBytes("F.TXT", "40000");
  Files files;
  TextFile f = files.OpenTextFile("F.TXT", FileMode::kInput);
  EXPECT_EQ(ErrorOf([&] { files.ReadIntegerField(f); }), 6);
  EXPECT_EQ(ErrorOf([&] { files.ReadField(f); }), 62);
  EXPECT_EQ(ErrorOf([&] { files.ReadIntegerField(f); }), 62);
}

TEST(Writers, BytesAndModes) {
  TempDir dir;
  Files files;
  TextFile f = files.OpenTextFile("OUT.TXT", FileMode::kOutput);
  files.WriteNumber(f, 0);
  files.WriteNumber(f, 15);
  files.WriteNumber(f, -1);
  files.WriteText(f, "\x1a\xF0");
  files.WriteLine(f, "end");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("OUT.TXT"), std::string(" 0  15 -1 \x1a\xF0"
                                                  "end\r\n"));

  f = files.OpenTextFile("OUT.TXT", FileMode::kOutput);
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("OUT.TXT"), "");

  f = files.OpenTextFile("NEW.TXT", FileMode::kAppend);
  files.CloseAllFiles();
  EXPECT_TRUE(FileExists("NEW.TXT"));

  WriteFileBytes("EOD.TXT", "old\r\n\x1a\x1a");
  f = files.OpenTextFile("EOD.TXT", FileMode::kAppend);
  files.WriteLine(f, "new");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("EOD.TXT"), "old\r\nnew\r\n");

  // A stray end-of-data byte with bytes after it: the new text goes in
  // right before it, after a line end for the unfinished line, and the rest
  // is kept.
  WriteFileBytes("MID.TXT", "abcdef\x1axyz0123456");
  f = files.OpenTextFile("MID.TXT", FileMode::kAppend);
  files.WriteText(f, "Q");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("MID.TXT"), "abcdef\r\nQ\x1axyz0123456");

  f = files.OpenTextFile("MID.TXT", FileMode::kInput);
  EXPECT_EQ(ErrorOf([&] { files.WriteLine(f, "x"); }), 54);
  files.CloseAllFiles();
  EXPECT_EQ(ErrorOf([&] { files.ReadField(f); }), 52);
}

TEST(PutRecord, LayoutAndKeep) {
  TempDir dir;
  WriteFileBytes("ANS.DAT", std::string(150, 'z'));
  Files files;
  RecordFile r = files.OpenRecordFile("ANS.DAT", 30);
  files.PutRecord(r, 3, "ABC");
  files.PutRecord(r, 1, std::string(40, 'L'));
  EXPECT_EQ(ErrorOf([&] { files.PutRecord(r, 0, "x"); }), 63);
  files.CloseAllFiles();
  std::string b = ReadFileBytes("ANS.DAT");
  EXPECT_EQ(b.size(), 150u);
  EXPECT_EQ(b.substr(0, 30), std::string(30, 'L'));
  EXPECT_EQ(b.substr(30, 30), std::string(30, 'z'));
  EXPECT_EQ(b.substr(60, 30), "ABC" + std::string(27, ' '));
  EXPECT_EQ(b.substr(90), std::string(60, 'z'));
}

TEST(Opening, SharingRules) {
  TempDir dir;
  WriteFileBytes("A.TXT", "x");
  Files files;
  files.OpenTextFile("A.TXT", FileMode::kInput);
  files.OpenTextFile("a.txt", FileMode::kInput);  // input twice is allowed
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("A.TXT", FileMode::kAppend); }), 55);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("A.TXT"); }), 55);
  files.CloseAllFiles();
  files.OpenTextFile("A.TXT", FileMode::kOutput);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("A.TXT", FileMode::kInput); }), 55);
  EXPECT_EQ(ErrorOf([&] { files.OpenRecordFile("A.TXT", 30); }), 55);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("A.TXT", "B.TXT"); }), 55);
  files.CloseAllFiles();
}

// A name finds its file in any case, with either separator.
TEST(Names, AnyCaseEitherSeparator) {
  TempDir dir;
  std::filesystem::create_directory("Sub");
  WriteFileBytes("Sub/quorix.dat", "found\r\n");
  Files files;
  TextFile f = files.OpenTextFile("SUB\\QUORIX.DAT", FileMode::kInput);
  EXPECT_EQ(files.ReadTextLine(f), "found");
  files.CloseAllFiles();
  f = files.OpenTextFile("sub/Quorix.Dat", FileMode::kAppend);
  files.WriteLine(f, "more");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("Sub/quorix.dat"), "found\r\nmore\r\n");
}

// The names refused, each with its error number.
TEST(Names, RefusedNames) {
  TempDir dir;
  std::filesystem::create_directory("Sub");
  Files files;
  struct Case {
    const char* name;
    int error;
  } cases[] = {
    {"", 52},
    {"A:QUORIX.DAT", 68},
#if defined(_WIN32)
    {"c:\\x", 53},  // drive letters are the system's own there: C: is a drive
#else
    {"c:\\x", 68},
#endif
    {"AB:C", 64},
    {"A*.DAT", 64},
    {"A?.DAT", 64},
    {"A\"B", 64},
    {"A+B", 64},
    {"A,B", 64},
    {"A;B", 64},
    {"A<B", 64},
    {"A=B", 64},
    {"A>B", 64},
    {"A[B", 64},
    {"A]B", 64},
    {"A|B", 64},
    {"A\x01"
     "B",
     64},
    {"NODIR\\X.DAT", 76},
    {"MISSING.DAT", 53},
    {"SUB", 75},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(c.name, FileMode::kInput); }), c.error) << c.name;
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("NODIR/X.DAT", FileMode::kOutput); }), 76);
}

TEST(DeleteAndRename, Errors) {
  TempDir dir;
  WriteFileBytes("A.TXT", "a");
  WriteFileBytes("B.TXT", "b");
  Files files;
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("NONE.TXT"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("NODIR\\X"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("NONE.TXT", "C.TXT"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("A.TXT", "B.TXT"); }), 58);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("A.TXT", "NODIR/C.TXT"); }), 76);
  files.RenameFile("a.txt", "C.TXT");
  EXPECT_EQ(ReadFileBytes("C.TXT"), "a");
  files.DeleteFile("c.txt");
  EXPECT_FALSE(FileExists("C.TXT"));
  files.ReplaceFile("B.TXT", "D.TXT");
  EXPECT_EQ(ReadFileBytes("D.TXT"), "b");
}

// A write that fails is reported once: closing afterwards does not fail on
// the same bytes again.
TEST(FailingOs, FailedWriteIsReportedOnce) {
  TempDir dir;
  FailingOs os(RealOs());
  Files files(os);
  TextFile f = files.OpenTextFile("BIG.TXT", FileMode::kOutput);
  os.FailAt(1, ENOSPC, FailingOs::kWrite);
  os.sticky = true;  // the disk stays full
  int error = 0;
  try {
    for (int i = 0; i < 100000; ++i)
      files.WriteLine(f, "a line of the database to fill the buffer");
  } catch (const RunError& e) {
    error = e.number;
  }
  EXPECT_EQ(error, 61);
  EXPECT_NO_THROW(files.CloseAllFiles());
}

// Each errno the host gives maps to the program's number.
TEST(FailingOs, ErrorNumbers) {
  TempDir dir;
  WriteFileBytes("A.TXT", "abc\r\n");
  struct Case {
    FailingOs::Kind kind;
    int err;
    int error;
    const char* what;
  } cases[] = {
      {FailingOs::kOpen, EMFILE, 67, "open"},     {FailingOs::kOpen, EACCES, 75, "open"},
      {FailingOs::kOpen, EAGAIN, 70, "open"},     {FailingOs::kOpen, ENOENT, 53, "open"},
      {FailingOs::kWrite, ENOSPC, 61, "write"},   {FailingOs::kWrite, EIO, 61, "write"},
      {FailingOs::kFsync, EIO, 61, "write"},      {FailingOs::kRead, EIO, 75, "read"},
      {FailingOs::kRename, EXDEV, 74, "rename"},  {FailingOs::kRename, EACCES, 75, "rename"},
      {FailingOs::kUnlink, EACCES, 75, "delete"}, {FailingOs::kUnlink, EROFS, 75, "delete"},
  };
  for (const Case& c : cases) {
    FailingOs os(RealOs());
    os.FailAt(1, c.err, c.kind);
    Files files(os);
    std::string w = c.what;
    int got = ErrorOf([&] {
      if (w == "open") files.OpenTextFile("A.TXT", FileMode::kInput);
      if (w == "read") files.ReadTextLine(files.OpenTextFile("A.TXT", FileMode::kInput));
      if (w == "write") {
        files.WriteLine(files.OpenTextFile("W.TXT", FileMode::kOutput), "x");
        files.CloseAllFiles();
      }
      if (w == "rename") files.RenameFile("A.TXT", "Z.TXT");
      if (w == "delete") files.DeleteFile("A.TXT");
    });
    EXPECT_EQ(got, c.error) << w << " " << c.err;
    EXPECT_TRUE(os.failed());
    files.CloseAllQuietly();
    EXPECT_TRUE(FileExists("A.TXT"));
  }
}

}  // namespace
}  // namespace qk
