// The OS seam on Windows: files through CreateFileW and the handle calls.
// The file layer above speaks POSIX open flags and errno values; this side
// turns them into Win32 and the system's error codes back into errno values.
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "base/cp437.h"
#include "files/os.h"

namespace qk {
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

int LastError() { return -Win32ErrorToErrno(GetLastError()); }

bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
}

// A name that the file system cannot hold (a part longer than its 255
// characters: error 64), or a device's name (CON, NUL, COM1 and the others,
// with any extension), which would open the device instead of a file; on a
// board COM1 is the modem. A device is refused as on Linux: no regular file
// (error 75). 0, or the negative errno value that stands for it.
int Unholdable(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.size() > 255) return -ENAMETOOLONG;
    std::string base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
      if (SameLetters(base, d)) return -EACCES;
    if (base.size() == 4 &&
        (SameLetters(base.substr(0, 3), "COM") || SameLetters(base.substr(0, 3), "LPT")) &&
        base[3] >= '0' && base[3] <= '9')
      return -EACCES;
    start = end + 1;
  }
  return 0;
}

// Whether another program holds the file open in a way that refuses its
// removal (the system answers "access denied" for that too).
bool HeldByAnother(const std::wstring& name) {
  HANDLE h =
      CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Code page 437 bytes to the UTF-16 name the system takes.
std::wstring Wide(const std::string& name) {
  std::wstring w;
  w.reserve(name.size());
  for (char c : name) {
    uint8_t b = static_cast<uint8_t>(c);
    w.push_back(b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437ToUnicode(b)));
  }
  return w;
}

// A name from the system in code page 437; characters it lacks become '?',
// which no name the program looks for holds.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; *w; ++w) {
    char32_t cp = static_cast<char32_t>(*w);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      s.push_back('?');
      continue;
    }
    int b = cp < 0x80 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    s.push_back(b <= 0 ? '?' : static_cast<char>(b));
  }
  return s;
}

void Fill(const BY_HANDLE_FILE_INFORMATION& info, FileStat* st, bool links = false) {
  *st = FileStat{};
  st->st_dev = info.dwVolumeSerialNumber;
  st->st_ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  DWORD a = info.dwFileAttributes;
  st->st_mode = (links && (a & FILE_ATTRIBUTE_REPARSE_POINT)) ? S_IFLNK
                : (a & FILE_ATTRIBUTE_DIRECTORY)              ? S_IFDIR | 0111
                                                              : S_IFREG;
  st->st_mode |= (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  st->st_size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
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

// clang-format off
int Win32ErrorToErrno(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:        return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:             return ENOTDIR;
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:         return ENODEV;
    case ERROR_TOO_MANY_OPEN_FILES:   return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:     return EACCES;
    case ERROR_WRITE_PROTECT:         return EROFS;
    case ERROR_INVALID_HANDLE:        return EBADF;
    case ERROR_NOT_SAME_DEVICE:       return EXDEV;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:        return ETXTBSY;  // another program holds the file
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:             return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:         return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:          return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:           return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:         return EINVAL;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:           return EIO;
    default:                          return EACCES;
  }
}
// clang-format on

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

int Win32Os::Rename(const std::string& from, const std::string& to) {
  if (int r = Unholdable(to)) return r;
  std::wstring f = Wide(from), t = Wide(to);
  // Replaces an existing file in one step, and is on the disk when it returns.
  if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED && (HeldByAnother(f) || HeldByAnother(t))) return -ETXTBSY;
  return -Win32ErrorToErrno(e);
}

int Win32Os::Unlink(const std::string& path) {
  std::wstring w = Wide(path);
  if (DeleteFileW(w.c_str())) return 0;
  DWORD e = GetLastError();
  if (e == ERROR_ACCESS_DENIED && HeldByAnother(w)) return -ETXTBSY;
  return -Win32ErrorToErrno(e);
}

int Win32Os::Stat(const std::string& path, FileStat* st) {
  if (int r = Unholdable(path)) return r;
  // Opened for no access at all (directories too), only to ask which file
  // it is.
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  int r = GetFileInformationByHandle(h, &info) ? 0 : LastError();
  CloseHandle(h);
  if (r == 0) Fill(info, st);
  return r;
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

int Win32Os::ListDir(const std::string& dir, std::vector<std::string>* names) {
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Wide(pattern).c_str(), &found);
  names->clear();
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : -Win32ErrorToErrno(e);
  }
  do {
    names->push_back(Narrow(found.cFileName));
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return 0;
}

int Win32Os::Lstat(const std::string& path, FileStat* st) {
  if (int r = Unholdable(path)) return r;
  // The name itself: a link (a reparse point) is not followed.
  HANDLE h = CreateFileW(
      Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  int r = GetFileInformationByHandle(h, &info) ? 0 : LastError();
  CloseHandle(h);
  if (r == 0) Fill(info, st, true);
  return r;
}

int Win32Os::RealPath(const std::string& path, std::string* resolved) {
  if (int r = Unholdable(path)) return r;
  HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  std::wstring full(32768, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, full.data(), static_cast<DWORD>(full.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  int r = n == 0 || n >= full.size() ? LastError() : 0;
  CloseHandle(h);
  if (r != 0) return r;
  full.resize(n);
  if (full.rfind(L"\\\\?\\", 0) == 0) full.erase(0, 4);  // the long-path prefix
  *resolved = Narrow(full.c_str());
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

SystemOs& RealOs() {
  static SystemOs os;
  return os;
}

}  // namespace qk
