// The input buffer: filled from the file up to the first end-of-data byte,
// where it stands in the file and moving it, and what follows the end of
// data it met.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/error_map.h"
#include "files/open_file.h"
#include "files/record_runs.h"

namespace qk {

void Files::Refill(Open& f, bool keep) {
  CheckStopRequest();
  const size_t kept = keep ? f.len - f.pos : 0;
  if (kept > 0) std::memmove(f.in.data(), f.in.data() + f.pos, kept);
  f.base += static_cast<off_t>(f.len - kept);
  f.pos = 0;
  f.len = kept;
  f.other_line = f.other_text_end = kNoLine;
  f.stops_found = false;
  if (f.at_end) return;
  long n = os_.Read(f.fd, f.in.data() + kept, f.in.size() - kept);
  if (n < 0) Raise(n, Op::kRead);
  if (n == 0) {
    f.at_end = true;
    return;
  }
  const size_t got = kept + static_cast<size_t>(n);
  size_t end;
  if (f.stops_on_fill) {  // the runs' stops, found in the same pass
    end = FindStopsToEndOfData(f.in.data(), got, f.stops.data());
    f.stops_found = true;
  } else {
    const void* eod = std::memchr(f.in.data() + kept, kEndOfData, static_cast<size_t>(n));
    end = eod ? static_cast<size_t>(static_cast<const uint8_t*>(eod) - f.in.data()) : got;
  }
  f.len = end;
  if (end < got) {
    f.at_end = true;  // nothing after the end-of-data byte is ever delivered
    f.eod_byte = f.base + static_cast<off_t>(f.len);
  }
}

off_t Files::InputPosition(TextFile h) {
  Open& f = GetText(h);
  return f.base + static_cast<off_t>(f.pos);
}

void Files::SkipInputTo(TextFile h, off_t offset) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  if (offset >= f.base && offset <= f.base + static_cast<off_t>(f.len)) {
    f.pos = static_cast<size_t>(offset - f.base);  // still in the buffer
    return;
  }
  off_t s = os_.Seek(f.fd, offset, SEEK_SET);
  if (s < 0) Raise(s, Op::kRead);
  f.base = offset;
  f.pos = f.len = 0;
  f.other_line = f.other_text_end = kNoLine;
  f.stops_found = false;
  f.at_end = false;
  f.eod_byte = -1;
}

std::string_view Files::InputBytesAt(TextFile h, off_t at, size_t max, std::string& room) {
  Open& f = GetText(h);
  if (f.mode != FileMode::kInput) throw RunError(kBadFileMode);
  const off_t held_end = f.base + static_cast<off_t>(f.len);
  if (at >= f.base && (at < held_end || f.at_end)) {
    const size_t n = std::min(max, static_cast<size_t>(std::max<off_t>(held_end - at, 0)));
    return std::string_view(reinterpret_cast<const char*>(f.in.data()) + (at - f.base), n);
  }
  // Up to the buffer's bytes, when they follow; never past an end-of-data byte.
  if (at < f.base) max = std::min(max, static_cast<size_t>(f.base - at));
  room.resize(std::min(max, kInBuffer));
  const long got = os_.PRead(f.fd, room.data(), room.size(), at);
  if (got < 0) Raise(got, Op::kRead);
  std::string_view bytes(room.data(), static_cast<size_t>(got));
  return bytes.substr(0, bytes.find(kEndOfData));
}

bool Files::EndOfDataIsPadding(TextFile h) {
  off_t at = EndOfDataByte(h);
  if (at < 0) return false;
  Open& f = GetText(h);
  char bytes[kEndOfDataWindow + 1];  // a byte more: a longer end is seen to be one
  long r = os_.PRead(f.fd, bytes, sizeof bytes, at);
  if (r < 0) Raise(r, Op::kRead);
  return IsEndOfDataPadding(std::string_view(bytes, static_cast<size_t>(r)));
}

}  // namespace qk
