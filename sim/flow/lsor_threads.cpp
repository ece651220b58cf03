// The line solver's sweeps on threads, as a pipeline: each sweep under way has a thread of its
// own and solves its rows as soon as the sweep ahead of it has finished the rows they read
// (sim/flow/lsor_rows.h), so no value is formed from other operands or in another order than one
// sweep at a time forms it. Sweeps are taken (the adaptation of OMEGA and the convergence test)
// one at a time in their order, by the thread that solved each. A round runs the sweeps after
// the last one taken, with one OMEGA; when a sweep converges, reaches the sweep limit, or adapts
// OMEGA, the round stops: the sweeps started after it are undone (the first of them holds the
// values before it of every row any of them solved) and, with a new OMEGA, a new round starts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <climits>
#include <ctime>

#include "sim/flow/lsor_pipeline.h"

namespace permsim::lsor {

void Counter::wake() {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&value_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#endif
}

void Counter::sleep(uint32_t seen) {
  const timespec most{0, 1000000};
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&value_), FUTEX_WAIT_PRIVATE, seen, &most, nullptr, 0);
#else
  (void)seen;
  nanosleep(&most, nullptr);
#endif
}

namespace {

struct Pipeline {
  State& S;
  const Rows& w;
  LsorWork& work;
  const bool fast;
  const int lag;
  const int32_t limit;
  int threads = 1;  // the threads of the region
  Progress p;       // after the last sweep taken (written by the thread taking a sweep)
  // The round under way: the sweeps after `base`, sweep base + 1 + t + k threads on thread t.
  int32_t base = 0;
  float omega = 0, w1 = 0;
  std::vector<Counter> done;           // per thread: k NR + the rows its k-th sweep has solved
  Counter taken;                       // the last sweep taken
  std::atomic<bool> stop{false};       // the round ends
  int32_t last = 0;                    // the sweep whose verdict ended the round
  Verdict verdict = Verdict::kGoOn;
  bool finished = false;               // the iteration ends
  std::vector<int32_t> current;        // per thread: its sweep when the round ended (0: none)
  std::vector<int> rows;               // and the rows that sweep had solved

  Pipeline(State& s, const Rows& r, LsorWork& wk, bool f)
      : S(s), w(r), work(wk), fast(f), lag(rows_ahead(r.JJ, r.KK)), limit(sweep_limit(s)) {}

  // Sets up the round after sweep `from` with the current OMEGA.
  void start_round(int32_t from) {
    base = from;
    omega = S.OMEGA;
    w1 = float(1 - LD(S.OMEGA));
    for (auto& c : done) c.reset();
    std::fill(current.begin(), current.end(), 0);
    std::fill(rows.begin(), rows.end(), 0);
    taken.raise(uint32_t(from));
    stop.store(false, std::memory_order_relaxed);
    finished = from >= limit;
  }

  // After a round: undoes the sweeps after the one that ended it and says what follows.
  void end_round() {
    for (int t = 0; t < threads; ++t)
      if (current[std::size_t(t)] == last + 1) {
        const float* old = work.OLD[std::size_t(t)].data();
        std::copy(old, old + std::size_t(rows[std::size_t(t)]) * w.II, w.P);
      }
    if (verdict == Verdict::kRestart)
      start_round(last);
    else
      finished = true;
  }

  // Whether the sweep ahead of sweep s, the k-th of thread t, has solved the rows row r reads.
  bool ahead_ready(int t, int32_t s, int k, int r) const {
    if (s == base + 1) return true;
    const int u = t > 0 ? t - 1 : threads - 1, ku = t > 0 ? k : k - 1;
    return done[std::size_t(u)].reached(uint32_t(ku) * uint32_t(w.NR) + uint32_t(std::min(r + lag, w.NR)));
  }

  // Solves sweep s, the k-th of thread t: false if the round stopped first.
  bool solve_sweep(int t, int32_t s, int k, Sweep& sw, const Rows& rt) {
    rows[std::size_t(t)] = 0;
    current[std::size_t(t)] = s;
    for (int r = 0; r < w.NR; ++r) {
      const int u = t > 0 ? t - 1 : threads - 1;
      done[std::size_t(u)].wait_until([&] { return ahead_ready(t, s, k, r) || stop.load(std::memory_order_acquire); });
      if (stop.load(std::memory_order_acquire)) return false;
      advance<1>(rt, &sw, fast);
      rows[std::size_t(t)] = r + 1;
      done[std::size_t(t)].raise(uint32_t(k) * uint32_t(w.NR) + uint32_t(r + 1));
    }
    return true;
  }

  // Thread t's part of a round: its sweeps in turn, each taken once the one before it has been.
  void run_round(int t) {
    Rows rt = w;
    rt.q = work.Q[std::size_t(t)].data();
    for (int k = 0;; ++k) {
      const int32_t s = base + 1 + t + k * threads;
      if (s > limit) return;
      Sweep sw;
      sw.iter = s;
      sw.omega = omega;
      sw.w1 = w1;
      sw.old = work.OLD[std::size_t(t)].data();
      sw.g = work.G[std::size_t(t)].data();
      if (!solve_sweep(t, s, k, sw, rt)) return;
      taken.wait_until([&] { return taken.load() == uint32_t(s - 1) || stop.load(std::memory_order_acquire); });
      if (stop.load(std::memory_order_acquire)) return;
      const Verdict v = take_sweep(S, p, sw);
      if (v != Verdict::kGoOn || s >= limit) {
        verdict = v;
        last = s;
        stop.store(true, std::memory_order_seq_cst);
        for (auto& c : done) c.wake();
        taken.wake();
        return;
      }
      taken.raise(uint32_t(s));
    }
  }
};

}  // namespace

Progress sweep_on_threads(State& S, const Rows& w, LsorWork& work, int threads, bool fast) {
  Pipeline pl(S, w, work, fast);
  pl.done = std::vector<Counter>(std::size_t(threads));
  pl.current.assign(std::size_t(threads), 0);
  pl.rows.assign(std::size_t(threads), 0);
  pl.start_round(0);
  if (pl.finished) return pl.p;
#ifdef _OPENMP
#pragma omp parallel num_threads(threads)
  {
    const int t = omp_get_thread_num();
#pragma omp single
    pl.threads = omp_get_num_threads();
    while (!pl.finished) {
      pl.run_round(t);
#pragma omp barrier
#pragma omp single
      pl.end_round();
    }
  }
#else
  while (!pl.finished) {
    pl.run_round(0);
    pl.end_round();
  }
#endif
  return pl.p;
}

}  // namespace permsim::lsor
