// Every file-system call of an import and of a save of the add dialog fails
// in turn, with each kind of error: every run ends in an error report (or
// does what a clean run does), and no question stored before is lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "doubles/failing_os.h"
#include "files/os.h"
#include "support/preamble.h"

namespace qk {
namespace {

const std::string kStored =
    "\"Stored before, with a comma\xF0\",\"KEPT\", 5\r\n\"Second stored\xF0\",BARE,10\r\n";
const std::string kQ = "Which planet is known as the red planet?";

struct Outcome {
  std::string dat;
  std::string log;
  bool failed = false;
};

// Runs the program with a failing call (0: none) and the keys.
Outcome RunWith(long call, int err, const std::string& keys, bool import) {
  TempDir dir;
  test::WriteConfig("2", "20", "0");
  WriteFileBytes("QUORIX.DAT", kStored);
  if (import) WriteFileBytes("IN.TXT", kQ + "\\mars\\10\r\nbad line\r\n" + kQ + "\\venus\\5\r\n");
  FailingOs os(RealOs());
  if (call > 0) os.FailAt(call, err);
  Headless h(os);
  h.keys.Add(keys);
  EXPECT_EQ(h.Run("QUORIX.CFG /EVENT=N"), 0);
  h.con.Finish();
  Outcome o;
  o.dat = FileExists("QUORIX.DAT") ? ReadFileBytes("QUORIX.DAT") : "<none>";
  o.log = h.log.captured();
  o.failed = os.failed();
  return o;
}

long CountCalls(const std::string& keys, bool import) {
  TempDir dir;
  test::WriteConfig("2", "20", "0");
  WriteFileBytes("QUORIX.DAT", kStored);
  if (import) WriteFileBytes("IN.TXT", kQ + "\\mars\\10\r\nbad line\r\n" + kQ + "\\venus\\5\r\n");
  FailingOs os(RealOs());
  Headless h(os);
  h.keys.Add(keys);
  h.Run("QUORIX.CFG /EVENT=N");
  return os.calls();
}

void EveryCallFails(const std::string& keys, bool import) {
  const Outcome clean = RunWith(0, 0, keys, import);
  ASSERT_EQ(clean.log.find("ERROR #"), std::string::npos) << clean.log;
  ASSERT_GT(clean.dat.size(), kStored.size());
  const long calls = CountCalls(keys, import);
  int reports = 0;
  for (long call = 1; call <= calls; ++call) {
    for (int err : {ENOSPC, EACCES, ENOENT, EMFILE, EIO}) {
      Outcome o = RunWith(call, err, keys, import);
      bool reported = o.log.find("ERROR #") != std::string::npos;
      reports += reported;
      if (!reported) {
        EXPECT_EQ(o.dat, clean.dat) << "call " << call << " errno " << err;
      }
      // What was stored before stands, byte for byte, at the top.
      ASSERT_EQ(o.dat.substr(0, kStored.size()), kStored) << "call " << call << " errno " << err;
    }
  }
  EXPECT_GT(reports, 0);
  std::printf("fault points: %ld calls x 5 kinds of error, %d reports\n", calls, reports);
}

TEST(Faults, EveryCallOfAnImport) { EveryCallFails("3IN.TXT\r\r5", true); }

TEST(Faults, EveryCallOfASave) { EveryCallFails("1" + kQ + "\rnmars\rn10\rny0\r5", false); }

}  // namespace
}  // namespace qk
