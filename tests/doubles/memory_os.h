// An Os over files held in memory, so the fuzz targets read and write
// without touching the disk. Enough of the seam for the text files.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "files/os.h"

namespace qk::fuzz {

// Files are whole strings keyed by exact path. A descriptor holds a path and a position, and each
// read, write, truncate or Fstat looks the bytes up again by that path, so descriptors open on one
// path see each other's writes. Failures come back as negative errno values, while using a
// descriptor that is not open makes at() throw std::out_of_range.
class MemoryOs : public Os {
 public:
  // Public so that a test can set contents before opening and look at them afterwards.
  std::map<std::string, std::string> files;
  // When not 0, no read delivers more than this many bytes, so that a
  // reader meets the end of its buffer wherever a test wants it.
  size_t max_read = 0;

  int Open(const std::string& path, int flags, int) override {
    auto it = files.find(path);
    if (it == files.end()) {
      if (!(flags & O_CREAT)) return -ENOENT;
      it = files.emplace(path, std::string()).first;
    }
    if (flags & O_TRUNC) it->second.clear();
    int fd = next_fd_++;
    open_[fd] = {path, 0};
    return fd;
  }
  long Read(int fd, void* buf, size_t n) override {
    auto& o = open_.at(fd);
    const std::string& data = files[o.path];
    if (max_read != 0) n = std::min(n, max_read);
    // At or past the end k is 0, as the unsigned subtraction could wrap there. With 10 bytes, pos
    // 8, n 100 and max_read 4, n becomes 4 and k 2; the next read gives 0, the end of the file.
    size_t k = o.pos >= data.size() ? 0 : std::min(n, data.size() - o.pos);
    std::memcpy(buf, data.data() + o.pos, k);
    o.pos += k;
    return static_cast<long>(k);
  }
  long Write(int fd, const void* buf, size_t n) override {
    auto& o = open_.at(fd);
    std::string& data = files[o.path];
    if (data.size() < o.pos + n) data.resize(o.pos + n);
    std::memcpy(data.data() + o.pos, buf, n);
    o.pos += n;
    return static_cast<long>(n);
  }
  long PWrite(int fd, const void* buf, size_t n, off_t at) override {
    std::string& data = files[open_.at(fd).path];
    size_t a = static_cast<size_t>(at);
    // A gap before the offset is filled with spaces: 3 bytes at offset 5 of a 2-byte file make 8
    // bytes, with spaces at 2 to 4. The descriptor's own position does not move.
    if (data.size() < a + n) data.resize(a + n, ' ');
    std::memcpy(data.data() + a, buf, n);
    return static_cast<long>(n);
  }
  long PRead(int fd, void* buf, size_t n, off_t at) override {
    const std::string& data = files[open_.at(fd).path];
    size_t a = static_cast<size_t>(at);
    size_t k = a >= data.size() ? 0 : std::min(n, data.size() - a);
    std::memcpy(buf, data.data() + a, k);
    return static_cast<long>(k);
  }
  off_t Seek(int fd, off_t offset, int) override {
    open_.at(fd).pos = static_cast<size_t>(offset);
    return offset;
  }
  int Fsync(int) override { return 0; }
  int Truncate(int fd, off_t length) override {
    files[open_.at(fd).path].resize(static_cast<size_t>(length));
    return 0;
  }
  int Close(int fd) override {
    open_.erase(fd);
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    auto it = files.find(from);
    if (it == files.end()) return -ENOENT;
    // A file already at the target is overwritten. Inserting into a std::map leaves `it` valid.
    files[to] = it->second;
    files.erase(from);
    return 0;
  }
  int Unlink(const std::string& path) override { return files.erase(path) ? 0 : -ENOENT; }
  int Stat(const std::string& path, FileStat* st) override {
    auto it = files.find(path);
    if (it == files.end()) return -ENOENT;
    Fill(path, it->second, st);
    return 0;
  }
  int Fstat(int fd, FileStat* st) override {
    const std::string& path = open_.at(fd).path;
    Fill(path, files[path], st);
    return 0;
  }
  // Gives every stored path in map order, whatever directory is asked for.
  int ListDir(const std::string&, std::vector<std::string>* names) override {
    names->clear();
    for (auto& f : files) names->push_back(f.first);
    return 0;
  }
  int Lstat(const std::string& path, FileStat* st) override { return Stat(path, st); }
  int RealPath(const std::string& path, std::string* resolved) override {
    if (files.find(path) == files.end()) return -ENOENT;
    *resolved = path;
    return 0;
  }
  int Fchmod(int, mode_t) override { return 0; }
  int Fchown(int, uid_t, gid_t) override { return 0; }
  int TryLock(int) override { return 0; }

 private:
  static void Fill(const std::string& path, const std::string& data, FileStat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0644;
    st->st_size = static_cast<off_t>(data.size());
    // Derived from the path, so Stat and Fstat agree on the inode of one file.
    st->st_ino = std::hash<std::string>()(path);
  }
  struct OpenFile {
    std::string path;
    size_t pos;
  };
  std::map<int, OpenFile> open_;
  // Only ever goes up, so a closed descriptor's number is not handed out again.
  int next_fd_ = 3;
};

}  // namespace qk::fuzz
