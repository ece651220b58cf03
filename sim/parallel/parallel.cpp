// Thread count of the per-block loops, read once from the environment.
#include "sim/parallel/parallel.h"

#include <cstdlib>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace permsim {
namespace {

struct ThreadSetting {
  int threads = 1;
  long min_blocks = kParallelMinBlocks;
  ThreadSetting() {
#ifdef _OPENMP
    const char* n = std::getenv("OMP_NUM_THREADS");
    if (n != nullptr && *n != '\0') {
      threads = omp_get_max_threads();
    } else {
      threads = omp_get_num_procs();
      if (threads > 4) threads = 4;
    }
    if (threads < 1) threads = 1;
#endif
    if (const char* m = std::getenv("PERMSIM_PARALLEL_MIN_BLOCKS"); m != nullptr && *m != '\0') {
      char* end = nullptr;
      const long v = std::strtol(m, &end, 10);
      if (end != m && *end == '\0' && v >= 0) min_blocks = v;
    }
  }
};

}  // namespace

int block_threads(long nblocks) {
  static const ThreadSetting setting;
  return nblocks >= setting.min_blocks ? setting.threads : 1;
}

}  // namespace permsim
