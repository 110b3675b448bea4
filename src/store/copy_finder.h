// Finding later copies of a question in bounded memory, however large the
// database: a first pass puts every question's hash through a compact
// filter and keeps the few hashes it may have met before (the candidates);
// a second pass keeps, for each candidate, where its first question stands,
// and compares each later one with that question's text, read again from
// the file, so that only true copies count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qk {

struct CopySizing {
  uint64_t filter_bits = uint64_t{1} << 26;  // at most (8 MiB)
  uint32_t fingerprint_mask = 0xFFFFFFFF;    // tests narrow it to make fingerprints meet
};

// How a question is compared for copies: as the door shows it, without case
// (letters a to z), runs of blanks and tabs as one blank, line-break markers
// as blanks, and no blank at either end.
std::string CopyKey(std::string_view text);
// The hash of a question's CopyKey, taken as the text goes by, without
// forming the key.
uint64_t CopyKeyHash(std::string_view text);

class CopyFinder {
  static constexpr size_t kLocks = 64;  // for ranges of blocks, where threads share the filter

 public:
  // `expected` keys, about, size the filter.
  CopyFinder(uint64_t expected, CopySizing sizing = {});

  CopyFinder(const CopyFinder&) = delete;
  CopyFinder& operator=(const CopyFinder&) = delete;

  // One thread's part of the first pass: where several threads note hashes
  // at once, each its own (the filter shared, a block taken under a lock),
  // and Done on each before Prepare. The order of the hashes does not
  // matter.
  class Notes {
   public:
    explicit Notes(CopyFinder& finder, bool shared = true) : finder_(finder), shared_(shared) {}
    void Note(uint64_t hash);
    // The hashes still waiting taken; what they found handed to the finder.
    void Done();

   private:
    void Take(uint64_t hash);  // once the hash's block is near
    // Sets the hash's bits: true when all of them were set already.
    bool Probe(uint64_t hash);
    void Found(uint64_t hash);
    // The hashes gathered for one range of blocks, taken under its lock at
    // once: one locked step for a batch, not for each hash.
    void TakeBatch(size_t range);
    CopyFinder& finder_;
    bool shared_;
    static constexpr size_t kWaiting = 16;
    uint64_t waiting_[kWaiting] = {};
    size_t waiting_next_ = 0, waiting_count_ = 0;
    static constexpr size_t kBatch = 16;
    uint64_t batch_[kLocks][kBatch];
    uint8_t batched_[kLocks] = {};
    std::vector<std::vector<uint32_t>> candidates_;  // in blocks: growing never holds two copies
  };

  // First pass, on one thread: every key's hash.
  void Note(uint64_t hash) { own_.Note(hash); }
  // Between the passes: true when some key may have come twice.
  bool Prepare();

  // Second pass, in the same order. Where the key's first occurrence stands
  // (an offset of the caller's), or kNone when this one is the first; the
  // caller compares and calls Confirmed or Distinct.
  static constexpr uint64_t kNone = ~uint64_t{0};
  // The offsets recorded for the hash, the first one first; empty when the
  // hash is no candidate. `at` is recorded as a first when there is none yet.
  const std::vector<uint64_t>& Earlier(uint64_t hash, uint64_t at);
  // The key at `at` matched none of the earlier ones: it is another first.
  void Distinct(uint64_t hash, uint64_t at);
  // True when the hash is a candidate: the only hashes Earlier records.
  bool Candidate(uint64_t hash) const { return Find(Fingerprint(hash)) != nullptr; }
  // For a thread that reads ahead of the second pass: where the first
  // occurrence of the hash stands once the pass has recorded it, else
  // kNone. A later key that matches the one there is a copy, as Earlier and
  // the comparison would find it.
  uint64_t FirstKnown(uint64_t hash) const;

  size_t candidates() const { return sorted_.size(); }

 private:
  uint32_t Fingerprint(uint64_t hash) const;
  // The fingerprint's place in sorted_; nullptr when it is no candidate's.
  const uint32_t* Find(uint32_t fp) const;
  CopySizing sizing_;
  uint64_t mask_ = 0;
  std::vector<uint64_t> filter_;
  // Each lock on a cache line of its own: threads taking nearby locks do
  // not take the line from each other. A thread that finds one taken
  // sleeps rather than spins: the one holding it may have lost its core.
  struct alignas(64) Lock {
    std::mutex held;
  };
  std::unique_ptr<Lock[]> locks_;
  std::mutex candidates_lock_;
  std::vector<std::vector<uint32_t>> candidates_;  // as the first pass finds them
  Notes own_{*this, false};
  std::vector<uint32_t> sorted_;                    // then sorted, once each
  std::unique_ptr<std::atomic<uint64_t>[]> first_;  // by candidate, read by other threads
  std::vector<uint32_t> buckets_;                   // where each bucket begins in sorted_
  std::vector<uint64_t> present_;                   // by range of fingerprints: one is a candidate
  int present_shift_ = 26;
  int shift_ = 31;
  std::unordered_multimap<uint32_t, uint64_t> more_;
  std::vector<uint64_t> earlier_;
};

}  // namespace qk
