/*
 * Offers file operations in two forms: PosixOs makes the system calls, and FailingOs wraps another
 * implementation and makes chosen calls fail. Both report an error as a negative errno value in
 * the result, so callers test the sign and need not read errno. FailingOs asks Fail before each
 * operation and goes on to inner_ only when the call is not to fail.
 */
#include "console/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qk {
namespace {
// Has to run directly after the system call, before anything else can change errno.
long Ret(long r) { return r < 0 ? -errno : r; }
}  // namespace

int PosixOs::Open(const std::string& path, int flags, int mode) {
  int fd;
  do {
    // O_CLOEXEC is added to every open, so a program started with exec does not inherit the
    // descriptor.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? -errno : fd;
}
// A count below n is passed on as it is, and 0 means end of file; a caller that needs all n bytes
// has to loop.
long PosixOs::Read(int fd, void* buf, size_t n) {
  long r;
  do {
    r = ::read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return Ret(r);
}
long PosixOs::Write(int fd, const void* buf, size_t n) {
  long r;
  do {
    // EINTR is reported only when nothing was written, so the repeat cannot write bytes twice.
    r = ::write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return Ret(r);
}
long PosixOs::PWrite(int fd, const void* buf, size_t n, off_t offset) {
  long r;
  do {
    r = ::pwrite(fd, buf, n, offset);
  } while (r < 0 && errno == EINTR);
  return Ret(r);
}
long PosixOs::PRead(int fd, void* buf, size_t n, off_t offset) {
  long r;
  do {
    r = ::pread(fd, buf, n, offset);
  } while (r < 0 && errno == EINTR);
  return Ret(r);
}
off_t PosixOs::Seek(int fd, off_t offset, int whence) {
  off_t r = ::lseek(fd, offset, whence);
  return r < 0 ? -errno : r;
}
int PosixOs::Fsync(int fd) { return ::fsync(fd) < 0 ? -errno : 0; }
// EINTR counts as closed and is not retried: Linux has already released the descriptor, and its
// number may belong to another file by then.
int PosixOs::Close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -errno : 0; }
int PosixOs::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
}
int PosixOs::Unlink(const std::string& path) { return ::unlink(path.c_str()) < 0 ? -errno : 0; }
int PosixOs::Stat(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) < 0 ? -errno : 0;
}
int PosixOs::Fstat(int fd, struct stat* st) { return ::fstat(fd, st) < 0 ? -errno : 0; }
int PosixOs::ListDir(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -errno;
  // Cleared only after the directory has opened, so a failed open leaves the caller's list as it
  // was. The entries "." and ".." are included, in no particular order.
  names->clear();
  while (struct dirent* e = ::readdir(d)) names->push_back(e->d_name);
  ::closedir(d);
  return 0;
}

PosixOs& RealOs() {
  static PosixOs os;
  return os;
}

// Only calls of the chosen kind are counted, or every call with kAny. With fail_at_ 3 the third
// counted call fails, and with sticky all later ones too; with 0 calls are just counted.
bool FailingOs::Fail(Kind kind) {
  if (kind_ != kAny && kind != kind_) return false;
  ++count_;
  if (fail_at_ > 0 && (count_ == fail_at_ || (sticky && count_ > fail_at_))) {
    failed_ = true;
    return true;
  }
  return false;
}

int FailingOs::Open(const std::string& p, int f, int m) {
  return Fail(kOpen) ? -err_ : inner_.Open(p, f, m);
}
long FailingOs::Read(int fd, void* b, size_t n) { return Fail(kRead) ? -err_ : inner_.Read(fd, b, n); }
long FailingOs::Write(int fd, const void* b, size_t n) {
  return Fail(kWrite) ? -err_ : inner_.Write(fd, b, n);
}
long FailingOs::PWrite(int fd, const void* b, size_t n, off_t o) {
  return Fail(kWrite) ? -err_ : inner_.PWrite(fd, b, n, o);
}
long FailingOs::PRead(int fd, void* b, size_t n, off_t o) {
  return Fail(kRead) ? -err_ : inner_.PRead(fd, b, n, o);
}
// Seek has no kind of its own, so it is counted and can fail only when kind_ is kAny.
off_t FailingOs::Seek(int fd, off_t o, int w) { return Fail(kAny) ? -err_ : inner_.Seek(fd, o, w); }
int FailingOs::Fsync(int fd) { return Fail(kFsync) ? -err_ : inner_.Fsync(fd); }
int FailingOs::Close(int fd) {
  if (Fail(kClose)) {
    inner_.Close(fd);  // the descriptor is gone either way, as with close(2)
    return -err_;
  }
  return inner_.Close(fd);
}
int FailingOs::Rename(const std::string& a, const std::string& b) {
  return Fail(kRename) ? -err_ : inner_.Rename(a, b);
}
int FailingOs::Unlink(const std::string& p) { return Fail(kUnlink) ? -err_ : inner_.Unlink(p); }
int FailingOs::Stat(const std::string& p, struct stat* st) {
  return Fail(kStat) ? -err_ : inner_.Stat(p, st);
}
int FailingOs::Fstat(int fd, struct stat* st) { return Fail(kStat) ? -err_ : inner_.Fstat(fd, st); }
int FailingOs::ListDir(const std::string& d, std::vector<std::string>* n) {
  return Fail(kList) ? -err_ : inner_.ListDir(d, n);
}

}  // namespace qk
