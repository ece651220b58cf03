// Threads of the simulator's per-block loops (property evaluation, the pressure-equation
// assembly, the saturation update). Each block's values are computed from the same inputs by
// the same expressions whatever the thread count; sums over blocks are formed afterwards in block
// order, so every report is the same for any number of threads.
#pragma once

#include <atomic>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace permsim {

// Grids smaller than this run their per-block loops on one thread: below it the threads cost
// more than they save.
inline constexpr long kParallelMinBlocks = 2000;

// Threads for a per-block loop over nblocks blocks: 1 below the threshold (or without OpenMP),
// otherwise OMP_NUM_THREADS when it is set, and at most 4 (no more than the processors) when it
// is not. PERMSIM_PARALLEL_MIN_BLOCKS, when set, replaces the threshold.
int block_threads(long nblocks);

// Runs body(first, last, part) on `threads` threads (one when threads is 1), each with its own
// consecutive piece [first, last) of the rows 0..nrows-1, the pieces in the order of part
// 0, 1, ... (part < the thread count). A per-piece result combined in part order gives what one
// pass in row order gives.
template <class Body>
void row_parts(int threads, int nrows, Body&& body) {
#ifdef _OPENMP
  if (threads > 1) {
#pragma omp parallel num_threads(threads)
    {
      const long t = omp_get_thread_num(), n = omp_get_num_threads();
      body(int(nrows * t / n), int(nrows * (t + 1) / n), int(t));
    }
    return;
  }
#endif
  (void)threads;
  body(0, nrows, 0);
}

// The pieces of rows of row_parts taken one after the other in their order, each by the thread
// whose piece it is (so on the values that thread computed for it): a sum formed block by block
// passes from piece to piece in block order. Called inside a parallel region of the threads of
// the pieces; part is the calling thread's piece, and turn (0 before the first piece) counts the
// pieces done.
inline void wait_turn(const std::atomic<int>& turn, int part) {
  for (int spins = 0; turn.load(std::memory_order_acquire) != part; ++spins)
    if (spins > 1000) std::this_thread::yield();
}
inline void end_turn(std::atomic<int>& turn, int part) { turn.store(part + 1, std::memory_order_release); }

}  // namespace permsim
