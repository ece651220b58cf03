// Flow solution: pressure equation, line-relaxation solver, material balance.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void SOLMAT(State& S, float RDELT, float GRAVF, int32_t N);  // seven-point pressure equation
void LSOR(State& S, int32_t N);                              // line SOR by rows for the new P
// Tridiagonal solve A(i) X(i-1) + D(i) X(i) + C(i) X(i+1) = R(i), i = 1..NL (1-based arrays).
// An unknown whose pivot is zero keeps the value X holds on entry.
void LTRI(int32_t NL, const F1& A, const F1& D, const F1& C, const F1& R, F1& X);

// METHOD 4: the new P by BiCGSTAB with a structured multigrid preconditioner, from the P on entry,
// to a residual norm of RTOL times the norm of the right side, in at most MITR iterations. Runs
// use kPfmgTolerance (tight enough that P is within 0.01 psi of the exact solution).
inline constexpr float kPfmgTolerance = 1.0E-7f;
void PFMG(State& S, int32_t N, float RTOL = kPfmgTolerance);
// The multigrid hierarchy that PFMG keeps from solve to solve is made afresh at the next solve
// (for measurements of a whole solve, setup included).
void PfmgFreshHierarchy(State& S);
}  // namespace permsim
