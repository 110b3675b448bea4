// An Os that passes every call to another and fails a chosen one.
#pragma once

#include <map>
#include <string>

#include "files/os.h"

namespace qk {

// Passes every call to another Os, and makes call number fail_at (counted
// from 1 over all calls, or over the calls of one kind) fail with an errno.
class FailingOs : public Os {
 public:
  enum Kind {
    kAny,
    kOpen,
    kRead,
    kWrite,
    kFsync,
    kClose,
    kRename,
    kUnlink,
    kStat,
    kList,
    kAttr,
    kLock
  };
  explicit FailingOs(Os& inner) : inner_(inner) {}
  void FailAt(long call, int err, Kind kind = kAny) {
    fail_at_ = call;
    err_ = err;
    kind_ = kind;
    count_ = 0;
    failed_ = false;
  }
  long calls() const { return count_; }
  bool failed() const { return failed_; }
  // After the chosen call, keep failing every later call of the kind.
  bool sticky = false;

  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buf, size_t n) override;
  long Write(int fd, const void* buf, size_t n) override;
  long PWrite(int fd, const void* buf, size_t n, off_t offset) override;
  long PRead(int fd, void* buf, size_t n, off_t offset) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Fsync(int fd) override;
  void StartWriteback(int fd) override { inner_.StartWriteback(fd); }
  void Reserve(int fd, off_t length) override { inner_.Reserve(fd, length); }
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int Stat(const std::string& path, FileStat* st) override;
  int Fstat(int fd, FileStat* st) override;
  int ListDir(const std::string& dir, std::vector<std::string>* names) override;
  int Lstat(const std::string& path, FileStat* st) override;
  int RealPath(const std::string& path, std::string* resolved) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t uid, gid_t gid) override;
  int TryLock(int fd) override;

 private:
  bool Fail(Kind kind);
  Os& inner_;
  long fail_at_ = 0;
  int err_ = 0;
  Kind kind_ = kAny;
  long count_ = 0;
  bool failed_ = false;
};

// A FailingOs that knows the path each descriptor was opened under, for
// doubles that act on one file or log the calls by name.
class NamingOs : public FailingOs {
 public:
  explicit NamingOs(Os& inner) : FailingOs(inner) {}
  int Open(const std::string& path, int flags, int mode) override {
    int fd = FailingOs::Open(path, flags, mode);
    if (fd >= 0) names_[fd] = path;
    return fd;
  }
  const std::string& NameOf(int fd) { return names_[fd]; }

 private:
  std::map<int, std::string> names_;
};

}  // namespace qk
