#include "files/record_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "doubles/failing_os.h"
#include "doubles/memory_os.h"
#include "files/files.h"

namespace qk {
namespace {

using namespace std::string_literals;

// A run found by one of the scans: its length in the input and its bytes in
// the written form.
struct FoundRun {
  size_t length = 0;
  std::string written;
  RunStop stop;
};
FoundRun RunIn(const std::string& s, bool portable) {
  FoundRun r;
  std::vector<uint8_t> room(RewriteRoom(s.size()));
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  r.length = portable ? WrittenRecordRunPortable(b, s.size(), room.data(), &r.stop)
                      : WrittenRecordRun(b, s.size(), room.data(), &r.stop);
  r.written = r.stop.rewritten > 0
                  ? std::string(reinterpret_cast<const char*>(room.data()), r.stop.rewritten)
                  : s.substr(0, r.length);
  return r;
}
size_t Vector(const std::string& s, RunStop* stop = nullptr) {
  FoundRun r = RunIn(s, false);
  if (stop) *stop = r.stop;
  return r.length;
}
size_t Portable(const std::string& s) { return RunIn(s, true).length; }

// The rewrite as the rotation does it, over a memory file read in pieces of
// at most `piece` bytes: written-form runs copied, plain records and the
// rest read by fields. Returns the new file, "!62" appended when a read ran
// out of bytes.
std::string RewriteFast(const std::string& bytes, size_t piece, size_t* run_bytes = nullptr) {
  fuzz::MemoryOs os;
  os.files["D"] = bytes;
  os.max_read = piece;
  Files files(os);
  TextFile in = files.OpenTextFile("D", FileMode::kInput);
  std::string out, t, a, p;
  std::string_view v[3];
  try {
    while (!files.EndOfFile(in)) {
      std::string_view run = files.ReadWrittenRecords(in);
      if (!run.empty()) {
        out += run;
        if (run_bytes) *run_bytes += run.size();
        continue;
      }
      if (files.ReadPlainRecord(in, v)) {
        out += "\""s + std::string(v[0]) + "\",\"" + std::string(v[1]) + "\"," + std::string(v[2]) +
               "\r\n";
        continue;
      }
      files.ReadField(in, t);
      files.ReadField(in, a);
      files.ReadField(in, p);
      out += "\"" + t + "\",\"" + a + "\"," + p + "\r\n";
    }
  } catch (const RunError& e) {
    out += "!" + std::to_string(e.number);
  }
  return out;
}

// The same by three field reads a record and nothing else.
std::string RewriteByFields(const std::string& bytes) {
  fuzz::MemoryOs os;
  os.files["D"] = bytes;
  Files files(os);
  TextFile in = files.OpenTextFile("D", FileMode::kInput);
  std::string out;
  try {
    while (!files.EndOfFile(in)) {
      std::string t = files.ReadField(in), a = files.ReadField(in), p = files.ReadField(in);
      out += "\"" + t + "\",\"" + a + "\"," + p + "\r\n";
    }
  } catch (const RunError& e) {
    out += "!" + std::to_string(e.number);
  }
  return out;
}

const std::string kWritten = "\"Which river, by length?\xF0\",\"NILE\",10\r\n";

// Which lines a run takes, and what it makes of them: every byte that could
// change a record, in each place. A line is in the run only when three field
// reads give back texts that the rewrite writes as the run has it.
constexpr size_t kAll = ~size_t{0};
struct RunCase {
  std::string bytes;
  size_t run;           // bytes of the run from the start (kAll: all of them)
  std::string written;  // the run in the written form, when not its own bytes
};

// Each case in both scans, and the rewrite as the rotation does it against
// three field reads a record.
void ExpectRuns(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    const size_t run = c.run == kAll ? c.bytes.size() : c.run;
    const std::string want = c.written.empty() ? c.bytes.substr(0, run) : c.written;
    for (bool portable : {false, true}) {
      FoundRun r = RunIn(c.bytes, portable);
      EXPECT_EQ(r.length, run) << c.bytes;
      EXPECT_EQ(r.written, want) << c.bytes;
      EXPECT_EQ(r.stop.rewritten > 0, !c.written.empty()) << c.bytes;  // else no copy
    }
    EXPECT_EQ(RewriteFast(c.bytes, 0), RewriteByFields(c.bytes)) << c.bytes;
  }
}

TEST(WrittenRecordRun, TakesLinesInTheWrittenFormAsTheyAre) {
  ExpectRuns({
      {kWritten, kAll, ""},
      {kWritten + kWritten + "\"Q\",\"A\",\"5\"\r\n", 2 * kWritten.size(), ""},
      {"\"a,b,c\xF0\",\"X, Y\",15\r\n", kAll, ""},  // commas inside quotes
      {"\"Q\",\"A\",10abc\r\n", kAll, ""},          // reading gives the points text back
      {"\"Q\",\"\",5\r\n", kAll, ""},               // an empty answer
      {"\"\",\"A\",5\r\n", kAll, ""},               // an empty text
      {"\"Q\",\" A \",5\r\n", kAll, ""},            // blanks inside quotes stay
  });
}

// The add dialog's blank, the import's bare answer, a bare LF.
TEST(WrittenRecordRun, TakesTheWritersOtherFormsRewritten) {
  ExpectRuns({
      {"\"Q\",\"A\", 5\r\n", kAll, "\"Q\",\"A\",5\r\n"},
      {"\"Q\",\"A\",   5\r\n", kAll, "\"Q\",\"A\",5\r\n"},
      {"\"Q\",A,5\r\n", kAll, "\"Q\",\"A\",5\r\n"},
      {"\"Q\",A B,5\r\n", kAll, "\"Q\",\"A B\",5\r\n"},
      {"\"Q\",,5\r\n", kAll, "\"Q\",\"\",5\r\n"},
      {"\"Q\",\"A\",5\n", kAll, "\"Q\",\"A\",5\r\n"},
      {"\"Q\",A, 5\n", kAll, "\"Q\",\"A\",5\r\n"},
      {kWritten + "\"Q\",A,5\r\n" + kWritten, kAll, kWritten + "\"Q\",\"A\",5\r\n" + kWritten},
      {"\"Q\",\"A\",5\n\r\n", 10, "\"Q\",\"A\",5\r\n"},  // then a blank line
  });
}

TEST(WrittenRecordRun, LeavesLinesThatReadingWouldChange) {
  ExpectRuns({
      {"\"Q\", A,5\r\n", 0, ""},  // reading trims a bare answer
      {"\"Q\",A ,5\r\n", 0, ""},      {"\"Q\",A\"B,5\r\n", 0, ""},
      {"\"Q\",A,5,6\r\n", 0, ""},     {"\"Q\",A\r\n", 0, ""},
      {"\"Q\",\"A\",\r\n", 0, ""},  // no points text
      {"\"Q\",\"A\", \r\n", 0, ""},   {"\"Q\",\"A\",5 \r\n", 0, ""},
      {"\"Q\",\"A\",\t5\r\n", 0, ""}, {"\"Q\",\"A\",5\t\r\n", 0, ""},
      {"\"Q\",\"A\",5,6\r\n", 0, ""}, {"\"Q\",\"A\",\"5\"\r\n", 0, ""},
      {"\"Q\",\"A\",5\"\r\n", 0, ""}, {"\"Q\" ,\"A\",5\r\n", 0, ""},
      {"\"Q\", \"A\",5\r\n", 0, ""},  {"\"Q\",\"A\" ,5\r\n", 0, ""},
      {" \"Q\",\"A\",5\r\n", 0, ""},  {"\"Q\",\"A\",5\r", 0, ""},
      {"\"Q\",\"A\",5\r\r\n", 0, ""},
  });
}

TEST(WrittenRecordRun, LeavesUnfinishedAndEmptyLines) {
  ExpectRuns({
      {"\"Q\",\"A\",5", 0, ""},  // no line end yet
      {"\"Q\",A", 0, ""},
      {"\"Q\",\"A\"\r\n", 0, ""},
      {"\"Q\"\r\n", 0, ""},
      {"Q,A,5\r\n", 0, ""},
      {"\r\n", 0, ""},
      {"", 0, ""},
  });
}

// Every control byte and the quote, in the text, the answer and the points
// of each form: none of them is taken.
TEST(WrittenRecordRun, TakesNoControlByteNorQuoteInAField) {
  for (int byte = 0; byte < 0x20; ++byte) {
    for (const char* form :
         {"\"Q%\",\"A\",5\r\n", "\"Q\",\"A%\",5\r\n", "\"Q\",\"A\",5%\r\n", "\"Q\",\"A\",%5\r\n",
          "\"Q\",A%,5\r\n", "\"Q\",%A,5\r\n", "\"Q\",A,%5\r\n", "\"Q\",\"A\", %5\r\n"}) {
      std::string line = form;
      line.replace(line.find('%'), 1, 1, static_cast<char>(byte));
      std::string bytes = kWritten + line + kWritten;
      // A bare LF right after the points ends a line that is taken.
      size_t want = kWritten.size();
      if (byte == '\n' && line.find("5\n\r\n") != std::string::npos) want += 10;
      EXPECT_EQ(Vector(bytes), want) << "byte " << byte << " in " << form;
      EXPECT_EQ(Portable(bytes), want) << "byte " << byte << " in " << form;
      EXPECT_EQ(RewriteFast(bytes, 0), RewriteByFields(bytes)) << "byte " << byte;
    }
  }
  std::string quote_in_points = "\"Q\",\"A\",5\"6\r\n";
  EXPECT_EQ(Vector(kWritten + quote_in_points), kWritten.size());
}

// Cut anywhere, the run holds exactly the whole lines before the cut, in
// both scans and in the written form, with long lines that cross the 64-byte
// blocks and lines of every form.
TEST(WrittenRecordRun, EveryCut) {
  std::string bytes, written;
  std::vector<std::pair<size_t, size_t>> ends = {{0, 0}};  // of the lines, in and out
  int form = 0;
  for (size_t len : {1, 15, 62, 63, 64, 65, 127, 128, 200}) {
    std::string text(len, 'x');
    for (size_t i = 7; i < len; i += 11) text[i] = ',';
    const std::string line = "\"" + text + "\xF0\",\"ANS\",10\r\n";
    const std::string other_forms[] = {line, "\"" + text + "\xF0\",ANS,10\r\n",
                                       "\"" + text + "\xF0\",\"ANS\",  10\n"};
    for (const std::string& l : {line, other_forms[form++ % 3]}) {
      bytes += l;
      written += line;
      ends.emplace_back(bytes.size(), written.size());
    }
  }
  const size_t all = ends.back().first;
  bytes += "\"Q\",\"A\",5,6\r\n" + kWritten;  // a line of another form ends the run
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::pair<size_t, size_t> want;
    for (auto e : ends)
      if (e.first <= cut) want = e;
    std::string prefix = bytes.substr(0, cut);
    FoundRun v = RunIn(prefix, false), p = RunIn(prefix, true);
    EXPECT_EQ(v.length, want.first) << "cut " << cut;
    EXPECT_EQ(p.length, want.first) << "cut " << cut;
    EXPECT_EQ(v.written, written.substr(0, want.second)) << "cut " << cut;
    EXPECT_EQ(p.written, v.written) << "cut " << cut;
    if (cut == bytes.size()) {
      EXPECT_TRUE(v.stop.other_line) << "cut " << cut;
      EXPECT_EQ(v.stop.text_end, all + 2) << "cut " << cut;  // the other line's text is known
    } else if (cut < all) {
      EXPECT_FALSE(v.stop.other_line) << "cut " << cut;
    }
  }
}

// The vector scan and the portable one agree on random mixtures of the
// bytes that matter, at every start.
TEST(WrittenRecordRun, VectorSameAsPortable) {
  std::mt19937 rng(16);
  const std::string alphabet = "\"\",,\r\n \tA5\x1A\xF0"s + '\0';
  const std::string pieces[] = {
      kWritten, "\"Q\",A,5\r\n", "\"Q\",\"A\", 5\r\n", "\"Q\",A,5\n", "\r\n", "\"", ","};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    while (s.size() < 300) {
      if (rng() % 4 == 0)
        s += alphabet[rng() % alphabet.size()];
      else
        s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    for (size_t from = 0; from < 70; ++from) {
      std::string t = s.substr(from);
      const auto* bytes = reinterpret_cast<const uint8_t*>(t.data());
      std::vector<uint64_t> pa(t.size() / 64 + 1);
      FindStopsPortable(bytes, t.size(), pa.data());
      // The stops up to the first end-of-data byte, found with it.
      const size_t eod = std::min(t.find('\x1A'), t.size());
      std::vector<uint64_t> pe(t.size() / 64 + 1);
      FindStopsPortable(bytes, eod, pe.data());
      for (StopScan scan : {StopScan::kPortable, StopScan::kVector, StopScan::kWide}) {
        if (!StopScanAvailable(scan)) continue;
        std::vector<uint64_t> va(t.size() / 64 + 1);
        FindStops(bytes, t.size(), va.data(), scan);
        ASSERT_EQ(va, pa) << round << " " << from << " scan " << static_cast<int>(scan);
        std::vector<uint64_t> ve(t.size() / 64 + 1);
        ASSERT_EQ(FindStopsToEndOfData(bytes, t.size(), ve.data(), scan), eod) << round;
        ASSERT_EQ(ve, pe) << round << " " << from << " scan " << static_cast<int>(scan);
      }
      FoundRun a = RunIn(t, false), b = RunIn(t, true);
      ASSERT_EQ(a.length, b.length) << round << " " << from;
      ASSERT_EQ(a.written, b.written) << round << " " << from;
      ASSERT_EQ(a.stop.other_line, b.stop.other_line);
      ASSERT_EQ(a.stop.text_end, b.stop.text_end);
    }
  }
}

// The rewrite with the runs gives the bytes of three field reads a record,
// whatever the lines and wherever the reads cut the buffer.
TEST(WrittenRecordRun, RewriteSameAsFieldReads) {
  std::mt19937 rng(1616);
  const std::string lines[] = {kWritten,
                               "\"Q, with a comma\xF0\",BARE,5\r\n",
                               "\"Q\xF0\",\"ADD\", 15\r\n",
                               "\"two\r\nlines\",\"A\",5\r\n",
                               "\"Q\",\"A\",5,extra\r\n",
                               "\"Q\",A\r\n",
                               "\"Q\",\" A \",  10  \r\n",
                               "\"Q\"\"\",\"A\",5\r\n",
                               "\"Q\",\"A\",5\n",
                               "\"Q\",\"A\",5\r",
                               "\"Q\",\"A\",5"s + '\0' + "\r\n",
                               "\"Q\",\"A\",5\x1A\"Q\",\"A\",5\r\n",
                               "plain,line,here\r\n"};
  size_t taken = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    int count = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      bytes += rng() % 2 ? kWritten : lines[rng() % (sizeof lines / sizeof *lines)];
    }
    const std::string want = RewriteByFields(bytes);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{40},
                         size_t{64}, size_t{100}}) {
      ASSERT_EQ(RewriteFast(bytes, piece, &taken), want) << "piece " << piece << ": " << bytes;
    }
  }
  EXPECT_GT(taken, 0u);  // the runs were taken, not only the field reads
  // A rewritten file comes back unchanged, and one in the forms the writers
  // leave in the rewrite's, almost all of it by runs.
  std::string db, mixed;
  for (int i = 0; i < 5000; ++i) {
    db += kWritten;
    mixed += i % 3 == 0   ? kWritten
             : i % 3 == 1 ? "\"Which river, by length?\xF0\",NILE,10\r\n"
                          : "\"Which river, by length?\xF0\",\"NILE\", 10\r\n";
  }
  for (const std::string* in : {&db, &mixed}) {
    size_t run_bytes = 0;
    EXPECT_EQ(RewriteFast(*in, 0, &run_bytes), db);
    EXPECT_GT(run_bytes, db.size() * 99 / 100);
  }
}

// A long run goes to the writer in one piece, after what was waiting.
TEST(WriteRun, LongAndShortPieces) {
  fuzz::MemoryOs os;
  Files files(os);
  TextFile out = files.OpenTextFile("N", FileMode::kOutput);
  std::string big(200000, 'x');
  files.WriteLine(out, "first");
  files.WriteRun(out, "ab");
  files.WriteRun(out, big);
  files.WriteRun(out, "cd");
  files.CloseAllFiles();
  EXPECT_EQ(os.files["N"], "first\r\nab" + big + "cd");
}

// A long run that the disk refuses is reported once; what went before stays.
TEST(WriteRun, FailedLongPieceReportedOnce) {
  fuzz::MemoryOs mem;
  FailingOs os(mem);
  os.FailAt(2, ENOSPC, FailingOs::kWrite);
  Files files(os);
  TextFile out = files.OpenTextFile("N", FileMode::kOutput);
  files.WriteLine(out, "first");
  int error = 0;
  try {
    files.WriteRun(out, std::string(200000, 'x'));
  } catch (const RunError& e) {
    error = e.number;
  }
  EXPECT_EQ(error, 61);
  EXPECT_NO_THROW(files.CloseAllFiles());
  EXPECT_EQ(mem.files["N"], "first\r\n");
}

}  // namespace
}  // namespace qk
