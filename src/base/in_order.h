// Numbered pieces of work spread over threads, their results taken one by
// one on the calling thread in the pieces' order: a long pass over a large
// file done in pieces at once, its findings still told from the first byte
// to the last.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qk {

// Threads for such work on this machine: its cores, at most `most`.
inline unsigned WorkThreads(unsigned most) {
  return std::clamp(std::thread::hardware_concurrency(), 1u, most);
}

// Runs work(i) for each i below `pieces`, on `threads` threads (none beyond
// the calling one when 1 or fewer), at most `ahead` results waiting to be
// taken, and hands each to take(i, result) in order, on the calling thread.
// take returning false ends it: no later result is taken, the work under
// way runs out and is let go. A piece that raises hands its exception on
// in its turn, raised from here once the threads are done.
template <class Result>
void InOrder(size_t pieces, unsigned threads, size_t ahead,
             const std::function<Result(size_t)>& work,
             const std::function<bool(size_t, Result&)>& take) {
  if (threads <= 1 || pieces <= 1) {
    for (size_t i = 0; i < pieces; ++i) {
      Result r = work(i);
      if (!take(i, r)) return;
    }
    return;
  }
  ahead = std::max<size_t>(ahead, threads);
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<Slot> slots(ahead);
  std::mutex m;
  std::condition_variable ready, room;
  size_t next = 0, taken = 0;
  bool stop = false;
  auto run = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(m);
        room.wait(lock, [&] { return stop || next >= pieces || next < taken + ahead; });
        if (stop || next >= pieces) return;
        i = next++;
      }
      Slot s;
      try {
        s.result.emplace(work(i));
      } catch (...) {
        s.error = std::current_exception();
      }
      s.done = true;
      bool wanted;  // the calling thread waits for this one
      {
        std::lock_guard<std::mutex> lock(m);
        slots[i % ahead] = std::move(s);
        wanted = i == taken;
      }
      if (wanted) ready.notify_one();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    room.notify_all();
    for (std::thread& t : pool) t.join();
  };
  try {
    // As many threads as the system gives (a limit on them is no failure:
    // with none, the calling thread does the work itself).
    for (unsigned t = 0; t < threads; ++t) {
      try {
        pool.emplace_back(run);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (pool.empty()) {
      InOrder<Result>(pieces, 1, ahead, work, take);
      return;
    }
    for (size_t i = 0; i < pieces; ++i) {
      Slot s;
      {
        std::unique_lock<std::mutex> lock(m);
        ready.wait(lock, [&] { return slots[i % ahead].done; });
        s = std::move(slots[i % ahead]);
        slots[i % ahead] = Slot();
        taken = i + 1;  // its slot is free for the piece `ahead` on
      }
      room.notify_one();
      if (s.error) std::rethrow_exception(s.error);
      if (!take(i, *s.result)) break;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace qk
