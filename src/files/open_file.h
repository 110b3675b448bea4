// One entry of the open-file table, shared by the table, the readers and
// the writers (not part of the file layer's interface).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error_numbers.h"
#include "base/run_error.h"
#include "files/files.h"

namespace qk {

constexpr size_t kInBuffer = 1 << 20;
constexpr size_t kOutBuffer = 1 << 18;
constexpr size_t kNoLine = ~size_t{0};
// After this much output the system is asked to start writing it to disk, so
// that the flush at the end waits only for the last part of a long file.
constexpr size_t kWritebackStep = size_t{8} << 20;

struct Files::Open {
  std::string path;
  FileMode mode;
  int fd = -1;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t gen = 0;
  int record_length = 0;
  // Input: a buffer with the look-ahead; the end-of-data state stays set.
  Buffer<uint8_t> in;
  size_t pos = 0;
  size_t len = 0;
  bool at_end = false;
  // Where the written-form run last stopped at a line of another form, and
  // where that line's text ends when the run got that far (see RunStop);
  // both are dropped when the buffer is filled again.
  size_t other_line = kNoLine;
  size_t other_text_end = kNoLine;
  // The stops of the buffer's bytes for the written-form runs (see
  // record_runs.h), found once for each filling.
  Buffer<uint64_t> stops;
  bool stops_found = false;
  // Once the runs are read, the stops are found as each buffer is filled,
  // in the pass that looks for an end-of-data byte.
  bool stops_on_fill = false;
  // A run in the written form when its lines were in another (see
  // record_runs.h); it holds until the next read.
  Buffer<uint8_t> rewritten;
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
  size_t since_writeback = 0;
  bool reserved = false;  // room set aside, to be given back at the close
  bool held = false;      // flushed later, with its change's other files
  int close_error = 0;    // a failure while closing, raised once all are closed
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

// A flush that failed; a file system that cannot flush (a pipe's, a
// read-only one's) is no failure.
inline bool FlushFailed(int r) { return r < 0 && r != -EINVAL && r != -EROFS; }

inline Files::Open& Files::Get(int slot, uint32_t gen) {
  CheckStopRequest();
  if (slot < 0 || static_cast<size_t>(slot) >= table_.size() ||
      !table_[static_cast<size_t>(slot)] || table_[static_cast<size_t>(slot)]->gen != gen)
    throw RunError(kBadFileNumber);
  return *table_[static_cast<size_t>(slot)];
}

// Counts output that has gone to the system and starts its writeback every
// kWritebackStep bytes.
inline void NoteWritten(Os& os, Files::Open& f, size_t n) {
  f.since_writeback += n;
  if (f.since_writeback >= kWritebackStep) {
    f.since_writeback = 0;
    os.StartWriteback(f.fd);
  }
}

}  // namespace qk
