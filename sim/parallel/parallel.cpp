// The thread setting of the per-block loops (read from the environment at the start of each run
// into its store, so that every run, in-process test runs included, follows the environment it
// starts in), and the wait policy of the threads, settled once at the program's start.
#include "sim/parallel/parallel.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace permsim {

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n >= 1 && n < INT_MAX ? int(n) : 1;
}

ThreadSetting thread_setting(const char* num_threads, const char* min_blocks, int processors) {
  ThreadSetting s;
  if (processors < 1) processors = 1;
  s.threads = processors < kDefaultThreads ? processors : kDefaultThreads;
#ifndef _OPENMP
  s.threads = 1;
#else
  if (num_threads != nullptr && *num_threads != '\0') {
    // The runtime's form is a list (threads of each nesting level); its first entry counts here.
    const std::string text(num_threads);
    const std::string first = text.substr(0, text.find(','));
    const size_t b = first.find_first_not_of(" \t"), e = first.find_last_not_of(" \t");
    const std::string digits = b == std::string::npos ? std::string() : first.substr(b, e - b + 1);
    const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const unsigned long long v = number ? std::strtoull(digits.c_str(), nullptr, 10) : 0;
    if (!number || v == 0) {
      s.warning = "OMP_NUM_THREADS=\"" + text + "\" is not a positive whole number: it is taken as unset, " +
                  std::to_string(s.threads) + (s.threads == 1 ? " thread" : " threads");
    } else {
      // More threads than processors never pay; a value past any count (or past the range of the
      // number) is the processors' count.
      s.threads = v > (unsigned long long)processors || errno == ERANGE ? processors : int(v);
    }
  }
#endif
  if (min_blocks != nullptr && *min_blocks != '\0') {
    char* end = nullptr;
    const long v = std::strtol(min_blocks, &end, 10);
    if (end != min_blocks && *end == '\0' && v >= 0) s.min_blocks = v;
  }
  return s;
}

namespace {

const ThreadSetting& cached_setting() {
  // Asked at every per-block loop: the texts are compared with those of the last call (a run's
  // environment does not change), and the affinity is read once.
  static const int processors = usable_processors();
  struct Last {
    bool valid = false;
    std::string threads, min_blocks;
    bool threads_set = false, min_blocks_set = false;
    ThreadSetting setting;
  };
  static thread_local Last last;
  const char* t = std::getenv("OMP_NUM_THREADS");
  const char* m = std::getenv("PERMSIM_PARALLEL_MIN_BLOCKS");
  auto same = [](const char* now, bool was_set, const std::string& was) {
    return now == nullptr ? !was_set : was_set && was == now;
  };
  if (last.valid && same(t, last.threads_set, last.threads) && same(m, last.min_blocks_set, last.min_blocks))
    return last.setting;
  last.setting = thread_setting(t, m, processors);
  last.threads_set = t != nullptr;
  last.threads = t ? t : "";
  last.min_blocks_set = m != nullptr;
  last.min_blocks = m ? m : "";
  last.valid = true;
  return last.setting;
}

}  // namespace

ThreadSetting thread_setting() { return cached_setting(); }

int block_threads(const State& S, long nblocks) {
  if (S.threads.threads > 0) return nblocks >= S.threads.min_blocks ? S.threads.threads : 1;
  const ThreadSetting& s = cached_setting();
  return nblocks >= s.min_blocks ? s.threads : 1;
}

void settle_threads(State& S) {
  const ThreadSetting& s = cached_setting();
  S.threads.threads = s.threads;
  S.threads.min_blocks = s.min_blocks;
}

bool wants_passive_wait(const char* wait_policy, const char* spin_count, int threads, long blocks,
                        long min_blocks) {
  auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  const bool one_thread_grid = blocks >= 0 && blocks < min_blocks;
  return threads > 1 && !one_thread_grid && !set(wait_policy) && !set(spin_count);
}

void settle_thread_waiting(char** argv, long blocks) {
#ifdef _OPENMP
  const ThreadSetting s = thread_setting();
  // A region without its own thread count takes the runtime's, which an OMP_NUM_THREADS past
  // reason would make a count no machine can start.
  omp_set_num_threads(s.threads);
  if (argv == nullptr || argv[0] == nullptr) return;
  if (!wants_passive_wait(std::getenv("OMP_WAIT_POLICY"), std::getenv("GOMP_SPINCOUNT"), s.threads, blocks,
                          s.min_blocks))
    return;
  // The runtime reads its wait policy when it is loaded, before main: the program starts again
  // with the policy in its environment (same process, same arguments and descriptors); should that
  // fail, the run goes on with the runtime's default. A thread count the runtime could not read is
  // replaced by the one taken, so that the new start neither warns again nor differs: this start
  // gives the warning.
  if (!s.warning.empty() && setenv("OMP_NUM_THREADS", std::to_string(s.threads).c_str(), 1) != 0) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  if (!s.warning.empty()) std::fprintf(stderr, "permsim: warning: %s\n", s.warning.c_str());
  std::fflush(stderr);
  execv("/proc/self/exe", argv);
  unsetenv("OMP_WAIT_POLICY");
#else
  (void)argv;
  (void)blocks;
#endif
}

}  // namespace permsim
