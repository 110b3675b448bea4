/*
 * Checks the text forms a question takes on its way into and out of the database: the record line
 * built by FormRecordLine, the fields ReadQuestionRecord takes back from it, and the text wrapped
 * for storage. The byte \xF0 stands where a stored text breaks and also closes it. FormRecordLine
 * gives no line end, so the tests add \r\n themselves.
 */
#include <gtest/gtest.h>

#include "store/question_record.h"
#include "store/wrap.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kQ30 = "What is the capital of France?";  // 30 characters

TEST(RecordLine, TheThreeWritersForms) {
  ASSERT_EQ(kQ30.size(), 30u);
  const std::string stored = kQ30 + "\xF0";
  // The points text goes in as given: the blank in " 10" comes from the caller, and the last
  // argument only decides whether the answer is quoted.
  EXPECT_EQ(FormRecordLine(stored, "PARIS", " 10", true) + "\r\n",
            "\"" + kQ30 + "\xF0\",\"PARIS\", 10\r\n");
  EXPECT_EQ(FormRecordLine(stored, "PARIS", "10", false) + "\r\n",
            "\"" + kQ30 + "\xF0\",PARIS,10\r\n");
  EXPECT_EQ(FormRecordLine(stored, "PARIS", "10", true) + "\r\n",
            "\"" + kQ30 + "\xF0\",\"PARIS\",10\r\n");
}

TEST(RecordLine, ReadBack) {
  TempDir dir;
  // Split after \xF0 because a hex escape takes in every hex digit that follows, and the c of
  // cousins is one.
  const std::string commas =
      "Name the three: Tom, Dick, and Harry\xF0"
      "cousins\xF0";
  WriteFileBytes("QUORIX.DAT", FormRecordLine(commas, "HARRY", " 15", true) + "\r\n" +
                                   FormRecordLine("Q two\xF0", "  PAD ME  ", "10", false) + "\r\n" +
                                   FormRecordLine("Q three\xF0", "", "5", false) + "\r\n");
  Files files;
  TextFile f = files.OpenTextFile("QUORIX.DAT", FileMode::kInput);
  QuestionRecord a = ReadQuestionRecord(files, f);
  EXPECT_EQ(a.text, commas);
  EXPECT_EQ(a.answer, "HARRY");
  EXPECT_EQ(a.points, 15);
  QuestionRecord b = ReadQuestionRecord(files, f);
  EXPECT_EQ(b.answer, "PAD ME");  // a bare answer loses its blanks
  EXPECT_EQ(b.points, 10);
  QuestionRecord c = ReadQuestionRecord(files, f);
  EXPECT_EQ(c.text, "Q three\xF0");
  EXPECT_EQ(c.answer, "");
  EXPECT_EQ(c.points, 5);
  EXPECT_TRUE(files.EndOfFile(f));
}

TEST(Wrap, Breaks) {
  struct Case {
    std::string text;
    // Empty where the wrap must be refused. A blank at position 72 can still be the break, but in
    // the third case the second blank is at 73, so the break falls at 40.
    std::string wrapped;
  } cases[] = {
      {std::string(72, 'a'), std::string(72, 'a')},
      {std::string(71, 'a') + " b", std::string(71, 'a') + "\xF0"
                                                           "b"},
      {std::string(39, 'a') + " " + std::string(32, 'b') + " cc",
       std::string(39, 'a') + "\xF0" + std::string(32, 'b') + " cc"},
      {" " + std::string(80, 'a'), ""},  // p = 1: an empty first line, then no blank: refused
      {std::string(99, 'a') + " x", ""},
  };
  cases[3].wrapped = "";
  for (const Case& c : cases) {
    std::string acc;
    bool ok = WrapQuestionText(c.text, acc, 180, 210);
    EXPECT_EQ(ok, !c.wrapped.empty()) << c.text;
    EXPECT_EQ(ok, CanWrapQuestionText(c.text));
    if (ok) {
      EXPECT_EQ(acc, c.wrapped);
    }
  }
  // 100 characters with a blank at position 72.
  std::string q = std::string(71, 'a') + " " + std::string(28, 'b');
  std::string acc;
  ASSERT_TRUE(WrapQuestionText(q, acc, 180, 210));
  EXPECT_EQ(acc + "\xF0", std::string(71, 'a') + "\xF0" + std::string(28, 'b') + "\xF0");
  EXPECT_EQ((acc + "\xF0").size(), 101u);
  // Blank in position 1 followed by a short rest: an empty display line.
  acc.clear();
  // The 72 characters after the blank just fit one line; the 80 in the table did not.
  ASSERT_TRUE(WrapQuestionText(" " + std::string(72, 'z'), acc, 180, 210));
  EXPECT_EQ(acc, "\xF0" + std::string(72, 'z'));
}

TEST(ReplaceFirst, Cases) {
  EXPECT_EQ(ReplaceFirst("one two one", "one", "1"), "1 two one");
  // An empty search text matches at the start.
  EXPECT_EQ(ReplaceFirst("abc", "", "X "), "X abc");
  EXPECT_EQ(ReplaceFirst("Paris", "paris", "x"), "Paris");
  EXPECT_EQ(ReplaceFirst("abc", "abc", ""), "");
}

}  // namespace
}  // namespace qk
