/*
 * Carries out the Os calls with POSIX ones and turns each reported failure into a negated errno.
 * PosixOs keeps no state, so a descriptor belongs to the caller from Open until Close. Reads and
 * writes may transfer fewer bytes than asked; the count goes back as it is, and the caller deals
 * with the rest.
 */
#include "files/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/run_error.h"

namespace qk {

// The system's calls, each tried again when a signal cut it short.
class PosixOs : public Os {
 public:
  int Open(const std::string& path, int flags, int mode) override;
  long Read(int fd, void* buf, size_t n) override;
  long Write(int fd, const void* buf, size_t n) override;
  long PWrite(int fd, const void* buf, size_t n, off_t offset) override;
  long PRead(int fd, void* buf, size_t n, off_t offset) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Fsync(int fd) override;
  void StartWriteback(int fd) override;
  void Reserve(int fd, off_t length) override;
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
  int TryLock(int fd) override;
};

const bool kReadsAtOnce = true;
// With false here, Files::Locate throws kDeviceUnavailable for a name such as C:GAME without
// looking at the disk.
const bool kDriveLetters = false;
const bool kManualPagesAsText = false;

namespace {
// Must directly follow the failed call, before another one can change errno. A read's 0 at the end
// of the file passes through unchanged.
long Ret(long r) { return r < 0 ? -errno : r; }
}  // namespace

int PosixOs::Open(const std::string& path, int flags, int mode) {
  int fd;
  // A signal alone repeats the call; once a stop is requested, the loop ends and the caller gets
  // -EINTR.
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR && !StopRequested());
  return fd < 0 ? -errno : fd;
}
long PosixOs::Read(int fd, void* buf, size_t n) {
  long r;
  do {
    r = ::read(fd, buf, n);
  } while (r < 0 && errno == EINTR && !StopRequested());
  return Ret(r);
}
long PosixOs::Write(int fd, const void* buf, size_t n) {
  long r;
  do {
    r = ::write(fd, buf, n);
  } while (r < 0 && errno == EINTR && !StopRequested());
  return Ret(r);
}
long PosixOs::PWrite(int fd, const void* buf, size_t n, off_t offset) {
  long r;
  do {
    r = ::pwrite(fd, buf, n, offset);
  } while (r < 0 && errno == EINTR && !StopRequested());
  return Ret(r);
}
// Leaves the descriptor's offset alone, so Files::InputBytesAt can look elsewhere without
// disturbing the reads that Files::Refill does in sequence.
long PosixOs::PRead(int fd, void* buf, size_t n, off_t offset) {
  long r;
  do {
    r = ::pread(fd, buf, n, offset);
  } while (r < 0 && errno == EINTR && !StopRequested());
  return Ret(r);
}
off_t PosixOs::Seek(int fd, off_t offset, int whence) {
  off_t r = ::lseek(fd, offset, whence);
  return r < 0 ? -errno : r;
}
int PosixOs::Fsync(int fd) { return ::fsync(fd) < 0 ? -errno : 0; }
// Offset 0 with length 0 means the whole file up to its end. The result is dropped because this is
// only a hint.
void PosixOs::StartWriteback(int fd) {
#if defined(__linux__)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}
void PosixOs::Reserve(int fd, off_t length) {
#if defined(__linux__)
  // Room that could be set aside only in part goes back at once, so that a
  // nearly full disk is not left fuller for others while the file is written.
  struct stat st;
  // KEEP_SIZE leaves st_size unchanged, so cutting the file to that size loses no data and frees
  // only the room beyond it. fallocate rejects a length of 0, hence the first test.
  if (length > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && ::fstat(fd, &st) == 0) {
    int r = ::ftruncate(fd, st.st_size);
    (void)r;  // what stays set aside goes back when the file is closed
  }
#else
  (void)fd;
  (void)length;
#endif
}
int PosixOs::Truncate(int fd, off_t length) {
  int r;
  do {
    r = ::ftruncate(fd, length);
  } while (r < 0 && errno == EINTR && !StopRequested());
  return r < 0 ? -errno : 0;
}
// EINTR counts as closed and isn't retried: on Linux the descriptor is already released, and its
// number may by then belong to a file another thread opened.
int PosixOs::Close(int fd) { return ::close(fd) < 0 && errno != EINTR ? -errno : 0; }
int PosixOs::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) < 0 ? -errno : 0;
}
int PosixOs::Unlink(const std::string& path) { return ::unlink(path.c_str()) < 0 ? -errno : 0; }
int PosixOs::Link(const std::string& from, const std::string& to) {
  // Flag 0 means a symbolic link at `from` is not followed. Unlike Rename, this fails with -EEXIST
  // when `to` is already there.
  return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) < 0 ? -errno : 0;
}
int PosixOs::Stat(const std::string& path, FileStat* st) {
  return ::stat(path.c_str(), st) < 0 ? -errno : 0;
}
int PosixOs::Fstat(int fd, FileStat* st) { return ::fstat(fd, st) < 0 ? -errno : 0; }
int PosixOs::ListDir(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -errno;
  // Cleared only after the folder opens, so a failed opendir leaves the caller's list as it was.
  // Names come in the system's order, unsorted, with "." and ".." among them.
  names->clear();
  while (struct dirent* e = ::readdir(d)) names->push_back(e->d_name);
  ::closedir(d);
  return 0;
}

int PosixOs::Lstat(const std::string& path, FileStat* st) {
  return ::lstat(path.c_str(), st) < 0 ? -errno : 0;
}
int PosixOs::RealPath(const std::string& path, std::string* resolved) {
  // Given a null buffer, realpath allocates the result, which must be freed here once copied.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return -errno;
  *resolved = r;
  std::free(r);
  return 0;
}
int PosixOs::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode) < 0 ? -errno : 0; }
int PosixOs::Fchown(int fd, uid_t uid, gid_t gid) {
  return ::fchown(fd, uid, gid) < 0 ? -errno : 0;
}
// The lock belongs to this opening of the file, so a second Open of the same file conflicts even
// within one process.
int PosixOs::TryLock(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : 0;
}

// Built on the first call and shared by every caller, who must not delete it.
Os& RealOs() {
  static PosixOs os;
  return os;
}

}  // namespace qk
