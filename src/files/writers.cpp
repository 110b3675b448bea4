// The writers: buffered text output in whole lines, numbers, fixed records.
//
// The system gets whole lines only: the buffer goes out up to its last line
// end, and a line longer than the buffer goes out in pieces as it comes. A
// write that fails cuts the file back to its length after the last whole
// line that reached it, so a full disk or a kill never leaves part of a
// line for the next writer to glue onto.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"

namespace qk {

namespace {
constexpr size_t kMoveChunk = 1 << 16;
}  // namespace

void Files::WriteAt(Open& f, const char* p, size_t n, off_t at, size_t* done) {
  *done = 0;
  while (*done < n) {
    long w = os_.PWrite(f.fd, p + *done, n - *done, at + static_cast<off_t>(*done));
    if (w < 0) Raise(w, Op::kWrite);
    if (w == 0) throw RunError(kDiskFull);
    *done += static_cast<size_t>(w);
  }
}

void Files::MoveBytes(Open& f, off_t from, off_t to, off_t len) {
  if (from == to || len == 0) return;
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kMoveChunk);
  const bool right = to > from;
  off_t moved = 0;
  while (moved < len) {
    size_t n = static_cast<size_t>(std::min<off_t>(len - moved, kMoveChunk));
    // To the right the last bytes go first, to the left the first, so that
    // nothing is overwritten before it has been copied.
    off_t at = right ? len - moved - static_cast<off_t>(n) : moved;
    long r = os_.PRead(f.fd, chunk.get(), n, from + at);
    if (r < 0) Raise(r, Op::kRead);
    if (static_cast<size_t>(r) != n) throw RunError(kDiskFull);
    size_t done = 0;
    try {
      WriteAt(f, chunk.get(), n, to + at, &done);
    } catch (const RunError&) {
      if (right && moved == 0) {
        // The first piece is the one that makes the file longer: put back
        // what it overwrote, and the file is as it was.
        size_t back = 0;
        try {
          WriteAt(f, chunk.get(), n, from + at, &back);
        } catch (const RunError&) {
        }
        os_.Truncate(f.fd, from + len);
      }
      throw;
    }
    moved += static_cast<off_t>(n);
  }
}

void Files::CutBack(Open& f) {
  f.out_len = 0;
  f.out_line_end = 0;
  f.line_ends.clear();
  f.wpos = f.committed;
  try {
    if (f.kept_len > 0) {
      MoveBytes(f, f.kept_at, f.committed, f.kept_len);
      f.kept_at = f.committed;
    }
  } catch (const RunError&) {
  }
  os_.Truncate(f.fd, f.committed + f.kept_len);
  if (f.committed == f.open_at && f.tail_start < f.open_at) f.end_line_first = true;
}

void Files::FlushOut(Open& f, bool all) {
  size_t n = all ? f.out_len : f.out_line_end;
  if (n == 0) {
    if (all || f.out_len < kOutBuffer) return;
    n = f.out_len;  // one line longer than the buffer: it goes out as it comes
  }
  try {
    CheckStopRequest();
    if (f.kept_len > 0) {
      // What followed a stray end-of-data byte moves along behind the lines.
      MoveBytes(f, f.kept_at, f.wpos + static_cast<off_t>(n), f.kept_len);
      f.kept_at = f.wpos + static_cast<off_t>(n);
    }
    size_t done = 0;
    try {
      WriteAt(f, f.out.get(), n, f.wpos, &done);
    } catch (const RunError&) {
      // Whole lines that did reach the file stay.
      for (size_t e : f.line_ends)
        if (e <= done) f.committed = f.wpos + static_cast<off_t>(e);
      throw;
    }
  } catch (const RunError&) {
    CutBack(f);
    throw;
  }
  f.wpos += static_cast<off_t>(n);
  NoteWritten(os_, f, n);
  if (f.out_line_end > 0 && n >= f.out_line_end)
    f.committed = f.wpos - static_cast<off_t>(n - f.out_line_end);
  std::memmove(f.out.get(), f.out.get() + n, f.out_len - n);
  f.out_len -= n;
  f.out_line_end = n >= f.out_line_end ? 0 : f.out_line_end - n;
  f.line_ends.clear();
}

void Files::Append(Open& f, std::string_view bytes) {
  if (!f.out) f.out = std::make_unique_for_overwrite<char[]>(kOutBuffer);
  while (!bytes.empty()) {
    if (f.out_len == kOutBuffer) FlushOut(f, false);
    size_t n = std::min(bytes.size(), kOutBuffer - f.out_len);
    std::memcpy(f.out.get() + f.out_len, bytes.data(), n);
    f.out_len += n;
    bytes.remove_prefix(n);
  }
}

inline void Files::EndLine(Open& f) {
  f.out_line_end = f.out_len;
  if (f.mode == FileMode::kAppend) f.line_ends.push_back(f.out_len);
}

Files::Open& Files::Writable(TextFile h) {
  Open& f = GetText(h);
  if (f.mode == FileMode::kInput || f.mode == FileMode::kRecord) throw RunError(kBadFileMode);
  f.written = true;
  if (f.drop_padding) {
    // What is written takes the place of an editor's end-of-file padding.
    f.drop_padding = false;
    int r = os_.Truncate(f.fd, f.wpos);
    if (r < 0) Raise(r, Op::kWrite);
  }
  if (f.end_line_first) {
    // The file's data ended inside a line: end it, so nothing is glued on.
    f.end_line_first = false;
    Append(f, "\r\n");
    EndLine(f);
  }
  return f;
}

void Files::WriteText(TextFile h, const std::string& text) { Append(Writable(h), text); }

void Files::WriteLine(TextFile h, const std::string& text) {
  Open& f = Writable(h);
  Append(f, text);
  Append(f, "\r\n");
  EndLine(f);
}

void Files::WriteLine(TextFile h, std::initializer_list<std::string_view> pieces) {
  Open& f = Writable(h);
  size_t total = 2;
  for (std::string_view piece : pieces) total += piece.size();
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
    EndLine(f);
    return;
  }
  for (std::string_view piece : pieces) Append(f, piece);
  Append(f, "\r\n");
  EndLine(f);
}

void Files::WriteRun(TextFile h, std::string_view bytes) {
  Open& f = Writable(h);
  if (bytes.size() < kOutBuffer / 4 || f.mode == FileMode::kAppend || f.kept_len > 0) {
    Append(f, bytes);
    EndLine(f);  // a run is whole lines
    return;
  }
  // A long run goes out straight from where it stands, after what waits.
  FlushOut(f, true);
  size_t done = 0;
  try {
    WriteAt(f, bytes.data(), bytes.size(), f.wpos, &done);
  } catch (const RunError&) {
    CutBack(f);  // to the last whole line before the run
    throw;
  }
  f.wpos += static_cast<off_t>(bytes.size());
  f.committed = f.wpos;
  NoteWritten(os_, f, bytes.size());
}

void Files::ReserveRoom(TextFile h, off_t bytes) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kOutput) throw RunError(kBadFileMode);
  os_.Reserve(f.fd, bytes);
  f.reserved = true;
}

void Files::WriteNumber(TextFile h, int value) { WriteText(h, NumberToText(value) + " "); }

off_t Files::CopyAfterEndOfData(TextFile in, TextFile out) {
  off_t from = EndOfDataByte(in);
  return from < 0 ? 0 : CopyRawFrom(in, from, out);
}

off_t Files::CopyRawFrom(TextFile in_h, off_t from, TextFile out_h) {
  Open& in = GetText(in_h);
  Open& out = Writable(out_h);
  FileStat st;
  int r = os_.Fstat(in.fd, &st);
  if (r != 0) Raise(r, Op::kRead);
  // An unfinished line goes: the raw bytes take its place.
  if (out.wpos > out.committed) {
    r = os_.Truncate(out.fd, out.committed);
    if (r < 0) Raise(r, Op::kWrite);
    out.wpos = out.committed;
    out.out_len = out.out_line_end = 0;
  } else {
    out.out_len = out.out_line_end;
  }
  FlushOut(out, true);
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kMoveChunk);
  off_t copied = 0;
  while (from + copied < st.st_size) {
    CheckStopRequest();
    size_t n = static_cast<size_t>(std::min<off_t>(st.st_size - from - copied, kMoveChunk));
    long got = os_.PRead(in.fd, chunk.get(), n, from + copied);
    if (got < 0) Raise(got, Op::kRead);
    if (got == 0) break;
    size_t done = 0;
    try {
      WriteAt(out, chunk.get(), static_cast<size_t>(got), out.wpos, &done);
    } catch (const RunError&) {
      CutBack(out);
      throw;
    }
    out.wpos += got;
    copied += got;
  }
  out.committed = out.wpos;
  return copied;
}

off_t Files::AppendRawFrom(TextFile in_h, off_t from, TextFile out_h) {
  Open& out = Writable(out_h);
  // Everything written so far counts as whole, line ends or not.
  out.out_line_end = out.out_len;
  out.committed = out.wpos;
  return CopyRawFrom(in_h, from, out_h);
}

void Files::PutRecord(RecordFile h, int n, const std::string& text) {
  Open& f = Get(h.slot, h.gen);
  if (f.mode != FileMode::kRecord) throw RunError(kBadFileMode);
  if (n < 1) throw RunError(kBadRecordNumber);
  size_t l = static_cast<size_t>(f.record_length);
  std::string rec = text.substr(0, l);
  rec.resize(l, ' ');
  off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(l);
  size_t done = 0;
  WriteAt(f, rec.data(), l, at, &done);
  f.written = true;
}

}  // namespace qk
