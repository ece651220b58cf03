// The line solver's sweeps on threads (internal to sim/flow/lsor*.cpp): how many threads, how a
// thread waits for the sweep ahead of it, and the pipelined sweeps (sim/flow/lsor_threads.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <time.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "sim/flow/lsor_rows.h"
#include "sim/parallel/parallel.h"

namespace permsim::lsor {

// Grids of fewer blocks solve on one thread: below it the threads' waiting costs more than the
// sweeps under way at once save (measured with tools/bench, bench/solve.cpp).
inline constexpr long kPipelineMinBlocks = 4000;

// The threads for the sweeps of a grid: those of a per-block loop of the grid (block_threads,
// whose threshold PERMSIM_PARALLEL_MIN_BLOCKS sets) scaled to this threshold, and no more than
// the sweeps that can be under way at once (each a lag of rows behind the one before).
inline int pipeline_threads(long nblocks, int JJ, int KK) {
  const long scaled = (nblocks * kParallelMinBlocks + kPipelineMinBlocks - 1) / kPipelineMinBlocks;
  const int threads = block_threads(scaled);
  const long rows = long(JJ) * KK, lag = rows_ahead(JJ, KK);
  const long under_way = (rows + lag - 1) / lag;
  return int(std::min<long>(threads, under_way));
}

// Waits until ready() holds: spinning for a few microseconds (the sweep ahead is normally that
// close), then giving the processor away, then sleeping in growing naps of at most 0.1 ms, so
// that a thread whose sweep ahead lost its processor on a busy machine does not hold one.
template <class Ready>
void wait_until(Ready&& ready) {
  for (int i = 0; i < 2000; ++i) {
    if (ready()) return;
#if defined(__x86_64__)
    _mm_pause();
#endif
  }
  for (int i = 0; i < 50; ++i) {
    if (ready()) return;
    std::this_thread::yield();
  }
  for (long ns = 2000; !ready(); ns = std::min(2 * ns, 100000L)) {
    const timespec nap{0, ns};
    nanosleep(&nap, nullptr);
  }
}

// A counter of one thread's progress, alone on its cache line.
struct alignas(64) Counter {
  std::atomic<int64_t> value{0};
};

// The sweeps on `threads` threads, each sweep under way on a thread of its own; the same values,
// sweep count, OMEGA and report as sweep_side_by_side.
Progress sweep_on_threads(State& S, const Rows& w, LsorWork& work, int threads, bool fast);

}  // namespace permsim::lsor
