// Threads of the simulator's per-block loops (property evaluation, the pressure-equation
// assembly, the saturation update). Each block's values are computed from the same inputs by
// the same expressions whatever the thread count; sums over blocks are formed afterwards in block
// order, so every report is the same for any number of threads.
#pragma once

#include <atomic>
#include <string>

#include "sim/store/state.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace permsim {

// Grids smaller than this run their per-block loops on one thread: below it the threads cost
// more than they save.
inline constexpr long kParallelMinBlocks = 2000;
// Threads when OMP_NUM_THREADS is not set (fewer where the process may use fewer processors).
inline constexpr int kDefaultThreads = 4;

// The processors this process may run on (its affinity mask: a Slurm task, taskset, a container).
int usable_processors();

struct ThreadSetting {
  int threads = 1;                       // threads of a per-block loop of a large grid
  long min_blocks = kParallelMinBlocks;  // grids of fewer blocks run on one thread
  std::string warning;                   // why a value of the environment was not taken, if one was not
};

// The setting from the texts of OMP_NUM_THREADS and PERMSIM_PARALLEL_MIN_BLOCKS (null when unset)
// for a process that may use `processors` processors: OMP_NUM_THREADS when it is a positive whole
// number (its first entry when it is a list), at most the processors; kDefaultThreads (at most the
// processors) when it is unset, and with a warning when it is not such a number (0, -1, "abc").
// Without OpenMP, one thread.
ThreadSetting thread_setting(const char* num_threads, const char* min_blocks, int processors);
// The same from this process's environment now and its affinity at the first call.
ThreadSetting thread_setting();

// Threads for a per-block loop over nblocks blocks of the run S: 1 below the threshold, otherwise
// the run's setting (S.threads, settled at its start by settle_threads), or the environment's for
// a store made without a start-up.
int block_threads(const State& S, long nblocks);
// Settles the run's thread setting from the environment (at its start).
void settle_threads(State& S);

// Whether the threads should sleep as soon as they wait: the run uses several threads (its grid,
// of `blocks` blocks, -1 when not known, is not below the threshold min_blocks) and the user has
// chosen no wait policy of the runtime (OMP_WAIT_POLICY, GOMP_SPINCOUNT; null when unset).
bool wants_passive_wait(const char* wait_policy, const char* spin_count, int threads, long blocks = -1,
                        long min_blocks = kParallelMinBlocks);

// Called first in main, with the blocks of the deck's grid when they are known at a glance (-1
// otherwise). Where wants_passive_wait holds, starts the program again (execv of itself, same
// arguments) with OMP_WAIT_POLICY=passive: the runtime's waiting threads otherwise spin for a while
// on a core before they sleep, and on a machine with more threads than free cores the spinning
// takes the cores the working threads need (a run on 4 threads then took several times as long as
// on one). Returns when nothing is to be done or the start failed.
void settle_thread_waiting(char** argv, long blocks = -1);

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
// A thread that waits longer than a few hundred loads sleeps until the turn changes, leaving its
// core to the others.
inline void wait_turn(const std::atomic<int>& turn, int part) {
  for (int spins = 0;; ++spins) {
    const int now = turn.load(std::memory_order_acquire);
    if (now == part) return;
    if (spins > 200) turn.wait(now, std::memory_order_acquire);
  }
}
inline void end_turn(std::atomic<int>& turn, int part) {
  turn.store(part + 1, std::memory_order_release);
  turn.notify_all();
}

}  // namespace permsim
