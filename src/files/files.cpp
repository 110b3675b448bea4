// The open-file table: opening, the sharing rule, closing, deleting and
// renaming.
#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"

namespace qk {

Files::Files(Os& os) : os_(os) {}

Files::~Files() {
  CloseAllQuietly();
  DropHeldFiles();
  if (lock_fd_ >= 0) os_.Close(lock_fd_);
}

int Files::AddOpen(std::unique_ptr<Open> f) {
  f->gen = next_gen_++;
  for (size_t i = 0; i < table_.size(); ++i) {
    if (!table_[i]) {
      table_[i] = std::move(f);
      return static_cast<int>(i);
    }
  }
  table_.push_back(std::move(f));
  return static_cast<int>(table_.size() - 1);
}

void Files::CheckSharing(const Found& named, FileMode mode) {
  if (named.looked != 0) return;  // not there: nothing can hold it
  bool writing = mode == FileMode::kOutput || mode == FileMode::kAppend;
  for (auto& f : table_) {
    if (!f || f->dev != named.st.st_dev || f->ino != named.st.st_ino) continue;
    bool other_writing = f->mode == FileMode::kOutput || f->mode == FileMode::kAppend;
    if (writing || other_writing) throw RunError(kFileAlreadyOpen);
  }
}

bool Files::IsOpen(const Found& named) const {
  if (named.looked != 0) return false;
  for (auto& f : table_)
    if (f && f->dev == named.st.st_dev && f->ino == named.st.st_ino) return true;
  return false;
}

FileStat Files::OpenDescriptor(Open& f, int flags, const Found& named) {
  // Opened without blocking, so that a FIFO or a device cannot hold the
  // program at its opening; anything but a regular file is then refused
  // before a byte is read or written (a FIFO would block, a device such as
  // /dev/zero never end). A name that already stands for something else is
  // refused from its status, before it is opened at all: opening a serial
  // line can drop a modem's call.
  if (named.looked == 0 && !S_ISREG(named.st.st_mode))
    Raise(S_ISDIR(named.st.st_mode) ? -EISDIR : -EACCES, Op::kOpen);
  int fd = os_.Open(f.path, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    CheckStopRequest();
    Raise(fd, Op::kOpen);
  }
  FileStat st;
  int r = os_.Fstat(fd, &st);
  if (r == 0 && S_ISDIR(st.st_mode)) r = -EISDIR;
  if (r == 0 && !S_ISREG(st.st_mode)) r = -EACCES;
  if (r != 0) {
    os_.Close(fd);
    Raise(r, Op::kOpen);
  }
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  return st;
}

TextFile Files::OpenTextFile(const std::string& name, FileMode mode) {
  Found named;
  Locate(name, false, named);
  CheckSharing(named, mode);
  auto f = std::make_unique<Open>();
  f->path = named.path;
  f->mode = mode;
  int flags = mode == FileMode::kInput    ? O_RDONLY
              : mode == FileMode::kOutput ? O_WRONLY | O_CREAT | O_TRUNC
                                          : O_RDWR | O_CREAT;
  FileStat st = OpenDescriptor(*f, flags, named);
  int fd = f->fd;
  if (mode == FileMode::kInput) {
    // Room for the whole of a small file, at most the usual buffer; the
    // room of a file read before serves again when it is large enough.
    size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    const size_t most = in_buffer_ ? in_buffer_ : kInBuffer;
    want = want < most ? (want < 4096 ? 4096 : want) : most;
    if (spare_in_.capacity() >= want) f->in = std::move(spare_in_);
    f->in.resize(want);
  } else if (mode == FileMode::kAppend && st.st_size > 0) {
    try {
      PrepareAppend(*f, st.st_size);
    } catch (...) {
      os_.Close(fd);
      throw;
    }
  }
  TextFile h;
  h.slot = AddOpen(std::move(f));
  h.gen = table_[static_cast<size_t>(h.slot)]->gen;
  return h;
}

namespace {
constexpr size_t kScanChunk = 1 << 16;
}  // namespace

bool IsEndOfDataPadding(std::string_view from_end_of_data) {
  static constexpr char kPadding[] = {kEndOfData, '\r', '\n', ' ', '\t', '\0'};
  if (from_end_of_data.empty() || from_end_of_data.size() > kEndOfDataWindow ||
      from_end_of_data[0] != kEndOfData)
    return false;
  return from_end_of_data.find_first_not_of(std::string_view(kPadding, sizeof kPadding)) ==
         std::string_view::npos;
}

// Where appending writes: at the end; at an end-of-data byte that ends the
// file with padding (an editor's end of file: written over, and the file
// ends after what is written); or right before a stray end-of-data byte,
// whose bytes after it are then kept after what is written, since no
// reader would see lines written behind it.
Files::AppendPoint Files::ScanAppendPoint(int fd, off_t size, char* chunk) {
  auto read_at = [&](off_t at, size_t n) {
    long r = os_.PRead(fd, chunk, n, at);
    if (r < 0) Raise(r, Op::kRead);
    return static_cast<size_t>(r);
  };
  off_t eod = -1;
  for (off_t at = 0; at < size && eod < 0;) {
    CheckStopRequest();
    size_t n = read_at(at, static_cast<size_t>(std::min<off_t>(size - at, kScanChunk)));
    if (n == 0) break;
    if (const void* z = std::memchr(chunk, kEndOfData, n))
      eod = at + (static_cast<const char*>(z) - chunk);
    at += static_cast<off_t>(n);
  }
  AppendPoint point;
  point.size = point.write_at = size;
  if (eod >= 0) {
    point.write_at = eod;
    bool padding = false;
    if (size - eod <= static_cast<off_t>(kEndOfDataWindow)) {
      size_t n = read_at(eod, static_cast<size_t>(size - eod));
      padding = IsEndOfDataPadding(std::string_view(chunk, n));
    }
    point.keeps_rest = !padding;
  }
  return point;
}

Files::AppendPoint Files::FindAppendPoint(const std::string& path) {
  int fd = os_.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd == -ENOENT) return AppendPoint{};
  if (fd < 0) Raise(fd, Op::kOpen);
  FileStat st;
  int r = os_.Fstat(fd, &st);
  if (r < 0) {
    os_.Close(fd);
    Raise(r, Op::kOpen);
  }
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kScanChunk);
  try {
    AppendPoint point = ScanAppendPoint(fd, st.st_size, chunk.get());
    os_.Close(fd);
    return point;
  } catch (...) {
    os_.Close(fd);
    throw;
  }
}

void Files::PrepareAppend(Open& f, off_t size) {
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kScanChunk);
  auto read_at = [&](off_t at, size_t n) {
    long r = os_.PRead(f.fd, chunk.get(), n, at);
    if (r < 0) Raise(r, Op::kRead);
    return static_cast<size_t>(r);
  };
  const AppendPoint point = ScanAppendPoint(f.fd, size, chunk.get());
  const off_t write_at = point.write_at;
  if (write_at < size) {
    if (point.keeps_rest) {
      f.kept_at = write_at;
      f.kept_len = size - write_at;
    } else {
      f.drop_padding = true;
    }
  }
  // The last line end before the write position.
  off_t tail = 0;
  for (off_t to = write_at; to > 0;) {
    CheckStopRequest();
    size_t n = static_cast<size_t>(std::min<off_t>(to, kScanChunk));
    size_t got = read_at(to - static_cast<off_t>(n), n);
    size_t i = std::min(got, n);
    while (i > 0 && chunk[i - 1] != '\r' && chunk[i - 1] != '\n') --i;
    if (i > 0) {
      tail = to - static_cast<off_t>(n) + static_cast<off_t>(i);
      break;
    }
    to -= static_cast<off_t>(n);
  }
  f.tail_start = tail;
  f.open_at = f.wpos = f.committed = write_at;
  f.end_line_first = tail < write_at;
}

Files::Open& Files::Appending(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kAppend) throw RunError(kBadFileMode);
  return f;
}

std::string Files::UnfinishedTail(TextFile h, size_t limit, off_t* length) {
  Open& f = Appending(h);
  *length = f.end_line_first ? f.open_at - f.tail_start : 0;
  std::string bytes(static_cast<size_t>(std::min<off_t>(*length, static_cast<off_t>(limit))), 0);
  if (bytes.empty()) return bytes;
  long r = os_.PRead(f.fd, bytes.data(), bytes.size(), f.tail_start);
  if (r < 0) Raise(r, Op::kRead);
  bytes.resize(static_cast<size_t>(r));
  return bytes;
}

off_t Files::AppendStart(TextFile h) {
  Open& f = Appending(h);
  return f.wpos + static_cast<off_t>(f.out_len) + (f.end_line_first ? 2 : 0);
}

long long Files::CountLineEnds(const std::string& path, off_t from) {
  int fd = os_.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kScanChunk);
  long long ends = 0;
  bool after_cr = false;
  for (off_t at = from;;) {
    long n = os_.PRead(fd, chunk.get(), kScanChunk, at);
    if (n < 0) ends = -1;
    if (n <= 0) break;
    const char* end =
        static_cast<const char*>(std::memchr(chunk.get(), kEndOfData, static_cast<size_t>(n)));
    const char* stop = end != nullptr ? end : chunk.get() + n;
    for (const char* c = chunk.get(); c < stop; ++c) {
      if (after_cr && *c == '\n') ++ends;
      after_cr = *c == '\r';
    }
    if (end != nullptr) break;
    at += n;
  }
  os_.Close(fd);
  return ends;
}

void Files::CutUnfinishedTail(TextFile h) {
  Open& f = Appending(h);
  if (!f.end_line_first || f.out_len > 0 || f.wpos != f.open_at) return;
  if (f.kept_len > 0) {
    MoveBytes(f, f.kept_at, f.tail_start, f.kept_len);
    f.kept_at = f.tail_start;
  }
  int r = os_.Truncate(f.fd, f.tail_start + f.kept_len);
  if (r < 0) Raise(r, Op::kWrite);
  f.open_at = f.wpos = f.committed = f.tail_start;
  f.end_line_first = false;
  f.written = true;
}

off_t Files::KeptAfterEndOfData(TextFile h) { return Appending(h).kept_len; }

RecordFile Files::OpenRecordFile(const std::string& name, int record_length) {
  if (record_length < 1) throw RunError(kIllegalFunctionCall);
  Found named;
  Locate(name, false, named);
  CheckSharing(named, FileMode::kRecord);
  auto f = std::make_unique<Open>();
  f->path = named.path;
  f->mode = FileMode::kRecord;
  f->record_length = record_length;
  OpenDescriptor(*f, O_RDWR | O_CREAT, named);
  RecordFile h;
  h.slot = AddOpen(std::move(f));
  h.gen = table_[static_cast<size_t>(h.slot)]->gen;
  return h;
}

void Files::CloseWhere(const std::function<bool(const Open&)>& which) {
  // Every written file's bytes go to the system and start on their way to
  // disk before any is flushed, so that files closed together wait for the
  // disk once rather than once each (a file closed alone is simply flushed).
  size_t writing = 0;
  for (auto& slot : table_)
    if (slot && which(*slot) && (slot->written || slot->out_len > 0)) ++writing;
  for (auto& slot : table_) {
    if (!slot || !which(*slot)) continue;
    Open& f = *slot;
    try {
      if (f.out_len > 0) FlushOut(f, true);
      if (f.reserved) {
        // The file cut at the length it has: the room set aside beyond it
        // goes back (a failure costs only that room).
        FileStat st;
        if (os_.Fstat(f.fd, &st) == 0) os_.Truncate(f.fd, st.st_size);
      }
      if (f.written && (writing > 1 || f.held)) os_.StartWriteback(f.fd);
    } catch (const RunError& e) {
      f.close_error = e.number;
    }
  }
  // The first failure, in the order the files were opened.
  int first_error = 0;
  int first_place = CurrentReportPlace();
  for (auto& slot : table_) {
    if (!slot || !which(*slot)) continue;
    Open& f = *slot;
    int number = f.close_error;
    if (number == 0 && f.written && f.held) {
      held_.push_back({f.fd, first_place, held_tag_});
      slot.reset();
      continue;
    }
    if (f.in.capacity() > spare_in_.capacity()) spare_in_ = std::move(f.in);
    if (number == 0 && f.written)
      number = FlushAndClose(f.fd);
    else
      os_.Close(f.fd);
    if (first_error == 0) first_error = number;
    slot.reset();
  }
  if (OpenCount() == 0) {
    table_.clear();
    if (release_pending_) ReleaseFolderLock();
  }
  if (first_error != 0) throw RunError(first_error, first_place);
}

int Files::FlushAndClose(int fd) {
  int r = os_.Fsync(fd);
  int number = FlushFailed(r) ? MapErrno(-r, Op::kWrite) : 0;
  r = os_.Close(fd);
  if (number == 0 && r < 0) number = MapErrno(-r, Op::kWrite);
  return number;
}

void Files::FlushHeldFiles() {
  // One after another, but each file's writeback began at its close: the
  // disk is mostly waited for once.
  int first_error = 0, first_place = 0;
  for (const Held& h : held_) {
    const int number = FlushAndClose(h.fd);
    if (first_error == 0 && number != 0) {
      first_error = number;
      first_place = h.place;
      failed_held_tag_ = h.tag;
    }
  }
  held_.clear();
  if (first_error != 0) throw RunError(first_error, first_place);
}

void Files::DropHeldFiles() {
  for (const Held& h : held_) os_.Close(h.fd);
  held_.clear();
}

void Files::CloseAllFiles() {
  CloseWhere([](const Open&) { return true; });
}

void Files::CloseFiles(std::initializer_list<TextFile> files) {
  CloseWhere([&](const Open& f) {
    for (TextFile h : files)
      if (static_cast<size_t>(h.slot) < table_.size() &&
          table_[static_cast<size_t>(h.slot)].get() == &f && f.gen == h.gen)
        return true;
    return false;
  });
}

void Files::CloseAllQuietly() {
  try {
    CloseAllFiles();
  } catch (...) {
  }
}

size_t Files::OpenCount() const {
  size_t n = 0;
  for (auto& f : table_)
    if (f) ++n;
  return n;
}

void Files::DeleteFile(const std::string& name) {
  Found named;
  try {
    Locate(name, false, named);
  } catch (const RunError& e) {
    if (e.number == 76) throw RunError(kFileNotFound);
    throw;
  }
  if (named.looked != 0) Raise(named.looked, Op::kDelete);
  if (IsOpen(named)) throw RunError(kFileAlreadyOpen);
  if (S_ISDIR(named.st.st_mode)) throw RunError(kPathFileAccessError);
  int r = os_.Unlink(named.path);
  if (r != 0) Raise(r, Op::kDelete);
}

void Files::PrepareRename(const std::string& old_name, const std::string& new_name, Found* from,
                          Found* to) {
  Locate(old_name, false, *from);
  Locate(new_name, false, *to);
  if (from->looked != 0) Raise(from->looked, Op::kRename);
  if (IsOpen(*from) || IsOpen(*to)) throw RunError(kFileAlreadyOpen);
}

void Files::RenameFile(const std::string& old_name, const std::string& new_name) {
  Found from, to;
  PrepareRename(old_name, new_name, &from, &to);
  if (to.looked == 0) throw RunError(kFileAlreadyExists);
  int r = os_.Rename(from.path, to.path);
  if (r != 0) Raise(r, Op::kRename);
}

void Files::ReplaceFile(const std::string& from_name, const std::string& to_name,
                        bool sync_folder) {
  Found from, to;
  PrepareRename(from_name, to_name, &from, &to);
  int r = os_.Rename(from.path, to.path);
  if (r != 0) Raise(r, Op::kRename);
  if (sync_folder) SyncFolderOf(to.path);  // the new name itself made durable
}

}  // namespace qk
