// Line relaxation solver: rows along I solved exactly, swept Gauss-Seidel, over-relaxed by an
// acceleration factor that adapts to the observed convergence rate.
#include <cmath>

#include "sim/flow/flow.h"

namespace permsim {
namespace {

using LD = long double;

void report_not_converged(State& S, int32_t ITER, float DMAX) {
  static const textio::Layout L(
      R"(T15, "CONVERGENCE(LSOR)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", F10.7, 10X, "DMAX = ", F15.7)");
  S.out().write(L, {ITER, S.TOL, DMAX});
}

void report_converged(State& S, int32_t ITER, float DMAX, float THETA, float RHO1) {
  static const textio::Layout L(
      R"(T5, "CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER ", I3, " ITERATIONS", 5X, "OMEGA = ", F6.3, /, T5, "DMAX = ", F10.6, 5X, "THETA = ", F10.6, 5X, "RHO1 = ", F10.6, /)");
  S.out().write(L, {ITER, S.OMEGA, DMAX, THETA, RHO1});
}

}  // namespace

// Thomas algorithm without pivoting. An unknown whose pivot is zero cannot be solved for: it
// keeps the value X holds on entry and the other unknowns are solved with it fixed (a block
// with no pore volume and no connections keeps its pressure).
void LTRI(int32_t NL, const F1& A, const F1& D, const F1& C, const F1& R, F1& X) {
  if (NL < 1) return;
  // Work arrays kept from call to call (every value is written before it is read): the solver
  // calls this once per row and sweep.
  static thread_local F1 BETA, GAM, G;
  if (BETA.size() < NL)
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

void LSOR(State& S, int32_t N) {
  const int II = S.II, JJ = S.JJ, KK = S.KK;
  int32_t ITER = 0;
  float DMAX = 1.0f, RHO1 = 0, THETA = 0;
  F1 SUB, DIAG, SUP, R, X, POLDI;
  for (F1* a : {&SUB, &DIAG, &SUP, &R, &X, &POLDI}) a->resize(II);

  for (;;) {
    const float W1 = float(1 - LD(S.OMEGA));
    const float DMAXOLD = DMAX;
    const float THETAOLD = THETA;
    if (ITER >= S.MITR || (S.limits.max_solver_iterations >= 0 && ITER >= S.limits.max_solver_iterations)) {
      report_not_converged(S, ITER, DMAX);
      return;
    }
    ++ITER;
    DMAX = 0;

    for (int K = 1; K <= KK; ++K)
      for (int J = 1; J <= JJ; ++J) {
        // Rows on the grid edge have zero coefficients toward the missing row; the index is
        // held inside the grid.
        const int js = J > 1 ? J - 1 : 1, jn = J < JJ ? J + 1 : JJ;
        const int kt = K > 1 ? K - 1 : 1, kb = K < KK ? K + 1 : KK;
        for (int I = 1; I <= II; ++I) {
          POLDI(I) = S.P(I, J, K);
          X(I) = POLDI(I);
          SUB(I) = S.AW(I, J, K);
          DIAG(I) = S.E(I, J, K);
          SUP(I) = S.AE(I, J, K);
          R(I) = S.B(I, J, K);
          if (JJ != 1)
            R(I) = float(LD(R(I)) - LD(S.AS(I, J, K)) * S.P(I, js, K) - LD(S.AN(I, J, K)) * S.P(I, jn, K));
          if (KK != 1)
            R(I) = float(LD(R(I)) - LD(S.AT(I, J, K)) * S.P(I, J, kt) - LD(S.AB(I, J, K)) * S.P(I, J, kb));
        }
        LTRI(II, SUB, DIAG, SUP, R, X);
        for (int I = 1; I <= II; ++I) {
          S.P(I, J, K) = float(LD(S.OMEGA) * X(I) + LD(W1) * POLDI(I));
          const float change = float(LD(S.P(I, J, K)) - POLDI(I));
          if (std::fabs(change) > DMAX) DMAX = std::fabs(change);
        }
      }

    // Adaptation of OMEGA from the ratio of successive largest changes. A sweep that changed
    // nothing (or follows one that changed nothing) gives no rate to adapt to.
    if (S.TOL1 != 0 && DMAXOLD != 0) {
      THETA = float(LD(DMAX) / DMAXOLD);
      if (THETA != 0 && std::fabs(LD(THETA) - THETAOLD) <= S.TOL1) {
        const LD t = LD(THETA) + S.OMEGA - 1;
        RHO1 = float(t * t / (LD(THETA) * S.OMEGA * S.OMEGA));
        if (RHO1 < 1) S.OMEGA = float(LD(2) / (std::sqrt(1 - LD(RHO1)) + 1));
      }
    }

    if (DMAX <= S.TOL) {
      if (N == S.NEXTLSOR) report_converged(S, ITER, DMAX, THETA, RHO1);
      return;
    }
  }
}

}  // namespace permsim
