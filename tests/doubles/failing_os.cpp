/*
 * Passes file calls on to inner_ and makes chosen ones fail with -err_, to test how callers cope
 * with errors. Each method first asks Fail with its kind of call; on true it returns the error
 * and, Close apart, inner_ never sees the call. The count runs across all methods of a kind, so
 * Write, PWrite and Truncate share one.
 */
#include "doubles/failing_os.h"

namespace qk {

// Counts the calls that match kind_ and says whether this one fails. With fail_at_ 3 the third
// fails and the fourth passes, unless sticky is set, when all later ones fail too. With fail_at_ 0
// none fails but count_ still rises.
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
long FailingOs::Read(int fd, void* b, size_t n) {
  return Fail(kRead) ? -err_ : inner_.Read(fd, b, n);
}
long FailingOs::Write(int fd, const void* b, size_t n) {
  return Fail(kWrite) ? -err_ : inner_.Write(fd, b, n);
}
long FailingOs::PWrite(int fd, const void* b, size_t n, off_t o) {
  return Fail(kWrite) ? -err_ : inner_.PWrite(fd, b, n, o);
}
long FailingOs::PRead(int fd, void* b, size_t n, off_t o) {
  return Fail(kRead) ? -err_ : inner_.PRead(fd, b, n, o);
}
// Seek has no kind of its own: it is counted, and can fail, only when kind_ is kAny.
off_t FailingOs::Seek(int fd, off_t o, int w) { return Fail(kAny) ? -err_ : inner_.Seek(fd, o, w); }
int FailingOs::Fsync(int fd) { return Fail(kFsync) ? -err_ : inner_.Fsync(fd); }
int FailingOs::Truncate(int fd, off_t n) { return Fail(kWrite) ? -err_ : inner_.Truncate(fd, n); }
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
int FailingOs::Stat(const std::string& p, FileStat* st) {
  return Fail(kStat) ? -err_ : inner_.Stat(p, st);
}
int FailingOs::Fstat(int fd, FileStat* st) { return Fail(kStat) ? -err_ : inner_.Fstat(fd, st); }
int FailingOs::ListDir(const std::string& d, std::vector<std::string>* n) {
  return Fail(kList) ? -err_ : inner_.ListDir(d, n);
}
int FailingOs::Lstat(const std::string& p, FileStat* st) {
  return Fail(kStat) ? -err_ : inner_.Lstat(p, st);
}
int FailingOs::RealPath(const std::string& p, std::string* r) {
  return Fail(kStat) ? -err_ : inner_.RealPath(p, r);
}
int FailingOs::Fchmod(int fd, mode_t m) { return Fail(kAttr) ? -err_ : inner_.Fchmod(fd, m); }
int FailingOs::Fchown(int fd, uid_t u, gid_t g) {
  return Fail(kAttr) ? -err_ : inner_.Fchown(fd, u, g);
}
int FailingOs::TryLock(int fd) { return Fail(kLock) ? -err_ : inner_.TryLock(fd); }

}  // namespace qk
