// The seam between the file layer and the operating system. The real one is
// POSIX; the tests put in doubles that fail a chosen call or keep files in memory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace qk {

// Every call returns a negative errno value on failure. A call that a signal
// interrupts is tried again unless a stop has been requested.
class Os {
 public:
  virtual ~Os() = default;
  virtual int Open(const std::string& path, int flags, int mode) = 0;  // fd
  virtual long Read(int fd, void* buf, size_t n) = 0;
  virtual long Write(int fd, const void* buf, size_t n) = 0;
  virtual long PWrite(int fd, const void* buf, size_t n, off_t offset) = 0;
  virtual long PRead(int fd, void* buf, size_t n, off_t offset) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  virtual int Stat(const std::string& path, struct stat* st) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  virtual int ListDir(const std::string& dir, std::vector<std::string>* names) = 0;
  // The name itself, a link not followed.
  virtual int Lstat(const std::string& path, struct stat* st) = 0;
  // The full path of what a name stands for, every link followed.
  virtual int RealPath(const std::string& path, std::string* resolved) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t uid, gid_t gid) = 0;
  // An exclusive lock on an open file or folder that dies with its process;
  // -EWOULDBLOCK when another holds it. Never waits.
  virtual int TryLock(int fd) = 0;
};

class PosixOs : public Os {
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
  int Stat(const std::string& path, struct stat* st) override;
  int Fstat(int fd, struct stat* st) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int Lstat(const std::string& path, struct stat* st) override;
  int RealPath(const std::string& path, std::string* resolved) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t uid, gid_t gid) override;
  int TryLock(int fd) override;
};

PosixOs& RealOs();

}  // namespace qk
