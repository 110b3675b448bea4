// One entry of the open-file table, shared by the table, the readers and
// the writers (not part of the file layer's interface).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/files.h"

namespace qk {

constexpr size_t kInBuffer = 1 << 18;
constexpr size_t kOutBuffer = 1 << 18;

struct Files::Open {
  std::string path;
  FileMode mode;
  int fd = -1;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t gen = 0;
  int record_length = 0;
  // Input: a buffer with the look-ahead; the end-of-data state stays set.
  std::vector<uint8_t> in;
  size_t pos = 0;
  size_t len = 0;
  bool at_end = false;
  off_t base = 0;       // the file offset of in[0]
  off_t eod_byte = -1;  // where an end-of-data byte stopped the data, if one did
  // Output and append: bytes not yet written, in a buffer of fixed room.
  // Only whole lines go to the system, each at its place: out[0] belongs
  // at `wpos`, out[0, out_line_end) are whole lines, and `committed` is
  // the file's length after the last whole line written. A failed write
  // cuts the file back to `committed`.
  std::unique_ptr<char[]> out;
  size_t out_len = 0;
  size_t out_line_end = 0;
  off_t wpos = 0;
  off_t committed = 0;
  bool written = false;
  // Append: the bytes after the last line end before the write position
  // (`tail_start` to `wpos`), which the first write ends with CR LF; and
  // what follows a stray end-of-data byte (`kept_len` bytes at `kept_at`),
  // kept after everything written.
  off_t tail_start = 0;
  off_t open_at = 0;
  bool end_line_first = false;
  std::vector<size_t> line_ends;  // append: where each buffered line ends
  off_t kept_at = 0;
  off_t kept_len = 0;
  // Append: the file goes on after the write position with an end-of-data
  // byte and its padding, cut off at the first write.
  bool drop_padding = false;
};

}  // namespace qk
