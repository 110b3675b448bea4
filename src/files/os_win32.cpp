// The OS seam on Windows: files through CreateFileW and the handle calls.
// The file layer above speaks POSIX open flags and errno values; this side
// turns them into Win32 calls (names and error codes: os_win32_names.cpp).
#include "files/os_win32.h"

#include <cerrno>
#include <vector>

namespace qk {

const bool kReadsAtOnce = false;
const bool kDriveLetters = true;
const bool kManualPagesAsText = true;

namespace {

// The seam's descriptors are small numbers standing for handles; 0 to 2 are
// left to the standard streams.
constexpr int kFirstFd = 3;
struct Entry {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string folder;                  // the path, when it is a folder
  HANDLE lock = INVALID_HANDLE_VALUE;  // a folder's lock file
};
std::vector<Entry> g_handles;

Entry* EntryOf(int fd) {
  size_t i = static_cast<size_t>(fd - kFirstFd);
  if (fd < kFirstFd || i >= g_handles.size() || g_handles[i].h == INVALID_HANDLE_VALUE)
    return nullptr;
  return &g_handles[i];
}

HANDLE HandleOf(int fd) {
  Entry* e = EntryOf(fd);
  return e ? e->h : INVALID_HANDLE_VALUE;
}

int AddHandle(HANDLE h, const std::string& folder = std::string()) {
  Entry e;
  e.h = h;
  e.folder = folder;
  for (size_t i = 0; i < g_handles.size(); ++i) {
    if (g_handles[i].h == INVALID_HANDLE_VALUE) {
      g_handles[i] = e;
      return static_cast<int>(i) + kFirstFd;
    }
  }
  g_handles.push_back(e);
  return static_cast<int>(g_handles.size() - 1) + kFirstFd;
}

OVERLAPPED At(off_t offset) {
  OVERLAPPED ov = {};
  uint64_t o = static_cast<uint64_t>(offset);
  ov.Offset = static_cast<DWORD>(o & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(o >> 32);
  return ov;
}

// pread and pwrite leave the file's position where it was; ReadFile and
// WriteFile at an offset move it. This puts it back.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE h) : h_(h) {
    LARGE_INTEGER zero = {};
    kept_ = SetFilePointerEx(h, zero, &at_, FILE_CURRENT) != 0;
  }
  ~KeptPosition() {
    if (kept_) SetFilePointerEx(h_, at_, nullptr, FILE_BEGIN);
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;

 private:
  HANDLE h_;
  LARGE_INTEGER at_;
  bool kept_;
};

// One call moves at most this much, whatever was asked.
DWORD Chunk(size_t n) { return n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n); }

}  // namespace

int Win32Os::Open(const std::string& path, int flags, int) {
  if (int r = Unholdable(path)) return r;
  if (flags & O_DIRECTORY) {
    // A folder: for its lock only (a folder's handle flushes nothing).
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      CloseHandle(h);
      return -ENOTDIR;
    }
    return AddHandle(h, path);
  }
  int acc = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  DWORD access = acc == O_WRONLY ? GENERIC_WRITE
                 : acc == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                 : GENERIC_READ;
  DWORD disposition;
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    disposition = CREATE_NEW;
  } else if (flags & O_CREAT) {
    disposition = (flags & O_TRUNC) ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else {
    disposition = (flags & O_TRUNC) ? TRUNCATE_EXISTING : OPEN_EXISTING;
  }
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  if (flags & O_NOFOLLOW) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // No sharing restriction: the game door may read or replace the files
  // while they are open here.
  HANDLE h = CreateFileW(Wide(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  if (flags & O_NOFOLLOW) {
    // A link in the last place is refused, as O_NOFOLLOW does.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      CloseHandle(h);
      return -ELOOP;
    }
  }
  return AddHandle(h);
}

long Win32Os::Read(int fd, void* buf, size_t n) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  DWORD got = 0;
  if (!ReadFile(h, buf, Chunk(n), &got, nullptr)) {
    if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return LastError();
  }
  return static_cast<long>(got);
}

long Win32Os::Write(int fd, const void* buf, size_t n) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  DWORD put = 0;
  if (!WriteFile(h, buf, Chunk(n), &put, nullptr)) return LastError();
  return static_cast<long>(put);
}

long Win32Os::PWrite(int fd, const void* buf, size_t n, off_t offset) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  KeptPosition keep(h);
  OVERLAPPED ov = At(offset);
  DWORD put = 0;
  if (!WriteFile(h, buf, Chunk(n), &put, &ov)) return LastError();
  return static_cast<long>(put);
}

long Win32Os::PRead(int fd, void* buf, size_t n, off_t offset) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  KeptPosition keep(h);
  OVERLAPPED ov = At(offset);
  DWORD got = 0;
  if (!ReadFile(h, buf, Chunk(n), &got, &ov)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return LastError();
  }
  return static_cast<long>(got);
}

off_t Win32Os::Seek(int fd, off_t offset, int whence) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  LARGE_INTEGER to, now;
  to.QuadPart = offset;
  DWORD method = whence == SEEK_CUR ? FILE_CURRENT : whence == SEEK_END ? FILE_END : FILE_BEGIN;
  if (!SetFilePointerEx(h, to, &now, method)) return LastError();
  return static_cast<off_t>(now.QuadPart);
}

int Win32Os::Fsync(int fd) {
  Entry* e = EntryOf(fd);
  if (!e) return -EBADF;
  // A folder's names are on the disk once MoveFileExW has returned.
  if (!e->folder.empty()) return -EINVAL;
  return FlushFileBuffers(e->h) ? 0 : LastError();
}

int Win32Os::Truncate(int fd, off_t length) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  // The end of the file set where asked; the handle's position is kept.
  LARGE_INTEGER zero = {}, was, to;
  to.QuadPart = length;
  if (!SetFilePointerEx(h, zero, &was, FILE_CURRENT)) return LastError();
  if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
    int r = LastError();
    SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
    return r;
  }
  return SetFilePointerEx(h, was, nullptr, FILE_BEGIN) ? 0 : LastError();
}

int Win32Os::Close(int fd) {
  Entry* e = EntryOf(fd);
  if (!e) return -EBADF;
  Entry gone = *e;
  *e = Entry();
  if (gone.lock != INVALID_HANDLE_VALUE) CloseHandle(gone.lock);  // the folder's lock goes
  return CloseHandle(gone.h) ? 0 : LastError();
}

int Win32Os::Fstat(int fd, FileStat* st) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    // A device or a pipe: no regular file, whatever it answers.
    *st = FileStat{};
    st->st_mode = S_IFCHR;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  Fill(info, st);
  return 0;
}

int Win32Os::Fchmod(int fd, mode_t mode) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -EBADF;
  // Of the modes, Windows keeps one thing: whether the file may be written.
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return LastError();
  DWORD want = (mode & 0222) ? info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                             : info.FileAttributes | FILE_ATTRIBUTE_READONLY;
  if (want == 0) want = FILE_ATTRIBUTE_NORMAL;
  if (want == info.FileAttributes) return 0;
  info.FileAttributes = want;
  return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) ? 0 : LastError();
}

// Owners are the folder's access lists on Windows, which a new file inherits.
int Win32Os::Fchown(int fd, uid_t, gid_t) {
  return HandleOf(fd) == INVALID_HANDLE_VALUE ? -EBADF : 0;
}

int Win32Os::TryLock(int fd) {
  Entry* e = EntryOf(fd);
  if (!e) return -EBADF;
  if (e->folder.empty()) {
    OVERLAPPED at = {};
    if (LockFileEx(e->h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return 0;
    return GetLastError() == ERROR_LOCK_VIOLATION ? -EWOULDBLOCK : LastError();
  }
  if (e->lock != INVALID_HANDLE_VALUE) return 0;
  std::string name = e->folder;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  name += "QUORKEEP.LCK";
  HANDLE lock =
      CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Held by another copy, or given back a moment ago and not yet gone.
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED) return -EWOULDBLOCK;
    return -Win32ErrorToErrno(err);
  }
  e->lock = lock;
  return 0;
}

Os& RealOs() {
  static Win32Os os;
  return os;
}

}  // namespace qk
