// The Windows side of the OS seam, shared by its two files: os_win32.cpp
// (the descriptors and the calls on them) and os_win32_names.cpp (names:
// their conversion, the calls that take them, the system's error codes).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "files/os.h"

namespace qk {

// Files through CreateFileW and the handle calls; names are code page 437
// bytes, turned into UTF-16 for the system.
class Win32Os : public Os {
 public:
  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buf, size_t n) override;
  long Write(int fd, const void* buf, size_t n) override;
  long PWrite(int fd, const void* buf, size_t n, off_t offset) override;
  long PRead(int fd, void* buf, size_t n, off_t offset) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Fsync(int fd) override;
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Link(const std::string& from, const std::string& to) override;
  int Stat(const std::string& path, FileStat* st) override;
  int Fstat(int fd, FileStat* st) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int Lstat(const std::string& path, FileStat* st) override;
  int RealPath(const std::string& path, std::string* resolved) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t uid, gid_t gid) override;
  // A folder's lock is a file in it opened by no one else (QUORKEEP.LCK,
  // gone when its handle closes, also when the process dies); a file's is
  // LockFileEx on its first byte.
  int TryLock(int fd) override;
};

// The errno value that stands for a Win32 error code.
int Win32ErrorToErrno(unsigned long code);

// The negative errno value of the thread's last Win32 error.
int LastError();
// Code page 437 bytes to the UTF-16 name the system takes, and back.
std::wstring Wide(const std::string& name);
std::string Narrow(const wchar_t* w);
// 0 for a name the file system can hold as a file; else the negative errno
// value for it (a part too long, a device's name).
int Unholdable(const std::string& path);
// What the file layer learns of a file from what the system says of it;
// with links, a reparse point is reported as a link.
void Fill(const BY_HANDLE_FILE_INFORMATION& info, FileStat* st, bool links = false);

}  // namespace qk
