// The seam between the file layer and the operating system. The real one is
// POSIX, or Win32 on Windows (chosen at build time); the tests put in doubles
// that fail a chosen call or keep files in memory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#if defined(_WIN32)
// The open flags that Windows' C library lacks, in bits it does not use;
// the Win32 seam reads them.
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x01000000
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x02000000
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0x04000000
#endif
#endif

namespace qk {

// What the file layer learns about a file: which one it is (device and
// number), its kind and its size.
#if defined(_WIN32)
struct FileStat {
  uint64_t st_dev;  // the volume's serial number
  uint64_t st_ino;  // the file's index on the volume
  unsigned st_mode;
  int64_t st_size;
};
#else
using FileStat = struct ::stat;
#endif

// Every call returns a negative errno value on failure (the Win32 seam
// translates the system's codes into them). A call that a signal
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
  virtual int Stat(const std::string& path, FileStat* st) = 0;
  virtual int Fstat(int fd, FileStat* st) = 0;
  virtual int ListDir(const std::string& dir, std::vector<std::string>* names) = 0;
};

#if !defined(_WIN32)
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
  int Stat(const std::string& path, FileStat* st) override;
  int Fstat(int fd, FileStat* st) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
};
#endif

#if defined(_WIN32)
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
  int Stat(const std::string& path, FileStat* st) override;
  int Fstat(int fd, FileStat* st) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
};
// The errno value that stands for a Win32 error code.
int Win32ErrorToErrno(unsigned long code);
using SystemOs = Win32Os;
#else
using SystemOs = PosixOs;
#endif

SystemOs& RealOs();

}  // namespace qk
