#include "store/copy_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#endif

namespace qk {

namespace {
constexpr int kProbes = 4;
constexpr uint64_t kBlockBits = 512;
constexpr size_t kCandidateBlock = 1 << 12;
constexpr uint64_t kMinFilterBits = uint64_t{1} << 16;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
}  // namespace

namespace {
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Eight bytes as a word, the first byte lowest, on any machine.
uint64_t Load(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
void Store(void* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

// 0x80 in each byte of v that is zero, and nothing elsewhere.
uint64_t ZeroBytes(uint64_t v) { return ~(((v & kLow7) + kLow7) | v) & kHigh; }

// Eight bytes folded at once: letters a to z as A to Z; blanks, tabs and
// line-break markers as a blank. Bytes from 0x80 up stay, but the marker.
[[gnu::always_inline]] inline uint64_t FoldWord(uint64_t v) {
  const uint64_t low = v & kLow7;
  const uint64_t from_a = low + kOnes * (0x80 - 'a');      // high bit: 'a' or above
  const uint64_t past_z = low + kOnes * (0x80 - 'z' - 1);  // high bit: above 'z'
  const uint64_t lower = from_a & ~past_z & ~v & kHigh;
  const uint64_t blank = ZeroBytes(v ^ (kOnes * '\t')) | ZeroBytes(v ^ (kOnes * 0xF0));
  const uint64_t whole = (blank >> 7) * 0xFF;
  return ((v ^ (lower >> 2)) & ~whole) | (whole & (kOnes * ' '));
}

// Folds n bytes of a text into the key, to out's Bytes (up to eight, the
// first lowest, zeros above): a blank only where one ends a run of other bytes
// (never at the start). A last blank is out's to drop at the end. Words
// with no run of blanks go whole; the others byte by byte.
template <class Out>
void Fold(const char* p, size_t n, bool* after_blank, Out& out) {
  bool blank_before = *after_blank;
  auto bytes = [&](uint64_t v, size_t count) {
    for (size_t i = 0; i < count; ++i, v >>= 8) {
      const bool blank = (v & 0xFF) == ' ';
      if (!(blank && blank_before)) out.Bytes(v & 0xFF, 1);
      blank_before = blank;
    }
  };
  size_t i = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(_M_X64))
  // Sixteen at a time where the processor compares bytes so: the same fold.
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    v = _mm_xor_si128(v, _mm_and_si128(lower, _mm_set1_epi8(0x20)));
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xF0))));
    v = _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, _mm_set1_epi8(' ')));
    const unsigned blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    const uint64_t second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    if ((blanks & ((blanks << 1) | unsigned{blank_before})) == 0) {
      out.Bytes(first, 8);
      out.Bytes(second, 8);
      blank_before = blanks >> 15;
    } else {
      bytes(first, 8);
      bytes(second, 8);
    }
  }
#endif
  // Up to eight folded bytes, the first lowest, zeros above them.
  auto word = [&](uint64_t v, size_t count) {
    const uint64_t blanks = ZeroBytes(v ^ (kOnes * ' '));
    if ((blanks & ((blanks << 8) | (uint64_t{blank_before} << 7))) == 0) {
      out.Bytes(v, count);
      blank_before = (blanks >> (8 * count - 1)) & 1;
    } else {
      bytes(v, count);
    }
  };
  for (; i + 8 <= n; i += 8) word(FoldWord(Load(p + i)), 8);
  if (i == n) {
  } else if (n >= 8) {  // the last eight bytes, less those already folded
    word(FoldWord(Load(p + n - 8)) >> (8 * (8 - (n - i))), n - i);
  } else {
    uint8_t last[8] = {};
    std::memcpy(last, p, n);
    word(FoldWord(Load(last)), n);
  }
  *after_blank = blank_before;
}

// The key's bytes into a string of room enough.
struct KeyWriter {
  uint8_t* out;
  size_t k = 0;
  void Bytes(uint64_t v, size_t count) {
    Store(out + k, v);
    k += count;
  }
};

// The key's bytes eight at a time into the hash, as they come, whatever
// their order of words and bytes: the same key gives the same hash. The
// last whole word waits, in case its last byte is a blank to drop.
class KeyHasher {
 public:
  void Bytes(uint64_t v, size_t count) {
    const size_t shift = 8 * held_;
    part_ |= v << shift;
    held_ += count;
    if (held_ < 8) return;
    if (pending_) Step(word_);
    pending_ = true;
    word_ = part_;
    part_ = v >> (63 - shift) >> 1;  // nothing when none was held
    held_ -= 8;
  }
  uint64_t Finish(bool drop_last) {
    size_t tail = held_;
    if (drop_last && (pending_ || held_ > 0)) {
      if (held_ > 0) {
        --tail;
        part_ &= ~(uint64_t{0xFF} << (8 * tail));
      } else {
        pending_ = false;
        part_ = word_ & (~uint64_t{0} >> 8);
        tail = 7;
      }
    }
    if (pending_) Step(word_);
    // The last bytes, padded with zeros, and the length tell keys apart.
    if (tail > 0) Step(part_);
    return Mix(h_ ^ (length_ + tail));
  }

 private:
  // A multiply spreads each word upwards, the turn brings the high bits
  // back down for the next; the final mix does the rest.
  void Step(uint64_t w) {
    h_ = std::rotl((h_ ^ w) * 0x9E3779B97F4A7C15ull, 29);
    length_ += 8;
  }
  uint64_t h_ = 0x243F6A8885A308D3ull, length_ = 0;
  uint64_t word_ = 0, part_ = 0;
  size_t held_ = 0;
  bool pending_ = false;
};
}  // namespace

std::string CopyKey(std::string_view text) {
  std::string key(text.size() + 8, '\0');  // a word's room past the end
  bool after_blank = true;                 // so that blanks at the start go
  KeyWriter out{reinterpret_cast<uint8_t*>(key.data())};
  Fold(text.data(), text.size(), &after_blank, out);
  if (out.k > 0 && after_blank) --out.k;  // and one at the end
  key.resize(out.k);
  return key;
}

uint64_t CopyKeyHash(std::string_view text) {
  bool after_blank = true;
  KeyHasher out;
  Fold(text.data(), text.size(), &after_blank, out);
  return out.Finish(after_blank);
}

CopyFinder::CopyFinder(uint64_t expected, CopySizing sizing) : sizing_(sizing) {
  uint64_t bits = std::bit_ceil(std::max(kMinFilterBits, expected * 16));
  bits = std::min(bits, std::bit_floor(std::max<uint64_t>(sizing.filter_bits, kBlockBits)));
  mask_ = bits - 1;
  filter_.assign(bits / 64, 0);
  locks_ = std::make_unique<Lock[]>(kLocks);
}

uint32_t CopyFinder::Fingerprint(uint64_t hash) const {
  return static_cast<uint32_t>(hash >> 32) & sizing_.fingerprint_mask;
}

void CopyFinder::Notes::Note(uint64_t hash) {
  const uint64_t block = (hash & finder_.mask_) & ~uint64_t{kBlockBits - 1};
  if (shared_) {
    const size_t range = (block / kBlockBits) % kLocks;
    batch_[range][batched_[range]++] = hash;
    if (batched_[range] == kBatch) TakeBatch(range);
    return;
  }
  // Each hash waits a few others' turns while its block is fetched, so
  // that the misses of a large filter overlap; the order they are taken in
  // stays the order they came in.
  __builtin_prefetch(&finder_.filter_[block >> 6], 1);
  if (waiting_count_ == kWaiting) Take(waiting_[waiting_next_]);
  waiting_[waiting_next_] = hash;
  waiting_next_ = (waiting_next_ + 1) % kWaiting;
  waiting_count_ = std::min(waiting_count_ + 1, kWaiting);
}

bool CopyFinder::Notes::Probe(uint64_t hash) {
  // The probes fall in one block of a cache line, chosen by the hash: one
  // miss a question, at a filter of any size.
  const uint64_t step = Mix(hash);
  const uint64_t block = (hash & finder_.mask_) & ~uint64_t{kBlockBits - 1};
  bool seen = true;
  for (int i = 0; i < kProbes; ++i) {
    const uint64_t bit = block + ((step >> (9 * i)) & (kBlockBits - 1));
    uint64_t& word = finder_.filter_[bit >> 6];
    const uint64_t m = uint64_t{1} << (bit & 63);
    seen = seen && (word & m);
    word |= m;
  }
  return seen;
}

void CopyFinder::Notes::Found(uint64_t hash) {
  if (candidates_.empty() || candidates_.back().size() == kCandidateBlock) {
    candidates_.emplace_back();
    candidates_.back().reserve(kCandidateBlock);
  }
  candidates_.back().push_back(finder_.Fingerprint(hash));
}

void CopyFinder::Notes::Take(uint64_t hash) {
  if (Probe(hash)) Found(hash);
}

void CopyFinder::Notes::TakeBatch(size_t range) {
  // The batch's blocks are fetched at once; under the range's lock each is
  // looked at and set as one step, so that of two threads noting the same
  // hash at once, one finds the other's bits.
  const size_t n = batched_[range];
  const uint64_t* hashes = batch_[range];
  for (size_t i = 0; i < n; ++i)
    __builtin_prefetch(
        &finder_.filter_[((hashes[i] & finder_.mask_) & ~uint64_t{kBlockBits - 1}) >> 6], 1);
  bool seen[kBatch];
  {
    std::lock_guard<std::mutex> hold(finder_.locks_[range].held);
    for (size_t i = 0; i < n; ++i) seen[i] = Probe(hashes[i]);
  }
  for (size_t i = 0; i < n; ++i)
    if (seen[i]) Found(hashes[i]);
  batched_[range] = 0;
}

void CopyFinder::Notes::Done() {
  for (size_t i = 0; i < waiting_count_; ++i)
    Take(waiting_[(waiting_next_ + kWaiting - waiting_count_ + i) % kWaiting]);
  waiting_count_ = 0;
  for (size_t range = 0; range < kLocks; ++range)
    if (batched_[range] > 0) TakeBatch(range);
  // Full blocks go over as they are; the rest fill the finder's last one,
  // so that many short readings leave no room unused.
  std::lock_guard<std::mutex> hold(finder_.candidates_lock_);
  auto& to = finder_.candidates_;
  for (auto& b : candidates_) {
    if (b.size() == kCandidateBlock) {
      to.insert(to.end() - (to.empty() ? 0 : 1), std::move(b));
      continue;
    }
    for (uint32_t fp : b) {
      if (to.empty() || to.back().size() == kCandidateBlock) {
        to.emplace_back();
        to.back().reserve(kCandidateBlock);
      }
      to.back().push_back(fp);
    }
  }
  candidates_.clear();
}

bool CopyFinder::Prepare() {
  own_.Done();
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
  first_ = std::make_unique<std::atomic<uint64_t>[]>(sorted_.size());
  for (size_t i = 0; i < sorted_.size(); ++i) first_[i].store(kNone, std::memory_order_relaxed);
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
  std::atomic<uint64_t>& place = first_[static_cast<size_t>(found - sorted_.data())];
  const uint64_t first = place.load(std::memory_order_relaxed);
  if (first == kNone) {
    place.store(at, std::memory_order_release);
    return earlier_;
  }
  earlier_.push_back(first);
  auto [from, to] = more_.equal_range(fp);
  for (; from != to; ++from) earlier_.push_back(from->second);
  return earlier_;
}

uint64_t CopyFinder::FirstKnown(uint64_t hash) const {
  const uint32_t* found = Find(Fingerprint(hash));
  if (!found) return kNone;
  return first_[static_cast<size_t>(found - sorted_.data())].load(std::memory_order_acquire);
}

void CopyFinder::Distinct(uint64_t hash, uint64_t at) { more_.emplace(Fingerprint(hash), at); }

}  // namespace qk
