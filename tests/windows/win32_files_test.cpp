// The Win32 side of the file seam: the system's error codes as the
// program's error numbers, another program's sharing or lock, drive letters,
// names in code page 437, read-only files and the replace in one step.
#include <windows.h>
// The system's names for its own calls, not the file layer's.
#undef DeleteFile
#undef ReplaceFile

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "base/run_error.h"
#include "files/error_map.h"
#include "files/files.h"
#include "files/os_win32.h"
#include "support/preamble.h"

namespace qk {
namespace {

TEST(Win32Errors, TheTableOfNumbers) {
  struct Case {
    DWORD code;
    int open, del, rename, write;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 53, 53, 53, 53},      {ERROR_PATH_NOT_FOUND, 76, 53, 76, 76},
      {ERROR_INVALID_DRIVE, 68, 68, 68, 68},       {ERROR_NOT_READY, 68, 68, 68, 68},
      {ERROR_TOO_MANY_OPEN_FILES, 67, 67, 67, 67}, {ERROR_ACCESS_DENIED, 75, 75, 75, 75},
      {ERROR_WRITE_PROTECT, 75, 75, 75, 75},       {ERROR_SHARING_VIOLATION, 70, 70, 70, 70},
      {ERROR_LOCK_VIOLATION, 70, 70, 70, 70},      {ERROR_NOT_SAME_DEVICE, 74, 74, 74, 74},
      {ERROR_DISK_FULL, 61, 61, 61, 61},           {ERROR_HANDLE_DISK_FULL, 61, 61, 61, 61},
      {ERROR_FILE_EXISTS, 58, 58, 58, 58},         {ERROR_ALREADY_EXISTS, 58, 58, 58, 58},
      {ERROR_INVALID_NAME, 64, 64, 64, 64},        {ERROR_FILENAME_EXCED_RANGE, 64, 64, 64, 64},
      {ERROR_INVALID_HANDLE, 52, 52, 52, 52},      {ERROR_WRITE_FAULT, 75, 75, 75, 61},
      {ERROR_GEN_FAILURE, 75, 75, 75, 61},
  };
  for (const Case& c : cases) {
    int err = Win32ErrorToErrno(c.code);
    EXPECT_EQ(MapErrno(err, Op::kOpen), c.open) << "code " << c.code;
    EXPECT_EQ(MapErrno(err, Op::kDelete), c.del) << "code " << c.code;
    EXPECT_EQ(MapErrno(err, Op::kRename), c.rename) << "code " << c.code;
    EXPECT_EQ(MapErrno(err, Op::kWrite), c.write) << "code " << c.code;
  }
}

// Another program holds the file open with no sharing, or locks a range.
TEST(Win32Files, AnotherProgramsSharingOrLockIs70) {
  TempDir dir;
  WriteFileBytes("HELD.TXT", "one\r\ntwo\r\n");
  WriteFileBytes("NEW.TXT", "new\r\n");
  HANDLE held = CreateFileW(L"HELD.TXT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Files files;
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("HELD.TXT", FileMode::kInput); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("HELD.TXT", FileMode::kAppend); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.OpenRecordFile("HELD.TXT", 30); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("HELD.TXT"); }), 70);
  EXPECT_EQ(ErrorOf([&] { files.ReplaceFile("NEW.TXT", "HELD.TXT"); }), 70);
  EXPECT_EQ(files.OpenCount(), 0u);
  CloseHandle(held);

  // Free again: everything works.
  TextFile g = files.OpenTextFile("HELD.TXT", FileMode::kInput);
  EXPECT_EQ(files.ReadTextLine(g), "one");
  files.CloseAllFiles();
  files.DeleteFile("HELD.TXT");
  EXPECT_FALSE(test::FileExists("HELD.TXT"));
}

// Drive letters are opened here; a drive that is not there is 68.
TEST(Win32Files, DriveLetters) {
  TempDir dir;
  std::string full = std::filesystem::absolute("DRIVE.TXT").string();
  ASSERT_TRUE(full.size() > 2 && full[1] == ':') << full;
  Files files;
  TextFile out = files.OpenTextFile(full, FileMode::kOutput);
  files.WriteLine(out, "by its whole name");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("DRIVE.TXT"), "by its whole name\r\n");
  // The same file through the other separator and in other case.
  std::string other = full;
  for (char& c : other) c = c == '\\' ? '/' : static_cast<char>(std::tolower(c));
  TextFile in = files.OpenTextFile(other, FileMode::kInput);
  EXPECT_EQ(files.ReadTextLine(in), "by its whole name");
  files.CloseAllFiles();

  // The first letter with no drive behind it.
  DWORD drives = GetLogicalDrives();
  char missing = 0;
  for (char d = 'Z'; d >= 'D'; --d)
    if (!(drives & (1u << (d - 'A')))) missing = d;
  ASSERT_NE(missing, 0);
  std::string name = std::string(1, missing) + ":\\QUORIX.DAT";
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, FileMode::kInput); }), 68);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, FileMode::kOutput); }), 68);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("1:\\QUORIX.DAT", FileMode::kInput); }), 64);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("C:\\A:B", FileMode::kInput); }), 64);
}

TEST(Win32Files, NamesRefusedByTheSystem) {
  TempDir dir;
  Files files;
  // Longer than a Win32 path may be.
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(std::string(300, 'N'), FileMode::kOutput); }), 64);
  // Devices' names: opening one would open the device (COM1 is a board's
  // modem); refused as the Linux build refuses a device, as no regular file.
  for (const char* name : {"CON", "nul", "NUL.TXT", "COM1", "lpt2.dat", "AUX ", "prn"}) {
    EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, FileMode::kInput); }), 75) << name;
    EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, FileMode::kOutput); }), 75) << name;
    EXPECT_EQ(ErrorOf([&] { files.OpenRecordFile(name, 30); }), 75) << name;
  }
  // Names that only look like them are files.
  for (const char* name : {"CONS.TXT", "COM.TXT", "COM10", "NULL"}) {
    EXPECT_EQ(ErrorOf([&] { files.OpenTextFile(name, FileMode::kOutput); }), 0) << name;
    files.CloseAllFiles();
  }
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("NODIR\\F.TXT", FileMode::kOutput); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("NODIR\\F.TXT", FileMode::kInput); }), 76);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("NODIR\\F.TXT"); }), 53);
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("NODIR\\F.TXT", "G.TXT"); }), 76);
  EXPECT_EQ(files.OpenCount(), 0u);
}

// Code page 437 bytes in a name are the system's Unicode characters, and
// come back the same from the folder's listing.
TEST(Win32Files, NamesInCodePage437) {
  TempDir dir;
  Files files;
  const std::string name = "M\x81LLER.TXT";  // 0x81 is u with diaeresis
  TextFile f = files.OpenTextFile(name, FileMode::kOutput);
  files.WriteLine(f, "x");
  files.CloseAllFiles();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(L"M\u00fcLLER.TXT")));
  std::vector<std::string> names;
  ASSERT_EQ(RealOs().ListDir(".", &names), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  // Matched without regard to the case of its letters.
  TextFile g = files.OpenTextFile("m\x81ller.txt", FileMode::kInput);
  EXPECT_EQ(files.ReadTextLine(g), "x");
  files.CloseAllFiles();
}

TEST(Win32Files, DirectoriesAre75) {
  TempDir dir;
  std::filesystem::create_directory("SUB");
  Files files;
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("SUB", FileMode::kInput); }), 75);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("SUB", FileMode::kOutput); }), 75);
  EXPECT_EQ(ErrorOf([&] { files.OpenRecordFile("SUB", 30); }), 75);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("SUB"); }), 75);
  EXPECT_EQ(files.OpenCount(), 0u);
}

TEST(Win32Files, ReadOnlyIs75) {
  TempDir dir;
  WriteFileBytes("RO.TXT", "old\r\n");
  ASSERT_TRUE(SetFileAttributesW(L"RO.TXT", FILE_ATTRIBUTE_READONLY));
  HANDLE probe = CreateFileW(L"RO.TXT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesW(L"RO.TXT", FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system writes read-only files (wine run by root)";
  }
  Files files;
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("RO.TXT", FileMode::kOutput); }), 75);
  EXPECT_EQ(ErrorOf([&] { files.OpenTextFile("RO.TXT", FileMode::kAppend); }), 75);
  EXPECT_EQ(ErrorOf([&] { files.DeleteFile("RO.TXT"); }), 75);
  TextFile f = files.OpenTextFile("RO.TXT", FileMode::kInput);  // reading is allowed
  EXPECT_EQ(files.ReadTextLine(f), "old");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("RO.TXT"), "old\r\n");
  SetFileAttributesW(L"RO.TXT", FILE_ATTRIBUTE_NORMAL);
}

// The seam's calls at an offset leave the file's position alone, as pread
// and pwrite do; the sequential reads and writes go on where they were.
TEST(Win32Os, OffsetCallsKeepThePosition) {
  TempDir dir;
  WriteFileBytes("POS.TXT", "0123456789abcdef");
  Os& os = RealOs();
  int fd = os.Open("POS.TXT", O_RDWR, 0);
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  ASSERT_EQ(os.Read(fd, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "012");
  ASSERT_EQ(os.PRead(fd, buf, 2, 10), 2);
  EXPECT_EQ(std::string(buf, 2), "ab");
  ASSERT_EQ(os.PWrite(fd, "XY", 2, 14), 2);
  ASSERT_EQ(os.Read(fd, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "345");
  ASSERT_EQ(os.Write(fd, "--", 2), 2);
  EXPECT_EQ(os.Seek(fd, 0, SEEK_CUR), 8);
  ASSERT_EQ(os.Truncate(fd, 12), 0);
  EXPECT_EQ(os.Seek(fd, 0, SEEK_CUR), 8);
  FileStat st;
  ASSERT_EQ(os.Fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 12);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(os.Close(fd), 0);
  EXPECT_EQ(os.Close(fd), -EBADF);
  EXPECT_EQ(ReadFileBytes("POS.TXT"), "012345--89ab");
}

// One writer at a time: the folder's lock is held by one copy, refused to a
// second without waiting, and gone with its holder; nothing of it stays.
TEST(Win32Files, FolderLockOfOneCopy) {
  TempDir dir;
  {
    Files first, second;
    EXPECT_TRUE(first.TryLockFolder());
    EXPECT_FALSE(second.TryLockFolder());
    EXPECT_FALSE(second.TryLockFolder());
    first.UnlockFolder();
    EXPECT_TRUE(second.TryLockFolder());
    EXPECT_FALSE(first.TryLockFolder());
  }  // the holder is gone: so is its lock
  Files third;
  EXPECT_TRUE(third.TryLockFolder());
  third.UnlockFolder();
  EXPECT_FALSE(test::FileExists("QUORKEEP.LCK"));
}

// A scratch file is made new, never through what stands at its name, and
// gets the read-only mark of the file it stands in for.
TEST(Win32Files, ScratchFilesMadeNew) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", "old\r\n");
  WriteFileBytes("QUORIX.NEW", "stale\r\n");
  Files files;
  Files::Target t = files.ResolveTarget("QUORIX.DAT");
  ASSERT_TRUE(t.exists);
  TextFile f = files.CreateScratch(files.ResolveName("QUORIX.NEW"), &t);
  files.WriteLine(f, "new");
  files.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes("QUORIX.NEW"), "new\r\n");
  FileStat st;
  ASSERT_EQ(RealOs().Lstat("QUORIX.NEW", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0222, 0222u);
  std::string real;
  ASSERT_EQ(RealOs().RealPath("QUORIX.NEW", &real), 0);
  EXPECT_EQ(std::filesystem::path(real), std::filesystem::absolute("QUORIX.NEW"));
}

// The replace puts the new file in the old one's place, over it.
TEST(Win32Files, ReplaceInOneStep) {
  TempDir dir;
  WriteFileBytes("QUORIX.DAT", "old\r\n");
  WriteFileBytes("QUORIX.NEW", "new\r\n");
  Files files;
  files.ReplaceFile("QUORIX.NEW", "QUORIX.DAT");
  EXPECT_EQ(ReadFileBytes("QUORIX.DAT"), "new\r\n");
  EXPECT_FALSE(test::FileExists("QUORIX.NEW"));
  // A plain rename still refuses an existing new name.
  WriteFileBytes("A.TXT", "a");
  EXPECT_EQ(ErrorOf([&] { files.RenameFile("A.TXT", "QUORIX.DAT"); }), 58);
}

}  // namespace
}  // namespace qk
