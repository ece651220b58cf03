// The line solver's sweeps on threads, as a pipeline: each group of sweeps under way (one sweep, or
// a few side by side where the grid lets more sweeps be under way than there are threads) has a
// thread of its own and solves its rows as soon as the sweep ahead of it has finished the rows
// they read (sim/flow/lsor_rows.h), so no value is formed from other operands or in another order
// than one sweep at a time forms it. Sweeps are taken (the adaptation of OMEGA and the convergence
// test) one at a time in their order, by the thread that solved each. A round runs the sweeps after
// the last one taken, with one OMEGA; when a sweep converges, reaches the sweep limit, or adapts
// OMEGA, the round stops: the sweeps started after it are undone (the first of them holds the
// values before it of every row any of them solved) and, with a new OMEGA, a new round starts.
#include <algorithm>
#include <array>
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

// The futex calls take the count's own word.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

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

// A sweep under way when its round stopped: the rows it had solved and their values before it.
struct Unfinished {
  int32_t iter = 0;
  int rows = 0;
  const float* old = nullptr;
};

struct Pipeline {
  State& S;
  const Rows& w;
  LsorWork& work;
  const bool fast;
  const int lag;
  const int32_t limit;
  const int group;  // sweeps a thread solves side by side
  int threads = 1;  // the threads of the region
  Progress p;       // after the last sweep taken (written by the thread taking a sweep)
  // The round under way: the sweeps after `base` in groups of `group`, group g on thread g mod
  // threads (its k-th, k = g / threads).
  int32_t base = 0;
  float omega = 0, w1 = 0;
  std::vector<Counter> done;  // per thread: k NR + the rows the last sweep of its k-th group has solved
  Counter taken;              // the last sweep taken
  std::atomic<bool> stop{false};  // the round ends
  int32_t last = 0;               // the sweep whose verdict ended the round
  Verdict verdict = Verdict::kGoOn;
  bool finished = false;  // the iteration ends
  std::vector<std::array<Unfinished, kMaxSweeps>> unfinished;  // per thread, when the round stopped
  std::vector<int> n_unfinished;

  Pipeline(State& s, const Rows& r, LsorWork& wk, bool f, int g)
      : S(s), w(r), work(wk), fast(f), lag(rows_ahead(r.JJ, r.KK)), limit(sweep_limit(s)), group(g) {}

  // Sets up the round after sweep `from` with the current OMEGA.
  void start_round(int32_t from) {
    base = from;
    omega = S.OMEGA;
    w1 = float(1 - LD(S.OMEGA));
    for (auto& c : done) c.reset();
    std::fill(n_unfinished.begin(), n_unfinished.end(), 0);
    taken.raise(uint32_t(from));
    stop.store(false, std::memory_order_relaxed);
    finished = from >= limit;
  }

  // After a round: undoes the sweeps after the one that ended it (the first of them holds the
  // values before it of every row any of them solved) and says what follows.
  void end_round() {
    for (int t = 0; t < threads; ++t)
      for (int m = 0; m < n_unfinished[std::size_t(t)]; ++m) {
        const Unfinished& u = unfinished[std::size_t(t)][std::size_t(m)];
        if (u.iter == last + 1) std::copy(u.old, u.old + std::size_t(u.rows) * w.II, w.P);
      }
    if (verdict == Verdict::kRestart)
      start_round(last);
    else
      finished = true;
  }

  bool stopped() const { return stop.load(std::memory_order_acquire); }

  // Thread t leaves the round with the sweeps fl[0 .. n) unfinished.
  bool leave(int t, const Sweep* fl, int n) {
    for (int m = 0; m < n; ++m) unfinished[std::size_t(t)][std::size_t(m)] = {fl[m].iter, fl[m].row, fl[m].old};
    n_unfinished[std::size_t(t)] = n;
    return false;
  }

  // Waits until the last sweep of the group ahead of thread t's k-th group has solved the rows
  // row r of the group's first sweep reads: false if the round stopped first.
  bool wait_ahead(int t, int k, int r) {
    const int u = t > 0 ? t - 1 : threads - 1, ku = t > 0 ? k : k - 1;
    const uint32_t need = uint32_t(ku) * uint32_t(w.NR) + uint32_t(std::min(r + lag, w.NR));
    Counter& c = done[std::size_t(u)];
    c.wait_until([&] { return c.reached(need) || stopped(); });
    return !stopped();
  }

  // Takes the leading sweep once the one before it has been taken: false if the round stops.
  bool take(int t, Sweep* fl, int& nfl) {
    const Sweep s = fl[0];
    taken.wait_until([&] { return taken.load() == uint32_t(s.iter - 1) || stopped(); });
    if (stopped()) return leave(t, fl, nfl);
    for (int m = 1; m < nfl; ++m) fl[m - 1] = fl[m];
    --nfl;
    const Verdict v = take_sweep(S, p, s);
    if (v != Verdict::kGoOn || s.iter >= limit) {
      verdict = v;
      last = s.iter;
      leave(t, fl, nfl);
      stop.store(true, std::memory_order_seq_cst);
      for (auto& c : done) c.wake();
      taken.wake();
      return false;
    }
    taken.raise(uint32_t(s.iter));
    return true;
  }

  // Thread t's k-th group, sweeps first .. end side by side, each lag rows behind the one before:
  // false if the round stopped.
  bool run_group(int t, int k, int32_t first, int32_t end, const Rows& rt) {
    Sweep fl[kMaxSweeps];
    int nfl = 0;
    int32_t launched = first - 1;
    for (;;) {
      while (nfl < group && launched < end && (nfl == 0 || fl[nfl - 1].row >= lag)) {
        Sweep& s = fl[nfl++];
        s = Sweep{};
        s.iter = ++launched;
        s.omega = omega;
        s.w1 = w1;
        const std::size_t slot = std::size_t(t) * std::size_t(group) + std::size_t(s.iter - first);
        s.old = work.OLD[slot].data();
        s.g = work.G[slot].data();
      }
      // Only the group's first sweep reads rows of another thread's sweep.
      const bool ok = fl[0].iter == first && first != base + 1 ? wait_ahead(t, k, fl[0].row) : !stopped();
      if (!ok) return leave(t, fl, nfl);
      switch (nfl) {
        case 1: advance<1>(rt, fl, fast); break;
        case 2: advance<2>(rt, fl, fast); break;
        case 3: advance<3>(rt, fl, fast); break;
        default: advance<4>(rt, fl, fast); break;
      }
      if (fl[nfl - 1].iter == end) done[std::size_t(t)].raise(uint32_t(k) * uint32_t(w.NR) + uint32_t(fl[nfl - 1].row));
      if (fl[0].row == w.NR) {
        if (!take(t, fl, nfl)) return false;
        if (nfl == 0 && launched == end) return true;
      }
    }
  }

  // Thread t's part of a round: its groups in turn.
  void run_round(int t) {
    Rows rt = w;
    rt.q = work.Q[std::size_t(t)].data();
    for (int k = 0;; ++k) {
      const int32_t first = base + 1 + (t + k * threads) * group;
      if (first > limit) return;
      if (!run_group(t, k, first, std::min(first + group - 1, limit), rt)) return;
    }
  }
};

}  // namespace

Progress sweep_on_threads(State& S, const Rows& w, LsorWork& work, int threads, bool fast) {
  Pipeline pl(S, w, work, fast, pipeline_group(threads, w.JJ, w.KK));
  pl.done = std::vector<Counter>(std::size_t(threads));
  pl.unfinished.assign(std::size_t(threads), {});
  pl.n_unfinished.assign(std::size_t(threads), 0);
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
