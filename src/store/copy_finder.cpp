#include "store/copy_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qk {

namespace {
constexpr int kProbes = 4;
constexpr uint64_t kBlockBits = 512;
constexpr size_t kCandidateBlock = 1 << 16;
constexpr uint64_t kMinFilterBits = uint64_t{1} << 16;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

namespace {
// Letters a to z as A to Z; blanks, tabs and markers as a blank.
struct KeyFold {
  uint8_t table[256];
  KeyFold() {
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 'A');
    table[static_cast<uint8_t>('\t')] = ' ';
    table[0xF0] = ' ';  // the line-break marker
  }
};
const KeyFold kFold;

// Folds n bytes of a text into out: each byte through the table, a blank
// only where one ends a run of letters (never at the start). Returns the
// bytes written; a last blank is the caller's to drop at the end.
size_t Fold(const char* p, size_t n, uint8_t* out, bool* after_blank) {
  size_t k = 0;
  bool blank_before = *after_blank;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = kFold.table[static_cast<uint8_t>(p[i])];
    const bool blank = c == ' ';
    out[k] = c;
    k += !(blank && blank_before);
    blank_before = blank;
  }
  *after_blank = blank_before;
  return k;
}

uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
}  // namespace

std::string CopyKey(std::string_view text) {
  std::string key(text.size(), '\0');
  bool after_blank = true;  // so that blanks at the start go
  size_t k = Fold(text.data(), text.size(), reinterpret_cast<uint8_t*>(key.data()), &after_blank);
  if (k > 0 && after_blank) --k;  // and one at the end
  key.resize(k);
  return key;
}

uint64_t CopyKeyHash(std::string_view text) {
  // The key's bytes eight at a time into the mix, then the last ones and
  // the length: the same key gives the same hash, however it was folded.
  constexpr size_t kPiece = 256;
  uint8_t buf[kPiece + 8];
  size_t held = 0;
  uint64_t h = 0x243F6A8885A308D3ull, length = 0;
  bool after_blank = true;
  for (size_t at = 0; at < text.size(); at += kPiece - 8) {
    const size_t n = std::min(text.size() - at, kPiece - 8);
    held += Fold(text.data() + at, n, buf + held, &after_blank);
    // Whole words go; the last byte stays, which may be a blank to drop.
    const size_t words = held > 0 ? (held - 1) / 8 : 0;
    for (size_t w = 0; w < words; ++w) h = Mix(h ^ Word(buf + 8 * w));
    std::memmove(buf, buf + 8 * words, held - 8 * words);
    held -= 8 * words;
    length += 8 * words;
  }
  if (held > 0 && after_blank) --held;
  // A key whose length is a multiple of eight ends on a whole word, mixed
  // in the loop or here: the same hash either way.
  if (held > 0) {
    uint64_t last = 0;
    std::memcpy(&last, buf, held);
    h = Mix(h ^ last);
  }
  return Mix(h ^ (length + held));
}

CopyFinder::CopyFinder(uint64_t expected, CopySizing sizing) : sizing_(sizing) {
  uint64_t bits = std::bit_ceil(std::max(kMinFilterBits, expected * 16));
  bits = std::min(bits, std::bit_floor(std::max<uint64_t>(sizing.filter_bits, kBlockBits)));
  mask_ = bits - 1;
  filter_.assign(bits / 64, 0);
}

uint32_t CopyFinder::Fingerprint(uint64_t hash) const {
  return static_cast<uint32_t>(hash >> 32) & sizing_.fingerprint_mask;
}

void CopyFinder::Note(uint64_t hash) {
  // Each hash waits a few others' turns while its block is fetched, so
  // that the misses of a large filter overlap; the order they are taken in
  // stays the order they came in.
  __builtin_prefetch(&filter_[((hash & mask_) & ~uint64_t{kBlockBits - 1}) >> 6], 1);
  if (waiting_count_ == kWaiting) Take(waiting_[waiting_next_]);
  waiting_[waiting_next_] = hash;
  waiting_next_ = (waiting_next_ + 1) % kWaiting;
  waiting_count_ = std::min(waiting_count_ + 1, kWaiting);
}

void CopyFinder::Take(uint64_t hash) {
  // The probes fall in one block of a cache line, chosen by the hash: one
  // miss a question, at a filter of any size.
  const uint64_t step = Mix(hash);
  const uint64_t block = (hash & mask_) & ~uint64_t{kBlockBits - 1};
  bool seen = true;
  for (int i = 0; i < kProbes; ++i) {
    const uint64_t bit = block + ((step >> (9 * i)) & (kBlockBits - 1));
    uint64_t& word = filter_[bit >> 6];
    const uint64_t m = uint64_t{1} << (bit & 63);
    seen = seen && (word & m);
    word |= m;
  }
  if (!seen) return;
  // In blocks, so that growing never holds two copies.
  if (candidates_.empty() || candidates_.back().size() == kCandidateBlock) {
    candidates_.emplace_back();
    candidates_.back().reserve(kCandidateBlock);
  }
  candidates_.back().push_back(Fingerprint(hash));
}

bool CopyFinder::Prepare() {
  for (size_t i = 0; i < waiting_count_; ++i)
    Take(waiting_[(waiting_next_ + kWaiting - waiting_count_ + i) % kWaiting]);
  waiting_count_ = 0;
  filter_ = std::vector<uint64_t>();
  size_t n = 0;
  for (const auto& b : candidates_) n += b.size();
  sorted_.reserve(n);
  for (auto& b : candidates_) {
    sorted_.insert(sorted_.end(), b.begin(), b.end());
    b = std::vector<uint32_t>();
  }
  candidates_.clear();
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  sorted_.shrink_to_fit();
  first_.assign(sorted_.size(), kNone);
  // Where each bucket of fingerprints begins (about four to a bucket), so
  // that a look-up searches a few entries, not the whole array.
  int bits = 1;
  while ((size_t{1} << bits) < sorted_.size() / 4 && bits < 30) ++bits;
  shift_ = 32 - bits;
  buckets_.assign((size_t{1} << bits) + 1, 0);
  // A bit for each range of fingerprints that holds a candidate, about
  // eight bits a candidate and at most 1 MiB: most look-ups of the second
  // pass end there, in a few cache lines, not in the arrays.
  int present_bits = 6;
  while ((size_t{1} << present_bits) < sorted_.size() * 8 && present_bits < 23) ++present_bits;
  present_shift_ = 32 - present_bits;
  present_.assign((size_t{1} << present_bits) / 64, 0);
  for (uint32_t fp : sorted_)
    present_[fp >> present_shift_ >> 6] |= uint64_t{1} << ((fp >> present_shift_) & 63);
  for (size_t b = 0, i = 0; b < buckets_.size(); ++b) {
    while (i < sorted_.size() && (sorted_[i] >> shift_) < b) ++i;
    buckets_[b] = static_cast<uint32_t>(i);
  }
  return !sorted_.empty();
}

const uint32_t* CopyFinder::Find(uint32_t fp) const {
  if (!((present_[fp >> present_shift_ >> 6] >> ((fp >> present_shift_) & 63)) & 1)) return nullptr;
  const size_t b = fp >> shift_;
  const auto lo = sorted_.begin() + buckets_[b], hi = sorted_.begin() + buckets_[b + 1];
  auto it = std::lower_bound(lo, hi, fp);
  return it == hi || *it != fp ? nullptr : &*it;
}

const std::vector<uint64_t>& CopyFinder::Earlier(uint64_t hash, uint64_t at) {
  earlier_.clear();
  const uint32_t fp = Fingerprint(hash);
  const uint32_t* found = Find(fp);
  if (!found) return earlier_;
  uint64_t& first = first_[static_cast<size_t>(found - sorted_.data())];
  if (first == kNone) {
    first = at;
    return earlier_;
  }
  earlier_.push_back(first);
  auto [from, to] = more_.equal_range(fp);
  for (; from != to; ++from) earlier_.push_back(from->second);
  return earlier_;
}

void CopyFinder::Distinct(uint64_t hash, uint64_t at) { more_.emplace(Fingerprint(hash), at); }

}  // namespace qk
