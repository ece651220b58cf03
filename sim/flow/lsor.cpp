// Line relaxation solver: rows along I solved exactly, swept Gauss-Seidel, over-relaxed by an
// acceleration factor that adapts to the observed convergence rate. The rows and sweeps:
// sim/flow/lsor_rows.h; the rows in double precision: sim/flow/lsor_fast.cpp, certified by
// sim/flow/lsor_certify.h; the sweeps on threads: sim/flow/lsor_threads.cpp.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/flow/flow.h"
#include "sim/flow/lsor_pipeline.h"
#include "sim/flow/lsor_rows.h"

namespace permsim {
namespace {

void report_not_converged(State& S, int32_t ITER, float DMAX) {
  static const textio::Layout kNotConverged(
      R"(T15, "CONVERGENCE(LSOR)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", F10.7, 10X, "DMAX = ", F15.7)");
  S.out().write(kNotConverged, {ITER, S.TOL, DMAX});
}

void report_converged(State& S, int32_t ITER, float DMAX, float THETA, float RHO1) {
  static const textio::Layout kConverged(
      R"(T5, "CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER ", I3, " ITERATIONS", 5X, "OMEGA = ", F6.3, /, T5, "DMAX = ", F10.6, 5X, "THETA = ", F10.6, 5X, "RHO1 = ", F10.6, /)");
  S.out().write(kConverged, {ITER, S.OMEGA, DMAX, THETA, RHO1});
}

}  // namespace

// Thomas algorithm without pivoting. An unknown whose pivot is zero cannot be solved for: it
// keeps the value X holds on entry and the other unknowns are solved with it fixed (a block
// with no pore volume and no connections keeps its pressure). The line solver factors its rows
// the same way but does not call this (its tests do): the work arrays are the call's own.
void LTRI(int32_t NL, const F1& A, const F1& D, const F1& C, const F1& R, F1& X) {
  if (NL < 1) return;
  F1 BETA, GAM, G;
  for (F1* a : {&BETA, &GAM, &G}) a->resize(NL);
  auto solve = [&](int i, LD rhs) {
    if (BETA(i) == 0) {
      GAM(i) = 0;
      G(i) = X(i);
    } else {
      G(i) = float(rhs / BETA(i));
    }
  };
  BETA(1) = D(1);
  solve(1, LD(R(1)));
  for (int i = 1; i <= NL - 1; ++i) {
    if (BETA(i) != 0) GAM(i) = float(LD(C(i)) / BETA(i));
    BETA(i + 1) = float(LD(D(i + 1)) - LD(A(i + 1)) * GAM(i));
    // A zero pivot at i+1 fixes that unknown, so the next row no longer leans on it.
    solve(i + 1, LD(R(i + 1)) - LD(A(i + 1)) * G(i));
  }
  X(NL) = G(NL);
  for (int i = NL - 1; i >= 1; --i) X(i) = float(LD(G(i)) - LD(GAM(i)) * X(i + 1));
}

namespace lsor {

// The rows of M sweeps by the extended-precision expressions as written. The same expressions in
// double precision, certified: sim/flow/lsor_fast.cpp (FastRows); one row at a time through LTRI:
// sim/flow/lsor_test.cpp (reference_lsor).
template <int M>
void solve_rows_as_written(const Rows& w, Sweep* sw) {
  const int II = w.II, JJ = w.JJ;
  const bool ydir = w.JJ != 1, zdir = w.KK != 1;
  const float* const P = w.P;
  std::size_t base[M], ps[M], pn[M], pt[M], pb[M];
  float gprev[M], xnext[M], dmax[M];
  for (int m = 0; m < M; ++m) {
    const int r = sw[m].row;
    const int J = r % JJ, K = r / JJ;
    // Rows on the grid edge have zero coefficients toward the missing row; the row itself is read.
    base[m] = std::size_t(r) * II;
    ps[m] = std::size_t(J > 0 ? r - 1 : r) * II;
    pn[m] = std::size_t(J < JJ - 1 ? r + 1 : r) * II;
    pt[m] = std::size_t(K > 0 ? r - JJ : r) * II;
    pb[m] = std::size_t(K < w.KK - 1 ? r + JJ : r) * II;
    gprev[m] = 0;
    xnext[m] = 0;
    dmax[m] = sw[m].dmax;
  }
  for (int i = 0; i < II; ++i) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      const float pold = P[x];
      sw[m].old[x] = pold;
      float R = w.B[x];
      if (ydir) R = float(LD(R) - LD(w.AS[x]) * P[ps[m] + i] - LD(w.AN[x]) * P[pn[m] + i]);
      if (zdir) R = float(LD(R) - LD(w.AT[x]) * P[pt[m] + i] - LD(w.AB[x]) * P[pb[m] + i]);
      const float beta = w.BETA[x];
      float g;
      if (beta == 0)
        g = pold;  // a zero pivot keeps the unknown's value
      else if (i == 0)
        g = float(LD(R) / beta);
      else
        g = float((LD(R) - LD(w.AW[x]) * gprev[m]) / beta);
      sw[m].g[i] = g;
      gprev[m] = g;
    }
  }
  for (int i = II - 1; i >= 0; --i) {
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const std::size_t x = base[m] + std::size_t(i);
      const float X = i == II - 1 ? sw[m].g[i] : float(LD(sw[m].g[i]) - LD(w.GAM[x]) * xnext[m]);
      xnext[m] = X;
      const float pold = sw[m].old[x];
      const float pnew = float(LD(sw[m].omega) * X + LD(sw[m].w1) * pold);
      w.P[x] = pnew;
      const float change = float(LD(pnew) - pold);
      if (std::fabs(change) > dmax[m]) dmax[m] = std::fabs(change);
    }
  }
  for (int m = 0; m < M; ++m) {
    sw[m].dmax = dmax[m];
    ++sw[m].row;
  }
}

template void solve_rows_as_written<1>(const Rows&, Sweep*);
template void solve_rows_as_written<2>(const Rows&, Sweep*);
template void solve_rows_as_written<3>(const Rows&, Sweep*);
template void solve_rows_as_written<4>(const Rows&, Sweep*);

int32_t sweep_limit(const State& S) {
  int32_t limit = S.MITR;
  if (S.limits.max_solver_iterations >= 0 && S.limits.max_solver_iterations < limit)
    limit = S.limits.max_solver_iterations;
  return limit;
}

Verdict take_sweep(State& S, Progress& p, const Sweep& done) {
  const float DMAXOLD = p.DMAX;
  const float THETAOLD = p.THETA;
  p.ITER = done.iter;
  p.DMAX = done.dmax;
  // Adaptation of OMEGA from the ratio of successive largest changes. A sweep that changed
  // nothing (or follows one that changed nothing) gives no rate to adapt to.
  if (S.TOL1 != 0 && DMAXOLD != 0) {
    p.THETA = float(LD(p.DMAX) / DMAXOLD);
    if (p.THETA != 0 && std::fabs(LD(p.THETA) - THETAOLD) <= S.TOL1) {
      const LD t = LD(p.THETA) + S.OMEGA - 1;
      p.RHO1 = float(t * t / (LD(p.THETA) * S.OMEGA * S.OMEGA));
      if (p.RHO1 < 1) S.OMEGA = float(LD(2) / (std::sqrt(1 - LD(p.RHO1)) + 1));
    }
  }
  if (p.DMAX <= S.TOL) {
    p.converged = true;
    return Verdict::kConverged;
  }
  // The sweeps under way used the OMEGA before the adaptation: they start again.
  const bool same = std::bit_cast<uint32_t>(S.OMEGA) == std::bit_cast<uint32_t>(done.omega);
  return same ? Verdict::kGoOn : Verdict::kRestart;
}

namespace {

// Sizes the work memory for the grid and for `slots` sweeps under way on `threads` threads.
void size_work(LsorWork& work, int II, std::size_t NB, int slots, int threads) {
  if (work.BETA.size() < NB) {
    work.BETA.resize(NB);
    work.RBETA.resize(NB);
    work.GAM.resize(NB);
    for (auto& o : work.OLD) o.resize(NB);
  }
  if (work.OLD.size() < std::size_t(slots)) work.OLD.resize(std::size_t(slots), std::vector<float>(NB));
  if (work.G.size() < std::size_t(slots)) work.G.resize(std::size_t(slots));
  for (auto& g : work.G)
    if (g.size() < std::size_t(II)) g.resize(std::size_t(II));
  if (work.Q.size() < std::size_t(threads)) work.Q.resize(std::size_t(threads));
  for (auto& q : work.Q)
    if (q.size() < std::size_t(7 * kMaxSweeps) * II) q.resize(std::size_t(7 * kMaxSweeps) * II);
}

// Factorisation of every row, as LTRI does it: four rows side by side, whose chains of divisions
// are independent; and the pivots' reciprocals.
void factor_rows(const State& S, LsorWork& work) {
  const int II = S.II, NR = S.JJ * S.KK;
  const float *D = S.E.data(), *A = S.AW.data(), *C = S.AE.data();
  float* const BETA = work.BETA.data();
  float* const GAM = work.GAM.data();
  auto factor = [&]<int N>(int r0) {
    std::size_t b[N];
    for (int n = 0; n < N; ++n) {
      b[n] = std::size_t(r0 + n) * II;
      BETA[b[n]] = D[b[n]];
      GAM[b[n] + std::size_t(II) - 1] = 0;  // no upper factor: the back substitution starts with 0
    }
    for (int i = 0; i < II - 1; ++i)
#pragma GCC unroll 4
      for (int n = 0; n < N; ++n) {
        const std::size_t x = b[n] + std::size_t(i);
        const float gam = BETA[x] != 0 ? float(LD(C[x]) / BETA[x]) : 0.0f;
        GAM[x] = gam;
        BETA[x + 1] = float(LD(D[x + 1]) - LD(A[x + 1]) * gam);
      }
  };
  int r = 0;
  for (; r + 4 <= NR; r += 4) factor.template operator()<4>(r);
  for (; r < NR; ++r) factor.template operator()<1>(r);
  const std::size_t NB = std::size_t(II) * std::size_t(NR);
  for (std::size_t x = 0; x < NB; ++x) work.RBETA[x] = 1 / double(BETA[x]);
}

// The sweeps on one thread, up to kMaxSweeps under way side by side, each lag rows behind the one
// before. A sweep started ahead of the convergence test is undone if the test stops the iteration
// or if OMEGA adapts after the sweep before it; every value is the one the same expressions on
// the same values give one sweep at a time.
Progress sweep_side_by_side(State& S, const Rows& w, LsorWork& work, bool fast) {
  const int lag = rows_ahead(w.JJ, w.KK);
  const int32_t limit = sweep_limit(S);
  Progress p;
  Sweep fl[kMaxSweeps];  // sweeps under way, the furthest on first
  int nfl = 0;
  int32_t launched = 0;  // number of the last sweep started
  // Undoes the sweeps under way: the first of them holds the values before it of every row any
  // of them has solved.
  auto roll_back = [&] {
    if (nfl > 0) std::copy(fl[0].old, fl[0].old + std::size_t(fl[0].row) * w.II, w.P);
    nfl = 0;
    launched = p.ITER;
  };
  for (;;) {
    if (nfl == 0 && p.ITER >= limit) return p;
    while (nfl < kMaxSweeps && launched < limit && (nfl == 0 || fl[nfl - 1].row >= lag)) {
      Sweep& s = fl[nfl++];
      s.iter = ++launched;
      s.row = 0;
      s.omega = S.OMEGA;
      s.w1 = float(1 - LD(S.OMEGA));
      s.dmax = 0;
      s.old = work.OLD[std::size_t(s.iter % kMaxSweeps)].data();
      s.g = work.G[std::size_t(s.iter % kMaxSweeps)].data();
    }
    switch (nfl) {
      case 1: advance<1>(w, fl, fast); break;
      case 2: advance<2>(w, fl, fast); break;
      case 3: advance<3>(w, fl, fast); break;
      default: advance<4>(w, fl, fast); break;
    }
    if (fl[0].row < w.NR) continue;
    // The leading sweep is complete.
    const Sweep done = fl[0];
    for (int m = 1; m < nfl; ++m) fl[m - 1] = fl[m];
    --nfl;
    const Verdict v = take_sweep(S, p, done);
    if (v == Verdict::kConverged) {
      roll_back();
      return p;
    }
    if (v == Verdict::kRestart) roll_back();
  }
}

// Calls between tries of the way (one thread or threads) measured to be slower: at first, and at
// most (threads that lose again and again are tried less and less often: a try on a busy machine
// can cost many times a solve on one thread).
constexpr int32_t kFirstTryInterval = 64, kLastTryInterval = 8192;

// Whether this call runs its sweeps on threads, with the automatic thread count: each way is
// measured once, then the faster one taken, the other tried again after an interval of calls (the
// values are the same either way; only the time differs).
bool threads_pay(LsorWork& work) {
  if (work.seconds_threads == 0) return true;
  if (work.seconds_one == 0) return false;
  const bool faster = work.seconds_threads < work.seconds_one;
  if (work.try_interval == 0) work.try_interval = kFirstTryInterval;
  if (++work.since_tried < work.try_interval) return faster;
  work.since_tried = 0;
  if (!faster) work.try_interval = std::min(2 * work.try_interval, kLastTryInterval);
  else work.try_interval = kFirstTryInterval;
  return !faster;
}

// Keeps the seconds per sweep of a call made one way, averaged over the calls made that way (each
// new one weighing a quarter: one call's time varies with the step and with the machine's load).
void note_time(LsorWork& work, bool on_threads, double seconds, int32_t sweeps) {
  if (sweeps < 1) return;
  double& kept = on_threads ? work.seconds_threads : work.seconds_one;
  kept = kept == 0 ? seconds / sweeps : 0.75 * kept + 0.25 * (seconds / sweeps);
}

}  // namespace
}  // namespace lsor

void LSOR(State& S, int32_t N) {
  using namespace lsor;
  const int II = S.II, JJ = S.JJ, KK = S.KK;
  const int NR = JJ * KK;
  const std::size_t NB = std::size_t(II) * std::size_t(NR);
  LsorWork& work = S.flow.lsor;
  // The sweeps on threads need the default arithmetic (a fresh thread's), as the double precision does.
  const bool arithmetic = default_arithmetic();
  int threads = work.threads > 0 ? std::min(work.threads, sweeps_under_way(JJ, KK)) : pipeline_threads(S, long(NB), JJ, KK);
  if (!arithmetic) threads = 1;
  size_work(work, II, NB, std::max(threads * pipeline_group(threads, JJ, KK), kMaxSweeps), threads);
  factor_rows(S, work);
  const Rows w{II, JJ, KK, NR, S.AW.data(), S.AS.data(), S.AN.data(), S.AT.data(), S.AB.data(), S.B.data(),
               work.BETA.data(), work.GAM.data(), work.RBETA.data(), S.P.data(), work.Q[0].data(),
               work.wide_checks};
  const bool fast = II >= kMinFastRow && arithmetic;
  const bool automatic = work.threads == 0 && threads > 1 && !threads_forced();
  if (automatic && !threads_pay(work)) threads = 1;
  const auto start = std::chrono::steady_clock::now();
  const Progress p = threads > 1 ? sweep_on_threads(S, w, work, threads, fast) : sweep_side_by_side(S, w, work, fast);
  if (automatic)
    note_time(work, threads > 1, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), p.ITER);
  if (!p.converged)
    report_not_converged(S, p.ITER, p.DMAX);
  else if (N == S.NEXTLSOR)
    report_converged(S, p.ITER, p.DMAX, p.THETA, p.RHO1);
}

}  // namespace permsim
