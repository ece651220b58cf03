// Threads of the simulator's per-block loops (property evaluation, the pressure-equation
// assembly, the saturation update). Each block's values are computed from the same inputs by
// the same expressions whatever the thread count; sums over blocks are formed afterwards in block
// order, so every report is the same for any number of threads.
#pragma once

namespace permsim {

// Grids smaller than this run their per-block loops on one thread: below it the threads cost
// more than they save.
inline constexpr long kParallelMinBlocks = 2000;

// Threads for a per-block loop over nblocks blocks: 1 below the threshold (or without OpenMP),
// otherwise OMP_NUM_THREADS when it is set, and at most 4 (no more than the processors) when it
// is not. PERMSIM_PARALLEL_MIN_BLOCKS, when set, replaces the threshold.
int block_threads(long nblocks);

}  // namespace permsim
