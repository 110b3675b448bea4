/*
 * Picks the offsets at which a large record file can be split among threads, and counts line ends
 * in a buffer. CutFile settles the thread count and piece size, then PieceStarts probes the file
 * near each nominal cut. A failed open or read only means fewer cuts, never an error to the
 * caller.
 */
#include "files/pieces.h"

#include <fcntl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <string_view>

#include "base/bits.h"
#include "base/in_order.h"
#include "files/os.h"

namespace qk {

namespace {
// Bytes looked at after each cut for a line to start at.
constexpr size_t kLook = size_t{1} << 12;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
}  // namespace

std::vector<uint64_t> PieceStarts(Os& os, const std::string& path, uint64_t size, uint64_t piece) {
  std::vector<uint64_t> starts{0};
  if (piece == 0 || size / 2 < piece) return starts;
  const int fd = os.Open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return starts;
  std::string buf(kLook, '\0');
  // The last nominal cut must leave over half a piece: size 250 with piece 100 cuts near 100 only.
  for (uint64_t cut = piece; cut + piece / 2 < size; cut += piece) {
    // A start found beyond this cut already covers it; skipping keeps the offsets strictly
    // ascending.
    if (cut <= starts.back()) continue;
    const uint64_t from = cut - 3;
    const long n = os.PRead(fd, buf.data(), buf.size(), static_cast<off_t>(from));
    if (n <= 0) break;
    const std::string_view b(buf.data(), static_cast<size_t>(n));
    for (size_t p = 3; p < b.size(); ++p) {
      if (b[p] == '"' && b[p - 1] == '\n' && b[p - 2] == '\r' && !IsLineEnd(b[p - 3])) {
        starts.push_back(from + p);
        break;
      }
    }
  }
  os.Close(fd);
  return starts;
}

FileCuts CutFile(Os& os, const std::string& path, uint64_t size, uint64_t piece, unsigned threads,
                 const CutBounds& bounds) {
  FileCuts cuts;
  cuts.threads = threads > 0 ? threads : WorkThreads(bounds.most_threads);
  // The thread count stays set even when the file is left whole, so pieces() tells whether it was
  // cut.
  if (cuts.threads <= 1 || &os != &RealOs() || !kReadsAtOnce) return cuts;
  if (piece == 0) {
    if (size < bounds.least_file) return cuts;
    piece = std::clamp<uint64_t>(size / (uint64_t{cuts.threads} * 4), bounds.least_piece,
                                 bounds.most_piece);
  }
  cuts.starts = PieceStarts(os, path, size, piece);
  return cuts;
}

uint64_t CountLineEnds(const char* b, size_t n, bool* after_cr) {
  uint64_t lines = 0;
  bool cr_before = *after_cr;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: every CR ends a line, an LF one where no CR
  // stands just before it.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned cr =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
    const unsigned lf =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    // Bit i is set when byte i follows a CR; bit 0 comes from the previous block or call. For CR
    // LF at bytes 0 and 1, cr is 1, lf and after are 2, so one line counts.
    const unsigned after = ((cr << 1) | (cr_before ? 1u : 0u)) & 0xFFFFu;
    lines += Ones16(cr) + Ones16(lf & ~after);
    cr_before = (cr >> 15) & 1;
  }
#endif
  for (; i < n; ++i) {
    lines += b[i] == '\r' || (b[i] == '\n' && !cr_before);
    cr_before = b[i] == '\r';
  }
  *after_cr = cr_before;
  return lines;
}

}  // namespace qk
