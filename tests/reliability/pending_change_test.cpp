// A copy of the program that is already open when another copy's rotation
// is cut between its renames: whatever it then does under the folder lock
// (a save, an import, a rotation) starts by completing that rotation, so
// every question stands in exactly one place afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "doubles/failing_os.h"
#include "support/preamble.h"

namespace qk {
namespace {

const char* const kQuestions[] = {"First question", "Second question", "Third question", "Old one"};

void Folder() {
  test::WriteConfig("1", "2", "0");
  WriteFileBytes("QUORIX.DAT",
                 "\"First question\xF0\",\"ONE\", 5\r\n"
                 "\"Second question\xF0\",\"TWO\", 10\r\n"
                 "\"Third question\xF0\",\"THREE\", 15\r\n"
                 "\"Fourth question\xF0\",\"FOUR\", 5\r\n");
  WriteFileBytes("QUORIX.QUE", "\"Old one\xF0\",\"OLD1\", 5\r\n");
  WriteFileBytes("QUORIX.SCO", "PLAYER ONE,  12 ,N,1,12/20\r\n");
  WriteFileBytes("QUORQUE.OLD", "earlier\r\n");
  WriteFileBytes("IMPORT.TXT", "Imported question\\ANSWER\\10\r\n");
}

// The folder as a rotation cut at its rename number `cut` leaves it.
FolderState CutRotation(long cut) {
  TempDir dir;
  Folder();
  FailingOs os(RealOs());
  os.FailAt(cut, EIO, FailingOs::kRename);
  Headless h(os);
  h.keys.Add("25");
  h.Run("QUORIX.CFG /EVENT=N");
  EXPECT_TRUE(FileExists("QUORIX.RO$")) << "rename " << cut;
  return FolderBytes();
}

// Puts the cut rotation's files in place the first time the copy asks for
// the folder lock: the copy was started before the cut.
class CutBeforeTheLock : public FailingOs {
 public:
  CutBeforeTheLock(Os& inner, FolderState cut) : FailingOs(inner), cut_(std::move(cut)) {}
  int TryLock(int fd) override {
    if (!planted_) {
      planted_ = true;
      for (const auto& [name, bytes] : cut_) WriteFileBytes(name, bytes);
    }
    return FailingOs::TryLock(fd);
  }

 private:
  FolderState cut_;
  bool planted_ = false;
};

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(PendingChange, ASaveAnImportOrARotationBesideACutRotationLosesNoQuestion) {
  const struct {
    const char* what;
    std::string keys;
    const char* added;  // the question the step adds, if any
  } kSteps[] = {
      {"save", "1The saved question\rnanswer\rn10\rny0\r5", "The saved question"},
      {"import", "3IMPORT.TXT\r5", "Imported question"},
      {"rotation", "25", nullptr},
  };
  for (long cut : {1, 2, 3, 4}) {
    const FolderState cut_state = CutRotation(cut);
    for (const auto& step : kSteps) {
      TempDir dir;
      Folder();
      {
        CutBeforeTheLock os(RealOs(), cut_state);
        Headless menu(os);
        menu.keys.Add(step.keys);
        menu.Run("QUORIX.CFG /EVENT=N");
        EXPECT_EQ(menu.log.captured().find("ERROR #"), std::string::npos)
            << step.what << ", rename " << cut << "\n"
            << menu.log.captured();
      }
      Headless next;  // completes whatever is still pending
      next.keys.Add("5");
      next.Run("QUORIX.CFG /EVENT=N");
      const std::string all =
          ReadFileBytes("QUORIX.DAT") + ReadFileBytes("QUORIX.QUE") + ReadFileBytes("QUORQUE.OLD");
      for (const char* q : kQuestions)
        EXPECT_EQ(Count(all, q), 1u) << q << " after a " << step.what << ", rename " << cut;
      if (step.added) {
        EXPECT_EQ(Count(all, step.added), 1u) << step.what << ", rename " << cut;
      }
      EXPECT_FALSE(FileExists("QUORIX.RO$"));
    }
  }
}

}  // namespace
}  // namespace qk
