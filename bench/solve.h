// One pressure solve timed alone (bench/solve.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/store/state.h"

namespace permsim_bench {

// A deck run for a number of whole steps in a private temporary folder, then the next attempt's
// pressure equation assembled (wells, SOLMAT, implicit wells) as the time-step loop does it.
class PreparedSolve {
 public:
  PreparedSolve(const std::string& deck, int steps);
  ~PreparedSolve();
  PreparedSolve(const PreparedSolve&) = delete;
  PreparedSolve& operator=(const PreparedSolve&) = delete;

  // Solves from the start-of-step pressures (and the deck's OMEGA) with METHOD 2 or 4; returns
  // the seconds the solver took. rtol is the multigrid solver's relative residual; kept: the
  // multigrid solver uses the hierarchy it kept from its last solve instead of making one.
  double solve(int method, float rtol, bool kept);
  // Iterations (sweeps) of the last solve, from its convergence report; -1 when none was written.
  int last_iterations() const;
  // Largest |P - other| over the blocks, psi.
  float max_difference(const permsim::F3& other) const;
  int blocks() const { return S->II * S->JJ * S->KK; }

  std::unique_ptr<permsim::State> S;
  permsim::F3 P0;  // the start-of-step pressures
  float omega0 = 0;

 private:
  std::string dir_;
};

// A deck the solve and whole-run families use, with the steps after which a solve is timed.
struct NamedDeck {
  std::string name;
  std::string text;
  std::vector<int> solve_steps;
};

// BM_Solve/NAME/steps:S/method:M for every deck and step count, METHOD 2 and 4 (and 4 on a kept
// hierarchy, method:4/kept); the multigrid
// solver iterates to the relative residual rtol (runs use kPfmgTolerance).
void register_solve_benchmarks(const std::vector<NamedDeck>& decks, float rtol);

// BM_LsorThreads/NAME/threads:T: the line solver (METHOD 2) alone with its sweeps on 1, 2 and 4
// threads, for the decks given and generated 200 x 200 x 5, 40 x 40 x 3 and 20 x 20 x 5 grids. Counters: iterations (sweeps);
// same_bits, 1 if the pressures are bit for bit those of the one-thread solve.
void register_lsor_thread_benchmarks(const std::vector<NamedDeck>& decks);

}  // namespace permsim_bench
