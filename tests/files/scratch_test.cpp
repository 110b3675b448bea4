// Scratch files among what stands at their names, as POSIX has links and
// modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/files.h"
#include "support/preamble.h"

namespace qk {
namespace {

// A scratch file is made new at its name: a stale file or a link standing
// there goes first (what the link points to is left alone), a folder is
// refused; it takes the mode of the file it stands in for.
TEST(Scratch, WhatStandsAtTheNameGoesFirst) {
  enum Case { kNothing, kStaleFile, kLink, kFolder };
  for (Case c : {kNothing, kStaleFile, kLink, kFolder}) {
    TempDir dir;
    WriteFileBytes("QUORIX.DAT", "old\r\n");
    ASSERT_EQ(chmod("QUORIX.DAT", 0640), 0);
    WriteFileBytes("OTHER.TXT", "keep\r\n");
    if (c == kStaleFile) WriteFileBytes("QUORIX.NEW", "stale\r\n");
    if (c == kLink) {
      ASSERT_EQ(symlink("OTHER.TXT", "QUORIX.NEW"), 0);
    }
    if (c == kFolder) std::filesystem::create_directory("QUORIX.NEW");
    Files files;
    const Files::Target t = files.ResolveTarget("QUORIX.DAT");
    ASSERT_TRUE(t.exists);
    if (c == kFolder) {
      EXPECT_EQ(ErrorOf([&] { files.CreateScratch(files.ResolveName("QUORIX.NEW"), &t); }), 75);
      continue;
    }
    TextFile f = files.CreateScratch(files.ResolveName("QUORIX.NEW"), &t);
    files.WriteLine(f, "new");
    files.CloseAllFiles();
    EXPECT_EQ(ReadFileBytes("QUORIX.NEW"), "new\r\n") << c;
    EXPECT_EQ(ReadFileBytes("OTHER.TXT"), "keep\r\n") << c;
    struct stat st;
    ASSERT_EQ(lstat("QUORIX.NEW", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c;
  }
}

}  // namespace
}  // namespace qk
