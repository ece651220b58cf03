// The line solver's rows and sweeps (internal to sim/flow/lsor*.cpp).
//
// The solver works on the store's rows in place: row r = (K-1)*JJ + (J-1) holds blocks
// r*II .. r*II+II-1. The coefficients do not change between sweeps, so each row's tridiagonal
// matrix is factored once per call (BETA the pivots, GAM the upper factors, as LTRI forms them).
// A sweep solves the rows in order; row r of sweep s reads rows r-1 and r-JJ of sweep s and rows
// r+1 and r+JJ of sweep s-1, so a sweep may solve row r once the sweep before it has finished the
// first r + lag rows (rows_ahead). Several sweeps are therefore under way at once, each at least
// lag rows behind the one before: side by side on one thread (their rows solved together, the
// recurrences' latency hidden), or each sweep or group of sweeps on a thread of its own
// (sim/flow/lsor_threads.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/store/state.h"

namespace permsim::lsor {

// Sweeps solved side by side by one thread.
inline constexpr int kMaxSweeps = 4;
// Rows of fewer blocks are solved as written: there the checks cost more than double precision saves.
inline constexpr int kMinFastRow = 16;

struct Rows {
  int II = 0, JJ = 0, KK = 0, NR = 0;
  const float *AW, *AS, *AN, *AT, *AB, *B, *BETA, *GAM;
  const double* RBETA;  // 1 / BETA, rounded (not used where BETA is zero)
  float* P;
  double* q;  // the double results of a call: the links (three rows of II for each sweep), then
              // the right sides' differences (four rows of II for each sweep); 7 kMaxSweeps rows
  bool wide = true;  // the certification's checks in the widest form the processor has
};

struct Sweep {
  int32_t iter = 0;      // the sweep's number within the call
  int row = 0;           // next row to solve
  float omega = 0;       // OMEGA the sweep uses
  float w1 = 0;          // 1 - OMEGA
  float dmax = 0;        // largest change so far
  float* old = nullptr;  // the values before the sweep, of the rows it has solved
  float* g = nullptr;    // forward values of the current row
};

// The rows a sweep must have finished before the sweep after it may solve its first row: the
// one below (a layer on) or, in one layer, the next row.
inline int rows_ahead(int JJ, int KK) { return (KK > 1 ? JJ : (JJ > 1 ? 1 : 0)) + 1; }

// Solves the current row of each of the M sweeps and moves them on by one row (sim/flow/lsor.cpp,
// every value by the extended-precision expressions as written).
template <int M>
void solve_rows_as_written(const Rows& w, Sweep* sw);

// The same in double precision where that gives the same floats (sim/flow/lsor_fast.cpp): false
// if the certification flagged a result, the rows then as they were. M = 1 .. kMaxSweeps.
template <int M>
bool solve_rows_fast(const Rows& w, Sweep* sw);

// Whether the processor's arithmetic is the default one the double evaluation needs.
bool default_arithmetic();

// Solves the current rows of the M sweeps, fast where allowed, as written otherwise.
template <int M>
void advance(const Rows& w, Sweep* sw, bool fast) {
  if (fast && solve_rows_fast<M>(w, sw)) return;
  solve_rows_as_written<M>(w, sw);
}

// Where an iteration stands after its last completed sweep (as reported).
struct Progress {
  int32_t ITER = 0;
  float DMAX = 1.0f, THETA = 0, RHO1 = 0;
  bool converged = false;
};

// What follows a completed sweep: the next sweep, the sweeps under way started again (OMEGA
// adapted after they started), or the end of the iteration (converged).
enum class Verdict { kGoOn, kRestart, kConverged };

// Takes the leading sweep's result, once all sweeps before it have been taken: the adaptation of
// OMEGA (in S) and the convergence test, one sweep at a time (sim/flow/lsor.cpp).
Verdict take_sweep(State& S, Progress& p, const Sweep& done);

// The most sweeps of a call: MITR or the run's bound, the smaller.
int32_t sweep_limit(const State& S);

}  // namespace permsim::lsor
