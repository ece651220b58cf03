// The line solver's sweeps on threads (internal to sim/flow/lsor*.cpp): how many threads, how a
// thread waits for the sweep ahead of it, and the pipelined sweeps (sim/flow/lsor_threads.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#ifdef _OPENMP
#include <omp.h>
#endif

#include "sim/flow/lsor_rows.h"
#include "sim/parallel/parallel.h"

namespace permsim::lsor {

// Grids of fewer blocks solve on one thread: below it the threads' waiting costs more than the
// sweeps under way at once save (measured with tools/bench, BM_LsorThreads: 2 000 and 4 800 blocks
// slower on 2 and 4 threads than on one, 25 000 and 200 000 blocks faster).
inline constexpr long kPipelineMinBlocks = 10000;

// The threads for the sweeps of a grid: those of a per-block loop of the grid (block_threads,
// whose threshold PERMSIM_PARALLEL_MIN_BLOCKS sets) scaled to this threshold, and no more than
// the sweeps that can be under way at once (each a lag of rows behind the one before).
inline int sweeps_under_way(int JJ, int KK) {
  const long rows = long(JJ) * KK, lag = rows_ahead(JJ, KK);
  return int(std::min<long>((rows + lag - 1) / lag, 1 << 20));
}
// Whether the sweeps take the threads given whether or not that is measured to be faster: when
// PERMSIM_PARALLEL_MIN_BLOCKS sets the threshold (read once, like the threshold itself).
inline bool threads_forced() {
  static const bool forced = [] {
    const char* m = std::getenv("PERMSIM_PARALLEL_MIN_BLOCKS");
    return m != nullptr && *m != '\0';
  }();
  return forced;
}
// No more than the processors the process may use either: a sweep whose thread waits for a
// processor holds up every sweep behind it.
// Grids that let fewer than kPipelineMinSweeps sweeps be under way at once (two layers: the lag is a
// layer and a row) stay on one thread too: two or three sweeps on threads of their own are slower
// than side by side on one (measured on 100 x 100 x 2 and 40 x 40 x 3).
inline constexpr int kPipelineMinSweeps = 4;
inline int pipeline_threads(const State& S, long nblocks, int JJ, int KK) {
  const long scaled = (nblocks * kParallelMinBlocks + kPipelineMinBlocks - 1) / kPipelineMinBlocks;
  const int under_way = sweeps_under_way(JJ, KK);
  if (under_way < kPipelineMinSweeps) return 1;
  int threads = std::min(block_threads(S, scaled), under_way);
#ifdef _OPENMP
  threads = std::min(threads, std::max(1, omp_get_num_procs()));
#endif
  return threads;
}

// A count one thread raises and others wait on, alone on its cache line. A waiter spins for a few
// microseconds (the thread ahead is normally that close), then yields, then sleeps on the count (a
// futex) until the raiser wakes it, so that a thread whose sweep ahead lost its processor on a busy
// machine does not hold one. Counts wrap around: a waiter asks for a value less than 2^31 ahead of the count.
class Counter {
 public:
  // A waiter spins this long, then gives its processor away between looks until kSleepAfter, then
  // sleeps: a sleeper takes long to wake on a busy machine, and the whole pipeline waits for it.
  static constexpr std::chrono::microseconds kYieldAfter{50}, kSleepAfter{2000};
  uint32_t load() const { return value_.load(std::memory_order_acquire); }
  void reset() { value_.store(0, std::memory_order_relaxed); }
  // Sets the count and wakes its sleepers.
  void raise(uint32_t v) {
    value_.store(v, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) wake();
  }
  // Whether the count has reached v.
  bool reached(uint32_t v) const { return int32_t(load() - v) >= 0; }
  // Wakes every sleeper (to look again at what else it waits for).
  void wake();
  // Waits until ready() holds; ready() is true once the count reaches what the waiter needs, or on
  // another condition whose setter calls wake() after setting it.
  template <class Ready>
  void wait_until(Ready&& ready) {
    using Clock = std::chrono::steady_clock;
    if (ready()) return;
    const Clock::time_point start = Clock::now();
    for (int i = 1;; ++i) {
      if (ready()) return;
#if defined(__x86_64__)
      _mm_pause();
#endif
      if (i % 64 == 0) {
        const auto waited = Clock::now() - start;
        if (waited > kSleepAfter) break;
        if (waited > kYieldAfter) std::this_thread::yield();
      }
    }
    for (;;) {
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      const uint32_t v = value_.load(std::memory_order_seq_cst);
      if (ready()) {
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        return;
      }
      sleep(v);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

 private:
  void sleep(uint32_t seen);  // until woken or the count is no longer `seen` (at most 1 ms)
  alignas(64) std::atomic<uint32_t> value_{0};
  std::atomic<uint32_t> sleepers_{0};
  char pad_[64 - 2 * sizeof(std::atomic<uint32_t>)];
};

// The sweeps each of `threads` threads solves side by side: as many as the grid lets be under way
// at once beyond one per thread, at most kMaxSweeps.
inline int pipeline_group(int threads, int JJ, int KK) {
  return std::clamp(sweeps_under_way(JJ, KK) / std::max(threads, 1), 1, kMaxSweeps);
}

// The sweeps on `threads` threads, each sweep under way on a thread of its own; the same values,
// sweep count, OMEGA and report as sweep_side_by_side.
Progress sweep_on_threads(State& S, const Rows& w, LsorWork& work, int threads, bool fast);

}  // namespace permsim::lsor
