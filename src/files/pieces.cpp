#include "files/pieces.h"

#include <fcntl.h>

#include <string_view>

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
  for (uint64_t cut = piece; cut + piece / 2 < size; cut += piece) {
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

}  // namespace qk
