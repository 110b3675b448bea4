// A large file taken in pieces at once: the work spread over threads and
// taken in order, where a file may be cut, the lines counted in pieces, and
// the copy filter that several threads note into.
#include "files/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/in_order.h"
#include "files/os.h"
#include "store/copy_finder.h"
#include "support/harness.h"

namespace qk {
namespace {

// Every result taken once, in order, whatever order the threads finish in;
// at most `ahead` pieces done beyond the one being taken.
TEST(InOrder, TakesEachResultInItsTurn) {
  for (unsigned threads : {1u, 2u, 5u}) {
    std::atomic<size_t> running{0}, most{0};
    std::vector<size_t> taken;
    size_t ahead_most = 0;
    std::atomic<size_t> done{0};
    InOrder<size_t>(
        200, threads, 6,
        [&](size_t i) {
          most = std::max<size_t>(most, ++running);
          std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 200));
          --running;
          ++done;
          return i * i;
        },
        [&](size_t i, size_t& r) {
          EXPECT_EQ(r, i * i);
          ahead_most = std::max(ahead_most, done.load() - taken.size());
          taken.push_back(i);
          return true;
        });
    ASSERT_EQ(taken.size(), 200u) << threads;
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], i);
    EXPECT_LE(most.load(), std::max(threads, 1u));
    // (the one being taken, and at most `ahead` after it)
    EXPECT_LE(ahead_most, std::max<size_t>(6, threads) + 1);
  }
}

// take saying false ends it there; a piece that raises hands its error on
// in its turn, the pieces before it taken first.
TEST(InOrder, StopsAtFalseAndRaisesInTurn) {
  for (unsigned threads : {1u, 4u}) {
    std::vector<size_t> taken;
    InOrder<int>(
        100, threads, 8, [](size_t) { return 0; },
        [&](size_t i, int&) {
          taken.push_back(i);
          return i < 9;
        });
    EXPECT_EQ(taken.size(), 10u) << threads;
    taken.clear();
    EXPECT_THROW(InOrder<int>(
                     100, threads, 8,
                     [](size_t i) {
                       if (i == 17 || i == 40) throw std::runtime_error("piece");
                       return 0;
                     },
                     [&](size_t i, int&) {
                       taken.push_back(i);
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(taken.size(), 17u) << threads;
  }
}

// The readers' count of line ends, in pieces of any size, the CR of a CR
// LF carried over a cut: the same as byte by byte.
TEST(Pieces, LineEndsCountedInPieces) {
  std::mt19937 rng(5);
  const char bytes[] = {'\r', '\n', 'a', '"', '\xF0', '\r'};
  for (int round = 0; round < 300; ++round) {
    std::string s(rng() % 200, ' ');
    for (char& c : s) c = bytes[rng() % sizeof bytes];
    uint64_t want = 0;
    for (size_t i = 0; i < s.size(); ++i)
      want += s[i] == '\r' || (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'));
    uint64_t got = 0;
    bool after_cr = false;
    for (size_t at = 0; at < s.size();) {
      const size_t n = std::min(s.size() - at, static_cast<size_t>(1 + rng() % 40));
      got += CountLineEnds(s.data() + at, n, &after_cr);
      at += n;
    }
    EXPECT_EQ(got, want) << s;
  }
}

// The cuts: each after a CR LF that ends a line holding something, at a
// line that begins with a double quote, at or after a multiple of the
// piece, in order.
TEST(Pieces, CutsBeginRecordLines) {
  test::TempDir dir;
  std::mt19937 rng(9);
  std::string s;
  while (s.size() < 20000) {
    switch (rng() % 5) {
      case 0:
        s += "\r\n";  // an empty line
        break;
      case 1:
        s += "plain,line\n";
        break;
      default:
        s += "\"Q" + std::string(rng() % 90, 'x') + "\",\"A\",5\r\n";
    }
  }
  test::WriteFileBytes("f", s);
  EXPECT_EQ(PieceStarts(RealOs(), "f", s.size(), 0), std::vector<uint64_t>{0});
  EXPECT_EQ(PieceStarts(RealOs(), "f", s.size(), s.size()), std::vector<uint64_t>{0});
  EXPECT_EQ(PieceStarts(RealOs(), "missing", s.size(), 100), std::vector<uint64_t>{0});
  for (uint64_t piece : {50u, 333u, 4096u}) {
    const std::vector<uint64_t> at = PieceStarts(RealOs(), "f", s.size(), piece);
    ASSERT_GT(at.size(), s.size() / piece / 4) << piece;
    EXPECT_EQ(at[0], 0u);
    for (size_t i = 1; i < at.size(); ++i) {
      const uint64_t p = at[i];
      EXPECT_GT(p, at[i - 1]);
      EXPECT_GE(p, i * piece);
      EXPECT_LT(p, s.size());
      EXPECT_EQ(s.substr(p - 2, 3), "\r\n\"") << p;
      EXPECT_TRUE(s[p - 3] != '\r' && s[p - 3] != '\n') << p;
    }
  }
}

// Threads noting into one filter at once, each its own hashes and some the
// same: every hash noted twice, by whichever threads, is a candidate.
TEST(CopyFinderNotes, ThreadsAtOnceMissNoHashTwice) {
  for (int round = 0; round < 20; ++round) {
    CopyFinder finder(40000);
    std::vector<uint64_t> twice;
    std::mt19937_64 rng(static_cast<uint64_t>(round));
    for (int i = 0; i < 2000; ++i) twice.push_back(rng());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        CopyFinder::Notes notes(finder);
        std::mt19937_64 own(static_cast<uint64_t>(1000 + round * 10 + t));
        for (int i = 0; i < 10000; ++i) {
          notes.Note(own());
          // each hash of `twice` from two threads, in the same turn
          if (i < 2000 && (t == i % 4 || t == (i + 1) % 4))
            notes.Note(twice[static_cast<size_t>(i)]);
        }
        notes.Done();
      });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(finder.Prepare());
    for (uint64_t h : twice) EXPECT_TRUE(finder.Candidate(h)) << round;
    EXPECT_LT(finder.candidates(), 2000u + 1000u);  // few that came once
  }
}

}  // namespace
}  // namespace qk
