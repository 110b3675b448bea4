/*
 * Finds keys that may be equal in two passes over their hashes. The first gives each hash to Note,
 * whose bit filter picks out fingerprints that may occur twice; Prepare then frees the filter, so
 * no Note may follow, and sorts those fingerprints. In the second pass Earlier gives the positions
 * already met under a fingerprint, and Distinct adds further ones. A shared fingerprint is no
 * proof of equal keys.
 */
#include "db/copies.h"

#include <algorithm>
#include <bit>

namespace qk {

namespace {
constexpr int kProbes = 4;
constexpr uint64_t kMinFilterBits = uint64_t{1} << 16;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

uint64_t CopyHash(std::string_view key) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return Mix(h);
}

CopyFinder::CopyFinder(uint64_t expected, CopySizing sizing) : sizing_(sizing) {
  uint64_t bits = std::bit_ceil(std::max(kMinFilterBits, expected * 16));
  // The cap is applied last, so it wins over the minimum; both are powers of two, as mask_ needs.
  // 10000 expected keys ask for 160000 bits, rounded up to 262144.
  bits = std::min(bits, std::bit_floor(std::max<uint64_t>(sizing.filter_bits, 64)));
  mask_ = bits - 1;
  filter_.assign(bits / 64, 0);
}

uint32_t CopyFinder::Fingerprint(uint64_t hash) const {
  return static_cast<uint32_t>(hash >> 32) & sizing_.fingerprint_mask;
}

void CopyFinder::Note(uint64_t hash) {
  // An odd step keeps the four probes on different bits of a power-of-two filter.
  const uint64_t step = Mix(hash) | 1;
  bool seen = true;
  for (int i = 0; i < kProbes; ++i) {
    uint64_t bit = (hash + static_cast<uint64_t>(i) * step) & mask_;
    uint64_t& word = filter_[bit >> 6];
    const uint64_t m = uint64_t{1} << (bit & 63);
    seen = seen && (word & m);
    word |= m;
  }
  if (seen) candidates_.push_back(Fingerprint(hash));
}

bool CopyFinder::Prepare() {
  filter_ = std::vector<uint64_t>();
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
  candidates_.shrink_to_fit();
  first_.assign(candidates_.size(), kNone);
  return !candidates_.empty();
}

const std::vector<uint64_t>& CopyFinder::Earlier(uint64_t hash, uint64_t at) {
  earlier_.clear();
  const uint32_t fp = Fingerprint(hash);
  auto it = std::lower_bound(candidates_.begin(), candidates_.end(), fp);
  if (it == candidates_.end() || *it != fp) return earlier_;
  uint64_t& first = first_[static_cast<size_t>(it - candidates_.begin())];
  if (first == kNone) {
    first = at;
    return earlier_;
  }
  // The next call clears this list, so the caller must be done with it by then.
  earlier_.push_back(first);
  auto [from, to] = more_.equal_range(fp);
  for (; from != to; ++from) earlier_.push_back(from->second);
  return earlier_;
}

void CopyFinder::Distinct(uint64_t hash, uint64_t at) { more_.emplace(Fingerprint(hash), at); }

}  // namespace qk
