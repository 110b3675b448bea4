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

// What the file layer learns about a file (which one it is: device and
// number; its kind and its size), and on Windows the POSIX names that its C
// library lacks.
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
#ifndef O_NOCTTY
#define O_NOCTTY 0  // no terminal becomes the program's by opening it there
#endif
// Links (reparse points) as the file layer asks for them, and the owners
// that Windows keeps in its access lists instead (always 0 here).
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif
typedef unsigned uid_t;
typedef unsigned gid_t;
inline uid_t geteuid() { return 0; }
namespace qk {
struct FileStat {
  uint64_t st_dev;   // the volume's serial number
  uint64_t st_ino;   // the file's index on the volume
  unsigned st_mode;  // the kind, and 0444 or 0666 as the read-only attribute says
  int64_t st_size;
  uid_t st_uid;
  gid_t st_gid;
};
}  // namespace qk
#else
namespace qk {
using FileStat = struct ::stat;
}  // namespace qk
#endif

namespace qk {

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
  // Asks the system to start writing the file's pending data to disk now,
  // without waiting for it; a hint that lets a long write and its final flush
  // overlap. Failures show at the flush.
  virtual void StartWriteback(int /*fd*/) {}
  // Asks the system to set room aside on disk for the first `length` bytes
  // of a file about to be written, its length unchanged: a hint that saves
  // the system finding room as each write comes. Cutting the file at its
  // length gives back what was set aside beyond its end.
  virtual void Reserve(int /*fd*/, off_t /*length*/) {}
  virtual int Truncate(int fd, off_t length) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // A second name for the file at `from` (a hard link), never through a
  // link at either name. -ENOSYS where the seam has none.
  virtual int Link(const std::string& /*from*/, const std::string& /*to*/) { return -ENOSYS; }
  virtual int Stat(const std::string& path, FileStat* st) = 0;
  virtual int Fstat(int fd, FileStat* st) = 0;
  virtual int ListDir(const std::string& dir, std::vector<std::string>* names) = 0;
  // The name itself, a link not followed.
  virtual int Lstat(const std::string& path, FileStat* st) = 0;
  // The full path of what a name stands for, every link followed.
  virtual int RealPath(const std::string& path, std::string* resolved) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int Fchown(int fd, uid_t uid, gid_t gid) = 0;
  // An exclusive lock on an open file or folder that dies with its process;
  // -EWOULDBLOCK when another holds it. Never waits.
  virtual int TryLock(int fd) = 0;
};

// The system's own seam: POSIX in os.cpp, Win32 in os_win32.cpp.
Os& RealOs();

// Passes every call to another seam: the base of a seam that changes a few
// calls and leaves the rest as they are.
class ForwardingOs : public Os {
 public:
  explicit ForwardingOs(Os& inner) : inner_(inner) {}
  int Open(const std::string& path, int flags, int mode) override {
    return inner_.Open(path, flags, mode);
  }
  long Read(int fd, void* buf, size_t n) override { return inner_.Read(fd, buf, n); }
  long Write(int fd, const void* buf, size_t n) override { return inner_.Write(fd, buf, n); }
  long PWrite(int fd, const void* buf, size_t n, off_t offset) override {
    return inner_.PWrite(fd, buf, n, offset);
  }
  long PRead(int fd, void* buf, size_t n, off_t offset) override {
    return inner_.PRead(fd, buf, n, offset);
  }
  off_t Seek(int fd, off_t offset, int whence) override { return inner_.Seek(fd, offset, whence); }
  int Fsync(int fd) override { return inner_.Fsync(fd); }
  void StartWriteback(int fd) override { inner_.StartWriteback(fd); }
  void Reserve(int fd, off_t length) override { inner_.Reserve(fd, length); }
  int Truncate(int fd, off_t length) override { return inner_.Truncate(fd, length); }
  int Close(int fd) override { return inner_.Close(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return inner_.Rename(from, to);
  }
  int Unlink(const std::string& path) override { return inner_.Unlink(path); }
  int Link(const std::string& from, const std::string& to) override {
    return inner_.Link(from, to);
  }
  int Stat(const std::string& path, FileStat* st) override { return inner_.Stat(path, st); }
  int Fstat(int fd, FileStat* st) override { return inner_.Fstat(fd, st); }
  int ListDir(const std::string& dir, std::vector<std::string>* names) override {
    return inner_.ListDir(dir, names);
  }
  int Lstat(const std::string& path, FileStat* st) override { return inner_.Lstat(path, st); }
  int RealPath(const std::string& path, std::string* resolved) override {
    return inner_.RealPath(path, resolved);
  }
  int Fchmod(int fd, mode_t mode) override { return inner_.Fchmod(fd, mode); }
  int Fchown(int fd, uid_t uid, gid_t gid) override { return inner_.Fchown(fd, uid, gid); }
  int TryLock(int fd) override { return inner_.TryLock(fd); }

 private:
  Os& inner_;
};

// Reads of at most a few kilobytes (or `most` bytes): for a reader that
// looks here and there in a large file, so that each look fills no more of
// its buffer than it takes, or for one of several readers at once, each of
// which touches only that much of its buffer.
class SmallReadsOs : public ForwardingOs {
 public:
  explicit SmallReadsOs(Os& inner, size_t most = 4096) : ForwardingOs(inner), most_(most) {}
  SmallReadsOs() : SmallReadsOs(RealOs()) {}
  long Read(int fd, void* buf, size_t n) override {
    return ForwardingOs::Read(fd, buf, n < most_ ? n : most_);
  }

 private:
  size_t most_;
};

// True where the system's own seam is used to read one file from several
// threads at once. Not on Windows: there the reads from threads failed now
// and then under test (wine), and a large file is read on one thread.
extern const bool kReadsAtOnce;
// True where a name may begin with a drive letter that the system itself
// knows (Windows); elsewhere such a name stands for no file.
extern const bool kDriveLetters;
// True where the manual pages come as text files beside the programs (the
// Windows .zip) rather than as man pages.
extern const bool kManualPagesAsText;

}  // namespace qk
