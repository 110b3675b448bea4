// The writers: buffered text output, whole lines, numbers, fixed records.
#include <algorithm>
#include <cstring>

#include "base/error_numbers.h"
#include "base/numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"

namespace qk {

void Files::WriteOut(Open& f, const char* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    long w = os_.Write(f.fd, p + done, n - done);
    if (w <= 0) {
      // What could not be written is given up: the failure is reported once,
      // and closing the files at the end does not fail on it again.
      f.out_len = 0;
      if (w < 0) Raise(w, Op::kWrite);
      throw RunError(kDiskFull);
    }
    done += static_cast<size_t>(w);
  }
  NoteWritten(os_, f, n);
}

void Files::FlushOut(Open& f) {
  WriteOut(f, f.out.get(), f.out_len);
  f.out_len = 0;
}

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

Files::Open& Files::Writable(TextFile h) {
  Open& f = GetText(h);
  if (f.mode == FileMode::kInput || f.mode == FileMode::kRecord) throw RunError(kBadFileMode);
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
    return;
  }
  for (std::string_view piece : pieces) Append(f, piece);
  Append(f, "\r\n");
}

void Files::WriteNumber(TextFile h, int value) { WriteText(h, NumberToText(value) + " "); }

void Files::PutRecord(RecordFile h, int n, const std::string& text) {
  Open& f = Get(h.slot, h.gen);
  if (f.mode != FileMode::kRecord) throw RunError(kBadFileMode);
  if (n < 1) throw RunError(kBadRecordNumber);
  size_t l = static_cast<size_t>(f.record_length);
  std::string rec = text.substr(0, l);
  rec.resize(l, ' ');
  off_t at = static_cast<off_t>(n - 1) * static_cast<off_t>(l);
  size_t done = 0;
  while (done < l) {
    long w = os_.PWrite(f.fd, rec.data() + done, l - done, at + static_cast<off_t>(done));
    if (w < 0) Raise(w, Op::kWrite);
    if (w == 0) throw RunError(kDiskFull);
    done += static_cast<size_t>(w);
  }
  f.written = true;
}

}  // namespace qk
