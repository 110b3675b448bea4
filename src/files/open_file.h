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
  // Output and append: bytes not yet written, in a buffer of fixed room.
  std::unique_ptr<char[]> out;
  size_t out_len = 0;
  bool written = false;
};

}  // namespace qk
