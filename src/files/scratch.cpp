// The folder lock, data files behind links, and scratch files that cannot
// be turned into links or pipes by whoever else can write the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/files.h"
#include "files/open_file.h"

namespace qk {

bool Files::TryLockFolder() {
  if (lock_depth_ > 0 || release_pending_) {
    release_pending_ = false;
    ++lock_depth_;
    return true;
  }
  if (lock_fd_ < 0) {
    int fd = os_.Open(".", O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) Raise(fd, Op::kOpen);
    lock_fd_ = fd;
  }
  int r = os_.TryLock(lock_fd_);
  if (r == -EWOULDBLOCK || r == -EAGAIN) return false;
  // A file system that keeps no locks at all: the program works there as it
  // always did, alone or not.
  if (r == -ENOLCK || r == -EOPNOTSUPP || r == -ENOSYS) r = 0;
  if (r < 0) Raise(r, Op::kOpen);
  lock_depth_ = 1;
  return true;
}

void Files::UnlockFolder() {
  if (lock_depth_ == 0 || --lock_depth_ > 0) return;
  // Output written under the lock reaches its file before another copy may
  // take the lock: with files still open, the lock goes when they close.
  if (OpenCount() > 0) {
    release_pending_ = true;
    return;
  }
  ReleaseFolderLock();
}

void Files::ReleaseFolderLock() {
  release_pending_ = false;
  if (lock_fd_ < 0) return;
  os_.Close(lock_fd_);  // closing the descriptor gives the lock back
  lock_fd_ = -1;
}

Files::Target Files::ResolveTarget(const std::string& name) {
  Target t;
  Found named;
  named.links_followed = false;
  Locate(name, false, named);
  t.path = named.path;
  FileStat ls = named.st;
  int r = named.looked;
  if (r == -ENOENT) return t;
  if (r < 0) Raise(r, Op::kOpen);
  if (S_ISLNK(ls.st_mode)) {
    std::string real;
    r = os_.RealPath(t.path, &real);
    if (r < 0) Raise(r, Op::kOpen);  // a link to nothing: not found
    t.path = real;
    r = os_.Stat(t.path, &ls);
    if (r < 0) Raise(r, Op::kOpen);
  }
  if (!S_ISREG(ls.st_mode)) throw RunError(kPathFileAccessError);
  t.exists = true;
  t.st = ls;
  return t;
}

void Files::CheckWritable(const Target& t) {
  if (!t.exists) return;
  if ((t.st.st_mode & 0222) == 0) throw RunError(kPathFileAccessError);
  int fd = os_.Open(t.path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
  if (fd < 0) Raise(fd, Op::kOpen);
  os_.Close(fd);
}

void Files::ClearScratchName(const std::string& path) {
  FileStat ls;
  int r = os_.Lstat(path, &ls);
  if (r == 0) {
    if (S_ISDIR(ls.st_mode)) throw RunError(kPathFileAccessError);
    // A stale scratch file, or something planted at its name: the name
    // itself goes, never what a link points to.
    r = os_.Unlink(path);
    if (r < 0) Raise(r, Op::kDelete);
  } else if (r != -ENOENT) {
    Raise(r, Op::kOpen);
  }
}

TextFile Files::CreateScratch(const std::string& path, const Target* like, bool held) {
  // Created new and exclusively, so that nothing planted at the name is
  // opened; only when something stands there is it looked at and removed.
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY;
  int fd = os_.Open(path, kCreate, 0666);
  if (fd == -EEXIST) {
    ClearScratchName(path);
    fd = os_.Open(path, kCreate, 0666);
  }
  if (fd < 0) Raise(fd, Op::kOpen);
  auto f = std::make_unique<Open>();
  f->path = path;
  f->mode = FileMode::kOutput;
  FileStat st;
  int r = os_.Fstat(fd, &st);
  if (r == 0 && like != nullptr && like->exists) {
    // The owner where the process may set it, else the group alone; the
    // mode where the new file's own differs.
    if (st.st_uid != like->st.st_uid || st.st_gid != like->st.st_gid) {
      if (os_.Fchown(fd, like->st.st_uid, like->st.st_gid) < 0)
        os_.Fchown(fd, static_cast<uid_t>(-1), like->st.st_gid);
    }
    if ((st.st_mode & 07777) != (like->st.st_mode & 07777))
      r = os_.Fchmod(fd, like->st.st_mode & 07777);
  }
  if (r < 0) {
    os_.Close(fd);
    os_.Unlink(path);
    Raise(r, Op::kOpen);
  }
  f->fd = fd;
  f->held = held;
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  TextFile h;
  h.slot = AddOpen(std::move(f));
  h.gen = table_[static_cast<size_t>(h.slot)]->gen;
  return h;
}

bool Files::LinkScratch(const std::string& from, const std::string& path) {
  int r = os_.Link(from, path);
  if (r == -EEXIST) {
    ClearScratchName(path);
    r = os_.Link(from, path);
  }
  return r == 0;
}

bool Files::ReadOwnFile(const std::string& path, size_t limit, std::string* bytes) {
  int fd = os_.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0);
  if (fd == -ENOENT || fd == -ELOOP) return false;
  if (fd < 0) Raise(fd, Op::kOpen);
  FileStat st;
  int r = os_.Fstat(fd, &st);
  bool own = r == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
             st.st_size <= static_cast<off_t>(limit);
  bytes->assign(own ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t done = 0;
  while (own && done < bytes->size()) {
    long n = os_.PRead(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (n < 0) {
      os_.Close(fd);
      Raise(n, Op::kRead);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes->resize(done);
  os_.Close(fd);
  if (r < 0) Raise(r, Op::kOpen);
  return own;
}

void Files::ReadRawAt(const std::string& path, off_t at, off_t length,
                      const std::function<void(std::string_view)>& each) {
  int fd = os_.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) Raise(fd, Op::kOpen);
  constexpr size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> block = std::make_unique<char[]>(kBlock);
  for (off_t end = at + length; at < end;) {
    long n = os_.PRead(fd, block.get(), static_cast<size_t>(std::min<off_t>(end - at, kBlock)), at);
    if (n < 0) {
      os_.Close(fd);
      Raise(n, Op::kRead);
    }
    if (n == 0) break;
    at += n;
    try {
      each(std::string_view(block.get(), static_cast<size_t>(n)));
    } catch (...) {
      os_.Close(fd);
      throw;
    }
  }
  os_.Close(fd);
}

void Files::RestoreEnd(const std::string& path, off_t size, const std::string& tail) {
  int fd = os_.Open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) Raise(fd, Op::kOpen);
  // Mostly the file stands as it was (a first attempt, or a completion
  // before the append): then nothing is written or flushed.
  FileStat st;
  if (os_.Fstat(fd, &st) == 0 && st.st_size == size) {
    std::string now(tail.size(), '\0');
    long got = tail.empty()
                   ? 0
                   : os_.PRead(fd, now.data(), now.size(), size - static_cast<off_t>(tail.size()));
    if (got == static_cast<long>(tail.size()) && now == tail) {
      os_.Close(fd);
      return;
    }
  }
  int r = os_.Truncate(fd, size);
  off_t at = size - static_cast<off_t>(tail.size());
  size_t done = 0;
  while (r == 0 && done < tail.size()) {
    long w = os_.PWrite(fd, tail.data() + done, tail.size() - done, at + static_cast<off_t>(done));
    if (w <= 0) r = w < 0 ? static_cast<int>(w) : -ENOSPC;
    done += w > 0 ? static_cast<size_t>(w) : 0;
  }
  if (r == 0) r = os_.Fsync(fd);
  os_.Close(fd);
  if (r < 0) Raise(r, Op::kWrite);
}

void Files::RemoveQuietly(const std::string& path) {
  FileStat ls;
  if (os_.Lstat(path, &ls) == 0 && !S_ISDIR(ls.st_mode)) os_.Unlink(path);
}

bool Files::RegularFileAt(const std::string& path) {
  FileStat ls;
  int r = os_.Lstat(path, &ls);
  if (r == -ENOENT || r == -ENOTDIR) return false;
  if (r < 0) Raise(r, Op::kOpen);
  return S_ISREG(ls.st_mode);
}

void Files::SyncFolderOf(const std::string& path) {
  const std::string dir = FolderOf(path);
  int fd = os_.Open(dir.empty() ? std::string(".") : dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return;
  int r = os_.Fsync(fd);
  os_.Close(fd);
  if (FlushFailed(r)) Raise(r, Op::kWrite);
}

}  // namespace qk
