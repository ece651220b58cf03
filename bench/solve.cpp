// One pressure solve, timed alone: the pressure equation of one attempt (after a number of whole
// steps of a deck) solved again and again from the same start-of-step pressures by the line solver
// (METHOD 2) or the multigrid solver (METHOD 4).
#include "bench/solve.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/decks.h"
#include "sim/driver/driver.h"
#include "sim/flow/flow.h"
#include "sim/wells/wells.h"
#include "textio/report.h"

namespace fs = std::filesystem;

namespace permsim_bench {

namespace {

using LD = long double;

}  // namespace

PreparedSolve::PreparedSolve(const std::string& deck, int steps) {
  char tmpl[] = "/tmp/permsim-solve-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  {
    std::ofstream f(dir_ + "/INPUT.DAT", std::ios::binary);
    f << deck;
  }
  const fs::path back = fs::current_path();
  fs::current_path(dir_);
  S = std::make_unique<permsim::State>();
  S->limits.max_steps = steps;
  permsim::STARTUP(*S);
  permsim::TSLOOP(*S);  // ends where the next attempt would start
  fs::current_path(back);
  // The next attempt's equation, as the time-step loop assembles it.
  permsim::State& s = *S;
  const float rdelt = float(1 / LD(s.DELT));
  if (s.NWELL != 0) permsim::QRATE(s, s.NWELL);
  permsim::SOLMAT(s, rdelt, permsim::kHalfPsiPerFt, s.N);
  if (s.NWELL != 0) permsim::PRATEI(s, s.NWELL);
  P0 = s.P;
  omega0 = s.OMEGA;
  // Every solve writes its convergence report, into memory: the iteration counts come from it.
  s.NEXTLSOR = s.N;
  s.files.main = textio::Report::in_memory("MAIN", 6);
}

PreparedSolve::~PreparedSolve() {
  S.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

double PreparedSolve::solve(int method, float rtol, bool kept) {
  S->P = P0;
  S->OMEGA = omega0;
  if (method == 4 && !kept) permsim::PfmgFreshHierarchy(*S);
  const auto t0 = std::chrono::steady_clock::now();
  if (method == 4)
    permsim::PFMG(*S, S->N, rtol);
  else
    permsim::LSOR(*S, S->N);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

int PreparedSolve::last_iterations() const {
  // The last convergence report of either kind, converged or not.
  const std::string text = S->out().text();
  size_t best = std::string::npos, skip = 0;
  for (const std::string key : {"HAS BEEN REACHED AFTER ", "WAS NOT REACHED IN "}) {
    const size_t at = text.rfind(key);
    if (at != std::string::npos && (best == std::string::npos || at > best)) {
      best = at;
      skip = key.size();
    }
  }
  return best == std::string::npos ? -1 : std::atoi(text.c_str() + best + skip);
}

float PreparedSolve::max_difference(const permsim::F3& other) const {
  float d = 0;
  for (int K = 1; K <= S->KK; ++K)
    for (int J = 1; J <= S->JJ; ++J)
      for (int I = 1; I <= S->II; ++I) d = std::max(d, std::fabs(S->P(I, J, K) - other(I, J, K)));
  return d;
}

}  // namespace permsim_bench

// ---- the benchmark family ----

namespace permsim_bench {

namespace {

// BM_Solve/DECK/steps:S/method:M[/kept]. With method 4 every timed solve makes its multigrid
// hierarchy afresh, as the first solve of a run does; with /kept it uses the one the untimed exact
// solve made of the same matrix (the solve alone, as when the kept hierarchy serves). Counters: blocks; iterations of one solve (sweeps of the line
// solver, BiCGSTAB iterations of the multigrid solver, to the relative residual rtol); per_block,
// seconds per block and solve;
// dp_exact, the largest difference in psi from the exact solution (the multigrid solver at a
// relative residual of 1E-12, rounded to the stored single precision).
void BM_Solve(benchmark::State& state, std::string deck, int steps, int method, bool kept, float rtol) {
  PreparedSolve prep(deck, steps);
  prep.solve(4, 1.0E-12f, false);
  const permsim::F3 exact = prep.S->P;
  int iterations = -1;
  float dp = 0;
  for (auto _ : state) {
    state.SetIterationTime(prep.solve(method, rtol, kept));
    iterations = prep.last_iterations();
    dp = prep.max_difference(exact);
  }
  using C = benchmark::Counter;
  state.counters["blocks"] = prep.blocks();
  state.counters["iterations"] = iterations;
  state.counters["dp_exact"] = dp;
  state.counters["per_block"] = C(prep.blocks(), C::kIsIterationInvariantRate | C::kInvert);
}

}  // namespace

void register_solve_benchmarks(const std::vector<NamedDeck>& decks, float rtol) {
  for (const NamedDeck& d : decks)
    for (int steps : d.solve_steps)
      for (int variant : {2, 4, 5}) {
        const int method = variant == 2 ? 2 : 4;
        const bool kept = variant == 5;
        benchmark::RegisterBenchmark(("BM_Solve/" + d.name + "/steps:" + std::to_string(steps) + "/method:" +
                                      std::to_string(method) + (kept ? "/kept" : ""))
                                         .c_str(),
                                     BM_Solve, d.text, steps, method, kept, rtol)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
}

namespace {

void BM_LsorThreads(benchmark::State& state, std::string deck, int threads) {
  PreparedSolve prep(deck, 0);
  prep.S->flow.lsor.threads = 1;
  prep.solve(2, 0, false);
  const permsim::F3 one = prep.S->P;
  prep.S->flow.lsor.threads = threads;
  int iterations = -1;
  bool same = true;
  for (auto _ : state) {
    state.SetIterationTime(prep.solve(2, 0, false));
    iterations = prep.last_iterations();
    same = same && std::memcmp(prep.S->P.data(), one.data(), sizeof(float) * std::size_t(prep.blocks())) == 0;
  }
  state.counters["blocks"] = prep.blocks();
  state.counters["iterations"] = iterations;
  state.counters["same_bits"] = same ? 1 : 0;
}

}  // namespace

void register_lsor_thread_benchmarks(const std::vector<NamedDeck>& decks) {
  std::vector<NamedDeck> all = decks;
  // The 200 000-block grid, and smaller ones about the threshold below which the sweeps stay on one
  // thread (kPipelineMinBlocks).
  for (auto g : std::vector<std::array<int, 3>>{{200, 200, 5}, {40, 40, 3}, {20, 20, 5}}) {
    DeckShape shape;
    shape.ii = g[0];
    shape.jj = g[1];
    shape.kk = g[2];
    shape.maps = false;
    all.push_back({"gen" + std::to_string(g[0]) + "x" + std::to_string(g[1]) + "x" + std::to_string(g[2]),
                   make_deck(shape), {0}});
  }
  for (const NamedDeck& d : all)
    for (int threads : {1, 2, 4})
      benchmark::RegisterBenchmark(("BM_LsorThreads/" + d.name + "/threads:" + std::to_string(threads)).c_str(),
                                   BM_LsorThreads, d.text, threads)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
}

}  // namespace permsim_bench
