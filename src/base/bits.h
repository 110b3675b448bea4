// Small counts of bits, without a library call where the processor's own
// count is not built in.
#pragma once

#include <cstdint>

namespace qk {

// The bits set among the low sixteen of x.
inline uint64_t Ones16(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return (x + (x >> 8)) & 0x1Fu;
}

}  // namespace qk
