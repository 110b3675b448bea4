// The terminal key decoder over arbitrary bytes, fed in arbitrary pieces:
// every key comes out whole (an extended key as 0 and its scan code).
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "console/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  qk::KeyDecoder d;
  std::deque<uint8_t> out;
  size_t piece = 1 + data[0] % 7;
  for (size_t i = 1; i < size; i += piece) d.Feed(data + i, std::min(piece, size - i), out);
  d.Flush(out);
  if (d.Pending()) std::abort();
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == 0) {
      if (i + 1 >= out.size()) std::abort();
      ++i;  // the scan code
    }
  }
  if (out.size() > 2 * size) std::abort();
  return 0;
}
