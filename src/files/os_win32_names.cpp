// The OS seam on Windows, the names: code page 437 names turned into the
// system's UTF-16 and back, the calls that take a name, and the system's
// error codes as errno values.
#include <cctype>
#include <cerrno>

#include "base/cp437.h"
#include "files/os_win32.h"

namespace qk {
namespace {

bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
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

}  // namespace

int LastError() { return -Win32ErrorToErrno(GetLastError()); }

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

void Fill(const BY_HANDLE_FILE_INFORMATION& info, FileStat* st, bool links) {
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

int Win32Os::Link(const std::string& from, const std::string& to) {
  if (int r = Unholdable(to)) return r;
  // NTFS only; elsewhere the caller copies instead.
  if (CreateHardLinkW(Wide(to).c_str(), Wide(from).c_str(), nullptr)) return 0;
  return -Win32ErrorToErrno(GetLastError());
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

}  // namespace qk
