/*
 * Text and record files behind handles, with failures turned into numbered RunErrors. A name is
 * resolved without regard to case, checked for sharing conflicts, opened through Os and kept in a
 * table; slot and generation number make up the handle, so one whose file was closed gets error
 * 52. Reading goes through a buffer per file that Peek refills. Written text collects in a second
 * buffer, which reaches the file when it is full or when CloseAllFiles runs, while records go
 * straight to their offset.
 */
#include "console/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cerrno>
#include <cstring>

#include "console/numbers.h"
#include "console/run_error.h"

namespace qk {

// One open file. Destroying it does not close fd, so code that gives one up before it is in the
// table must close the descriptor itself.
struct Files::Open {
  std::string path;
  FileMode mode;
  int fd = -1;
  // Device and inode identify the file itself, so that two names or links for it count as the same
  // file.
  dev_t dev = 0;
  ino_t ino = 0;
  // Given by AddOpen; a handle that carries another number is stale.
  uint32_t gen = 0;
  int record_length = 0;
  // Input: a buffer with the look-ahead; the end-of-data state stays set.
  std::vector<uint8_t> in;
  // The bytes from pos up to len are read but not yet delivered; len stops short of an end-of-data
  // byte.
  size_t pos = 0;
  size_t len = 0;
  bool at_end = false;
  // Output and append: bytes not yet written, in a buffer of fixed room.
  std::unique_ptr<char[]> out;
  size_t out_len = 0;
  // Decides whether closing syncs the file and whether a failing close counts as an error.
  bool written = false;
};

namespace {

constexpr size_t kInBuffer = 1 << 18;
constexpr size_t kOutBuffer = 1 << 18;

enum class Op { kOpen, kRead, kWrite, kDelete, kRename };

// The same errno can give different numbers by operation: ENOTDIR is 53 when deleting and 76
// otherwise, EIO is 61 when writing and 75 otherwise.
int MapErrno(int err, Op op) {
  switch (err) {
    case ENOENT:
      return 53;
    case ENOTDIR:
    case ELOOP:
      return op == Op::kDelete ? 53 : 76;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;
    case EIO:
      return op == Op::kWrite ? 61 : 75;
    case EMFILE:
    case ENFILE:
      return 67;
    case EXDEV:
      return 74;
    case EEXIST:
    case ENOTEMPTY:
      return 58;
    case EAGAIN:
    case ETXTBSY:
    case EBUSY:
      return op == Op::kDelete ? 75 : 70;
    case ENAMETOOLONG:
      return 64;
    case EBADF:
      return 52;
    default:  // EACCES, EPERM, EROFS, EISDIR and the rest
      return 75;
  }
}

// Os calls return a failure as a negative errno, so the sign is turned before the mapping.
[[noreturn]] void Raise(long neg_errno, Op op) {
  throw RunError(MapErrno(static_cast<int>(-neg_errno), op));
}

// Folds the ASCII letters only; other bytes, such as those of accented letters in UTF-8, must
// match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

Files::Files(Os& os) : os_(os) {}

Files::~Files() { CloseAllQuietly(); }

// Gives the path to use on this host. Backslashes become slashes, and a part not found as written
// is replaced by the first directory entry that differs only in case: with a directory Data, the
// name DATA\new.txt gives Data/new.txt. A last part found in no spelling is kept as typed, so that
// a new file can be created under it; a missing directory throws 76.
std::string Files::ResolveName(const std::string& name, bool wildcards_allowed) {
  CheckStopRequest();
  if (name.empty()) throw RunError(52);
  bool drive = false;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32 || std::strchr("\"+,;<=>[]|", c) != nullptr) throw RunError(64);
    // A colon is accepted only after one leading letter, and its error waits until the loop is
    // over, so a bad character further on wins: C:a|b throws 64, C:ab throws 68.
    if (c == ':') {
      unsigned char d = static_cast<unsigned char>(name[0]);
      if (i == 1 && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))) {
        drive = true;
      } else {
        throw RunError(64);
      }
    }
    if ((c == '*' || c == '?') && !wildcards_allowed) throw RunError(64);
  }
  if (drive) throw RunError(68);  // no drive letters on this host

  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  std::vector<std::string> parts;
  size_t start = 0;
  bool absolute = !n.empty() && n[0] == '/';
  // With <= a trailing slash still yields a last, empty part, so a/ comes out as a/ again.
  while (start <= n.size()) {
    size_t slash = n.find('/', start);
    if (slash == std::string::npos) slash = n.size();
    parts.push_back(n.substr(start, slash - start));
    start = slash + 1;
  }
  std::string dir = absolute ? "/" : "";
  // The empty part before a leading slash is already in dir.
  size_t first = absolute ? 1 : 0;
  std::vector<std::string> listing;
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    std::string chosen = part;
    if (!part.empty() && part != "." && part != "..") {
      std::string here = dir.empty() ? "." : dir;
      struct stat st;
      std::string exact = dir + part;
      int r = os_.Stat(exact, &st);
      // The directory is searched only when the exact spelling is not found, so of two names that
      // differ in case the one typed wins.
      if (r != 0) {
        int lr = os_.ListDir(here, &listing);
        if (lr != 0) {
          if (lr == -ENOENT || lr == -ENOTDIR) throw RunError(76);
          Raise(lr, Op::kOpen);
        }
        for (const std::string& e : listing) {
          if (SameIgnoringCase(e, part)) {
            chosen = e;
            break;
          }
        }
        if (!last && chosen == part) throw RunError(76);
      }
      if (!last) {
        struct stat ds;
        if (os_.Stat(dir + chosen, &ds) != 0 || !S_ISDIR(ds.st_mode)) throw RunError(76);
      }
    }
    dir += chosen;
    if (!last) dir += "/";
  }
  return dir;
}

// Finds the file behind a handle. The generation is compared because a slot may be used again:
// without it an old handle would reach whatever file took its place. Each lookup also checks for a
// stop request.
Files::Open& Files::Get(int slot, uint32_t gen) {
  CheckStopRequest();
  if (slot < 0 || static_cast<size_t>(slot) >= table_.size() || !table_[static_cast<size_t>(slot)] ||
      table_[static_cast<size_t>(slot)]->gen != gen)
    throw RunError(52);
  return *table_[static_cast<size_t>(slot)];
}

// Takes ownership of the file and puts it in the first free slot, or a new one at the end. The
// slot numbers of other open files do not change, so their handles stay good.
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

// Throws 55 when the file is already open here and either the old or the new use is output or
// append; two inputs may share it. It has to run before the file is opened, since opening for
// output empties it at once.
void Files::CheckSharing(const std::string& path, FileMode mode) {
  struct stat st;
  if (os_.Stat(path, &st) != 0) return;  // not there: nothing can hold it
  bool writing = mode == FileMode::kOutput || mode == FileMode::kAppend;
  for (auto& f : table_) {
    if (!f || f->dev != st.st_dev || f->ino != st.st_ino) continue;
    bool other_writing = f->mode == FileMode::kOutput || f->mode == FileMode::kAppend;
    if (writing || other_writing) throw RunError(55);
  }
}

bool Files::IsOpen(const std::string& path) {
  struct stat st;
  if (os_.Stat(path, &st) != 0) return false;
  for (auto& f : table_)
    if (f && f->dev == st.st_dev && f->ino == st.st_ino) return true;
  return false;
}

// Opens f.path and fills in fd, dev and ino. They are set only on success, and a descriptor that
// fails a later check is closed here, so a caller that gets the exception has nothing to close.
struct stat Files::OpenDescriptor(Open& f, int flags) {
  int fd = os_.Open(f.path, flags, 0666);
  if (fd < 0) Raise(fd, Op::kOpen);
  struct stat st;
  int r = os_.Fstat(fd, &st);
  // Opening a directory just for reading succeeds, so it has to be refused here.
  if (r == 0 && S_ISDIR(st.st_mode)) r = -EISDIR;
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
  std::string path = ResolveName(name);
  CheckSharing(path, mode);
  auto f = std::make_unique<Open>();
  f->path = path;
  f->mode = mode;
  // Append needs reading too, for the tail looked at below, and goes without O_APPEND, which would
  // force each write to the old end of the file.
  int flags = mode == FileMode::kInput    ? O_RDONLY
              : mode == FileMode::kOutput ? O_WRONLY | O_CREAT | O_TRUNC
                                          : O_RDWR | O_CREAT;
  struct stat st = OpenDescriptor(*f, flags);
  int fd = f->fd;
  if (mode == FileMode::kInput) {
    // Room for the whole of a small file, at most the usual buffer.
    size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    // A file of 10 bytes gets 4096, one of 100000 gets 100001, and a larger one at most 262144,
    // refilled as it is read.
    f->in.resize(want < kInBuffer ? (want < 4096 ? 4096 : want) : kInBuffer);
  } else if (mode == FileMode::kAppend && st.st_size > 0) {
    // Writing starts at the first end-of-data byte of the last 128 bytes.
    off_t size = st.st_size;
    off_t from = size > 128 ? size - 128 : 0;
    uint8_t tail[128];
    long n = os_.PRead(fd, tail, static_cast<size_t>(size - from), from);
    if (n < 0) {
      os_.Close(fd);
      Raise(n, Op::kRead);
    }
    off_t at = size;
    for (long i = 0; i < n; ++i) {
      if (tail[i] == 0x1A) {
        // In a file of 1000 bytes from is 872, so a mark at tail[100] makes writing start at 972,
        // over the mark itself. Without a mark it starts at the end.
        at = from + i;
        break;
      }
    }
    off_t s = os_.Seek(fd, at, SEEK_SET);
    if (s < 0) {
      os_.Close(fd);
      Raise(s, Op::kOpen);
    }
  }
  TextFile h;
  h.slot = AddOpen(std::move(f));
  // f was moved into the table, so the generation is read from there.
  h.gen = table_[static_cast<size_t>(h.slot)]->gen;
  return h;
}

// Records are written by offset and need no buffer, only their length. A length below 1 throws
// before the file can be created.
RecordFile Files::OpenRecordFile(const std::string& name, int record_length) {
  if (record_length < 1) throw RunError(5);
  std::string path = ResolveName(name);
  CheckSharing(path, FileMode::kRecord);
  auto f = std::make_unique<Open>();
  f->path = path;
  f->mode = FileMode::kRecord;
  f->record_length = record_length;
  OpenDescriptor(*f, O_RDWR | O_CREAT);
  RecordFile h;
  h.slot = AddOpen(std::move(f));
  h.gen = table_[static_cast<size_t>(h.slot)]->gen;
  return h;
}

// Replaces the buffer's content with the next read, so it may be called only when everything in it
// has been delivered. The end of the file and an end-of-data byte both set at_end, after which
// nothing more is read.
void Files::Refill(Open& f) {
  f.pos = 0;
  f.len = 0;
  if (f.at_end) return;
  long n = os_.Read(f.fd, f.in.data(), f.in.size());
  if (n < 0) Raise(n, Op::kRead);
  if (n == 0) {
    f.at_end = true;
    return;
  }
  const void* eod = std::memchr(f.in.data(), 0x1A, static_cast<size_t>(n));
  if (eod) {
    f.len = static_cast<size_t>(static_cast<const uint8_t*>(eod) - f.in.data());
    f.at_end = true;  // nothing after the end-of-data byte is ever delivered
  } else {
    f.len = static_cast<size_t>(n);
  }
}

// The next byte without consuming it, or -1 at the end of the data. When it returns a byte, pos
// points at it, so ++f.pos consumes it. It may refill the buffer, so pointers into f.in from
// before the call must not be used after it.
inline int Files::Peek(Open& f) {
  if (f.pos < f.len) return f.in[f.pos];
  if (f.at_end) return -1;
  Refill(f);
  return f.pos < f.len ? f.in[f.pos] : -1;
}

inline int Files::Take(Open& f) {
  int c = Peek(f);
  if (c >= 0) ++f.pos;
  return c;
}

// Returns the line without its end, over as many refills as it takes. The last line may lack a
// line end, but with no byte left at all the call throws 62; EndOfFile tells this beforehand.
std::string Files::ReadTextLine(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(54);
  if (Peek(f) < 0) throw RunError(62);
  std::string line;
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) break;
    // Copy the run of ordinary bytes in one go.
    // The run up to the first CR, LF or NUL, found with three fast scans.
    const uint8_t* b = f.in.data() + f.pos;
    size_t m = f.len - f.pos;
    // Each scan covers only the m bytes left by the one before, so the nearest stop remains: with
    // CR at 20 and LF at 21, the scan for LF sees 20 bytes and finds nothing.
    if (const void* cr = std::memchr(b, '\r', m)) m = static_cast<size_t>(static_cast<const uint8_t*>(cr) - b);
    if (const void* lf = std::memchr(b, '\n', m)) m = static_cast<size_t>(static_cast<const uint8_t*>(lf) - b);
    if (const void* nul = std::memchr(b, 0, m)) m = static_cast<size_t>(static_cast<const uint8_t*>(nul) - b);
    size_t i = f.pos + m;
    line.append(reinterpret_cast<const char*>(b), m);
    f.pos = i;
    if (i >= f.len) continue;
    uint8_t c = f.in[f.pos++];
    if (c == 0) continue;  // NUL bytes are dropped
    // If the CR was the last byte of the buffer, Peek refills and the LF is the first byte of the
    // new one; c is a copy and survives that.
    if (c == '\r' && Peek(f) == '\n') ++f.pos;
    break;  // CR, CR LF or a bare LF ends the line
  }
  return line;
}

std::string Files::ReadField(TextFile h) {
  std::string v;
  ReadField(h, v);
  return v;
}

namespace {
// Appends bytes, leaving out NUL bytes.
void AppendWithoutNul(std::string& v, const uint8_t* b, size_t n) {
  const void* nul = std::memchr(b, 0, n);
  if (!nul) {
    v.append(reinterpret_cast<const char*>(b), n);
    return;
  }
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) v.push_back(static_cast<char>(b[i]));
}

// A set of bytes, for the scans that stop at any of them.
struct ByteSet {
  bool has[256] = {};
  ByteSet(std::initializer_list<char> bytes) {
    for (char c : bytes) has[static_cast<uint8_t>(c)] = true;
  }
};
// What ends a run of an unquoted field, and of a field of a plain record.
const ByteSet kUnquotedStops = {',', '\r', '\n', '\0'};
const ByteSet kPlainStops = {'"', ',', '\r', '\n', '\0'};
}  // namespace

// Reads one field into v. After leading blanks, a quote decides the form: a quoted field keeps
// commas and line ends up to the closing quote, an unquoted one ends at a comma or CR. Error 62
// comes only when no byte is left after the blanks; a comma straight away gives an empty field.
void Files::ReadField(TextFile h, std::string& v) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(54);
  v.clear();
  while (Peek(f) == ' ') ++f.pos;
  int c = Peek(f);
  if (c < 0) throw RunError(62);
  if (c == '"') {
    ++f.pos;
    for (;;) {
      // A field without its closing quote runs to the end of the data, with no error.
      if (f.pos >= f.len && Peek(f) < 0) break;
      const uint8_t* b = f.in.data() + f.pos;
      size_t n = f.len - f.pos;
      const void* q = std::memchr(b, '"', n);
      size_t m = q ? static_cast<size_t>(static_cast<const uint8_t*>(q) - b) : n;
      AppendWithoutNul(v, b, m);
      f.pos += m;
      if (q) {
        ++f.pos;
        break;
      }
    }
    while (Peek(f) == ' ') ++f.pos;
    // One delimiter is taken along, so that the next read starts at the next field. Any other byte
    // stays for that read: "a"b, gives a and then b.
    c = Peek(f);
    if (c == ',') {
      ++f.pos;
    } else if (c == '\r') {
      ++f.pos;
      if (Peek(f) == '\n') ++f.pos;
    }
    return;
  }
  for (;;) {
    if (f.pos >= f.len && Peek(f) < 0) break;
    size_t i = f.pos;
    while (i < f.len && !kUnquotedStops.has[f.in[i]]) ++i;
    v.append(reinterpret_cast<const char*>(f.in.data() + f.pos), i - f.pos);
    f.pos = i;
    if (i >= f.len) continue;
    c = f.in[f.pos++];
    if (c == ',') break;
    if (c == '\r') {
      if (Peek(f) == '\n') ++f.pos;
      break;
    }
    if (c == '\n' && Peek(f) == '\r') ++f.pos;  // a CR right after a dropped LF goes too
    // LF and NUL bytes are dropped
  }
  // Only tabs go from the front and only blanks from the end. Blanks before the field were skipped
  // above, but blanks after a leading tab stay.
  size_t lead = 0;
  while (lead < v.size() && v[lead] == '\t') ++lead;
  size_t end = v.size();
  while (end > lead && v[end - 1] == ' ') --end;
  if (lead > 0 || end < v.size()) v = v.substr(lead, end - lead);
}

namespace {
// The first byte of the set in [p, end), or end: a quote, comma, CR, LF or
// NUL for plain fields, a quote or NUL inside quotes. Sixteen bytes at a time
// where the processor allows it; the lines are long and these bytes few.
template <bool kQuotedOnly>
const uint8_t* NextStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), comma = _mm_set1_epi8(','),
                cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
  // Whole blocks only, so that no byte past end is read; the loop below takes the rest.
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, nul));
    if (!kQuotedOnly)
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, comma),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    // One bit for each byte that matched, the first byte lowest: stops at bytes 3 and 7 give 0x88,
    // and counting its trailing zeros gives 3.
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && (kQuotedOnly ? (*p != '"' && *p != 0) : !kPlainStops.has[*p])) ++p;
  return p;
}
}  // namespace

// A quick way for a three-field record that lies whole in the buffer and needs no byte dropped or
// trimmed. On true the fields are views into the buffer, valid only until it is refilled. On false
// nothing is consumed, so ReadField can read the same record, but some fields may already be set
// and mean nothing.
bool Files::ReadPlainRecord(TextFile h, std::string_view fields[3]) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput || Peek(f) < 0) return false;
  const uint8_t* b = f.in.data();
  const uint8_t* p = b + f.pos;
  const uint8_t* end = b + f.len;
  auto run = [&](const uint8_t* from) { return NextStop<false>(from, end); };
  auto quoted = [&](const uint8_t* from) { return NextStop<true>(from, end); };
  auto view = [](const uint8_t* from, const uint8_t* to) {
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  };
  // Field 1: quoted (commas, CR and LF inside are part of it), closed by a
  // quote and a comma.
  if (*p != '"') return false;
  const uint8_t* q = quoted(p + 1);
  // Too near the end, the record may go on in the next buffer. The scan also stops at a NUL, which
  // ReadField drops and a view cannot leave out.
  if (q + 1 >= end || *q != '"' || q[1] != ',') return false;
  fields[0] = view(p + 1, q);
  p = q + 2;
  // Field 2: quoted, or plain with nothing that reading would drop or trim.
  if (p < end && *p == '"') {
    q = quoted(p + 1);
    if (q + 1 >= end || *q != '"' || q[1] != ',') return false;
    fields[1] = view(p + 1, q);
    p = q + 2;
  } else {
    q = run(p);
    if (q >= end || *q != ',') return false;
    // ReadField would trim these, so the view would differ from its result. q > p keeps q[-1]
    // inside the field when it is empty.
    if (q > p && (*p == ' ' || *p == '\t' || q[-1] == ' ')) return false;
    fields[1] = view(p, q);
    p = q + 1;
  }
  // Field 3: plain to CR LF; reading skips its leading blanks.
  while (p < end && *p == ' ') ++p;
  q = run(p);
  if (q + 1 >= end || *q != '\r' || q[1] != '\n') return false;
  if (q == p || *p == '"' || *p == '\t' || q[-1] == ' ') return false;
  fields[2] = view(p, q);
  // Only now is the record consumed, its CR LF included.
  f.pos = static_cast<size_t>(q + 2 - b);
  return true;
}

// Collects text up to a blank, comma or CR and rounds its number to 16 bits. After a blank,
// further blanks and one comma or line end are taken too, so both "12 , 7" and "12 7" read as 12
// and then 7.
int16_t Files::ReadIntegerField(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(54);
  while (Peek(f) == ' ') ++f.pos;
  if (Peek(f) < 0) throw RunError(62);
  std::string v;
  bool by_space = false;
  for (;;) {
    int c = Peek(f);
    if (c < 0) break;
    if (c == ' ') {
      by_space = true;
      break;
    }
    ++f.pos;
    if (c == ',') break;
    if (c == '\r') {
      if (Peek(f) == '\n') ++f.pos;
      break;
    }
    if (c == 0) continue;
    v.push_back(static_cast<char>(c));
  }
  if (by_space) {
    while (Peek(f) == ' ') ++f.pos;
    int c = Peek(f);
    if (c == ',') {
      ++f.pos;
    } else if (c == '\r') {
      ++f.pos;
      if (Peek(f) == '\n') ++f.pos;
    }
  }
  return RoundToInt16(TextToNumber(v));
}

// True for a file not open for input. For input it may have to read ahead, and an end-of-data byte
// counts as the end.
bool Files::EndOfFile(TextFile h) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) return true;
  return Peek(f) < 0;
}

// Empties the buffer into the file, going on after short writes. A write of 0 bytes counts as a
// failure, since repeating it might never end.
void Files::FlushOut(Open& f) {
  size_t done = 0;
  while (done < f.out_len) {
    long n = os_.Write(f.fd, f.out.get() + done, f.out_len - done);
    if (n <= 0) {
      // What could not be written is given up: the failure is reported once,
      // and closing the files at the end does not fail on it again.
      f.out_len = 0;
      if (n < 0) Raise(n, Op::kWrite);
      throw RunError(61);
    }
    done += static_cast<size_t>(n);
  }
  f.out_len = 0;
}

// Makes the buffer at the first write and flushes only when it is full and more is to come. With
// an empty buffer, 300000 bytes fill it with 262144, flush it and leave 37856 waiting.
void Files::Append(Open& f, std::string_view bytes) {
  if (!f.out) f.out = std::make_unique<char[]>(kOutBuffer);
  while (!bytes.empty()) {
    if (f.out_len == kOutBuffer) FlushOut(f);
    size_t n = std::min(bytes.size(), kOutBuffer - f.out_len);
    std::memcpy(f.out.get() + f.out_len, bytes.data(), n);
    f.out_len += n;
    bytes.remove_prefix(n);
  }
}

// The check that the text writers share. The file is marked as written before any byte is stored,
// so closing syncs it even after a failed write.
Files::Open& Files::Writable(TextFile h) {
  Open& f = GetText(h);
  if (f.mode == FileMode::kInput || f.mode == FileMode::kRecord) throw RunError(54);
  f.written = true;
  return f;
}

void Files::WriteText(TextFile h, const std::string& text) { Append(Writable(h), text); }

void Files::WriteLine(TextFile h, const std::string& text) {
  Open& f = Writable(h);
  Append(f, text);
  Append(f, "\r\n");
}

void Files::WriteLine(TextFile h, std::initializer_list<std::string_view> pieces) {
  Open& f = Writable(h);
  // Starts at 2 for the CR LF.
  size_t total = 2;
  for (std::string_view piece : pieces) total += piece.size();
  // Before the first write there is no buffer, so that line goes through Append, which makes it.
  if (f.out && f.out_len + total <= kOutBuffer) {
    // The common case: the whole line fits in the room left.
    char* d = f.out.get() + f.out_len;
    for (std::string_view piece : pieces) {
      if (piece.size() <= 8) {  // the separators and short fields: no call
        for (char c : piece) *d++ = c;
      } else {
        std::memcpy(d, piece.data(), piece.size());
        d += piece.size();
      }
    }
    d[0] = '\r';
    d[1] = '\n';
    f.out_len += total;
    return;
  }
  for (std::string_view piece : pieces) Append(f, piece);
  Append(f, "\r\n");
}

// The blank after the number is an end that ReadIntegerField accepts.
void Files::WriteNumber(TextFile h, int value) { WriteText(h, NumberToText(value) + " "); }

// Writes record n, counted from 1, cut or filled with blanks to the exact record length: with
// length 32, record 3 starts at byte 64. Nothing is buffered, so a failure shows here and not at
// closing.
void Files::PutRecord(RecordFile h, int n, const std::string& text) {
  Open& f = Get(h.slot, h.gen);
  if (f.mode != FileMode::kRecord) throw RunError(54);
  if (n < 1) throw RunError(63);
  size_t l = static_cast<size_t>(f.record_length);
  std::string rec = text.substr(0, l);
  rec.resize(l, ' ');
  // Both factors are widened first, so that the product is not computed in int.
  off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(l);
  size_t done = 0;
  while (done < l) {
    long w = os_.PWrite(f.fd, rec.data() + done, l - done, at + static_cast<off_t>(done));
    if (w < 0) Raise(w, Op::kWrite);
    if (w == 0) throw RunError(61);
    done += static_cast<size_t>(w);
  }
  f.written = true;
}

// Flushes, syncs and closes every file, and throws the first error only when all are closed, so
// that one failure does not leave the others open or unwritten. Afterwards the table is empty and
// old handles get error 52.
void Files::CloseAllFiles() {
  int first_error = 0;
  int first_place = CurrentReportPlace();
  for (auto& slot : table_) {
    if (!slot) continue;
    Open& f = *slot;
    try {
      if (f.out_len > 0) FlushOut(f);
      if (f.written) {
        int r = os_.Fsync(f.fd);
        // EINVAL and EROFS say that the target cannot be synced, as with a pipe, not that a write
        // was lost.
        if (r < 0 && r != -EINVAL && r != -EROFS) Raise(r, Op::kWrite);
      }
    } catch (const RunError& e) {
      if (first_error == 0) first_error = e.number;
    }
    int r = os_.Close(f.fd);
    if (r < 0 && first_error == 0 && f.written) first_error = MapErrno(-r, Op::kWrite);
    slot.reset();
  }
  table_.clear();
  if (first_error != 0) throw RunError(first_error, first_place);
}

// For the destructor, which must not let an exception out. Errors are lost here, so whoever needs
// to know of them calls CloseAllFiles first.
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
  std::string path;
  try {
    path = ResolveName(name);
  } catch (const RunError& e) {
    // For deleting, a missing directory means the same as a missing file.
    if (e.number == 76) throw RunError(53);
    throw;
  }
  struct stat st;
  int r = os_.Stat(path, &st);
  if (r != 0) Raise(r, Op::kDelete);
  // Unlink would succeed on an open file, so this has to be tested first.
  if (IsOpen(path)) throw RunError(55);
  if (S_ISDIR(st.st_mode)) throw RunError(75);
  r = os_.Unlink(path);
  if (r != 0) Raise(r, Op::kDelete);
}

// The checks both renames share: the old name must exist, and neither file may be open here, or 55
// is thrown.
void Files::PrepareRename(const std::string& old_name, const std::string& new_name,
                          std::string* from, std::string* to) {
  *from = ResolveName(old_name);
  *to = ResolveName(new_name);
  struct stat st;
  int r = os_.Stat(*from, &st);
  if (r != 0) Raise(r, Op::kRename);
  if (IsOpen(*from) || IsOpen(*to)) throw RunError(55);
}

void Files::RenameFile(const std::string& old_name, const std::string& new_name) {
  std::string from, to;
  PrepareRename(old_name, new_name, &from, &to);
  struct stat st;
  // A rename would silently replace an existing file, so the new name is tested first; ReplaceFile
  // has no such test.
  if (os_.Stat(to, &st) == 0) throw RunError(58);
  int r = os_.Rename(from, to);
  if (r != 0) Raise(r, Op::kRename);
}

// Puts one file in the place of another in a single step, so the name leads to either the old
// content or the new, never to a part. Both must be closed first, and closing is also what syncs
// the new content.
void Files::ReplaceFile(const std::string& from_name, const std::string& to_name) {
  std::string from, to;
  PrepareRename(from_name, to_name, &from, &to);
  int r = os_.Rename(from, to);
  if (r != 0) Raise(r, Op::kRename);
  // Make the new name itself durable.
  std::string dir = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/') + 1);
  // The name is stored in the directory, so that is what gets synced: for data/new.txt it is
  // data/. If it cannot be opened, the step is left out without an error.
  int fd = os_.Open(dir, O_RDONLY | O_DIRECTORY, 0);
  if (fd >= 0) {
    r = os_.Fsync(fd);
    os_.Close(fd);
    if (r < 0 && r != -EINVAL && r != -EROFS) Raise(r, Op::kWrite);
  }
}

}  // namespace qk
