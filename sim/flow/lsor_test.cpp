// Line relaxation solver and its tridiagonal row solve.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/testing/test_support.h"
#include "sim/flow/flow.h"
#include "sim/flow/lsor_certify.h"

namespace permsim {
namespace {

// F1 counts from 1, so list element v[i - 1] lands in a(i); the first number in a braced list is
// therefore the entry of row 1.
F1 vec(std::vector<float> v) {
  F1 a;
  a.resize(int(v.size()));
  for (int i = 1; i <= int(v.size()); ++i) a(i) = v[i - 1];
  return a;
}

TEST(Ltri, SolvesATridiagonalSystem) {
  // Row i reads A(i) X(i-1) + D(i) X(i) + C(i) X(i+1) = R(i), so row 2 is 1*1 + 5*2 + 2*3 = 17.
  // A(1) and C(4) point outside the matrix; the 99s would spoil the answer if the solve used
  // either of them.
  const F1 A = vec({99, 1, -2, 0.5f}), D = vec({4, 5, 6, 3}), C = vec({1, 2, 1, 99});
  const F1 R = vec({6, 17, 18, 13.5f});  // solution 1, 2, 3, 4
  F1 X = vec({0, 0, 0, 0});
  LTRI(4, A, D, C, R, X);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(X(i), float(i), 1e-5f) << i;

  // With one unknown, both off-diagonal entries lie outside the matrix, so the 7s must not count
  // and X is 2 / -4 = -0.5.
  F1 X1 = vec({0});
  LTRI(1, vec({7}), vec({-4}), vec({7}), vec({2}), X1);
  EXPECT_FLOAT_EQ(X1(1), -0.5f);
}

// An unknown with a zero pivot keeps the value X held on entry; the rest is solved around it.
TEST(Ltri, ZeroPivotKeepsTheEntryValue) {
  struct Case {
    std::vector<float> a, d, c, r, expected;
  };
  // In the first case row 2 has a zero pivot and keeps 7, and row 3 then solves 1*7 - 2x = -4,
  // giving 5.5. In the second, row 1 keeps 5 and row 2 solves 5 - 2x = -1, giving 3. The kept
  // value must therefore enter the equations of the neighbouring rows.
  const std::vector<Case> cases = {
      {{0, 0, 1}, {-2, 0, -2}, {0, 0, 0}, {-2, 0, -4}, {1, 7, 5.5f}},
      {{0, 1, 0}, {0, -2, 1}, {1, 0, 0}, {3, -1, 2}, {5, 3, 2}},
  };
  for (const Case& c : cases) {
    // X is refilled for each case because LTRI overwrites it, and its entry values 5, 7 and 9 are
    // what a zero pivot has to preserve.
    F1 X = vec({5, 7, 9});
    LTRI(3, vec(c.a), vec(c.d), vec(c.c), vec(c.r), X);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(std::isfinite(X(i)));
      EXPECT_FLOAT_EQ(X(i), c.expected[i - 1]) << i;
    }
  }
}

// A row of three blocks whose equations have the solution 1, 2, 3.
std::unique_ptr<State> one_row() {
  auto S = testing::grid_state(3, 1, 1);
  // The right sides below follow from this diagonal and unit couplings: -4*1 + 2 = -2, 1 - 4*2 + 3
  // = -4 and 2 - 4*3 = -10.
  for (int I = 1; I <= 3; ++I) S->E(I, 1, 1) = -4;
  S->AE(1, 1, 1) = S->AE(2, 1, 1) = 1;
  S->AW(2, 1, 1) = S->AW(3, 1, 1) = 1;
  S->B(1, 1, 1) = -2;
  S->B(2, 1, 1) = -4;
  S->B(3, 1, 1) = -10;
  S->OMEGA = 1;
  S->TOL = 0.001f;
  S->MITR = 50;
  return S;
}

TEST(Lsor, OneRowIsExactAfterOneIteration) {
  auto S = one_row();
  // One sweep solves the whole row directly, yet the call still reports failure: the largest
  // change, 0 to 3 in block 3, exceeds TOL, and no second sweep is allowed to observe a zero
  // change.
  S->MITR = 1;
  LSOR(*S, 1);
  for (int I = 1; I <= 3; ++I) EXPECT_NEAR(S->P(I, 1, 1), float(I), 1e-5f);
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     1 ITERATIONS\r\n"
            "              TOL =  0.0010000          DMAX =       3.0000000\r\n");
}

TEST(Lsor, ConvergenceReportOnlyWhenDue) {
  // Sweep 1 reaches the solution and sweep 2 sees no change, so both calls converge after 2
  // iterations. The message appears just when the step number passed to LSOR, 2, equals NEXTLSOR.
  for (int32_t next : {2, 3}) {
    auto S = one_row();
    S->NEXTLSOR = next;
    LSOR(*S, 2);
    for (int I = 1; I <= 3; ++I) EXPECT_NEAR(S->P(I, 1, 1), float(I), 1e-5f);
    EXPECT_EQ(S->out().text(),
              next == 2 ? "    CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER   2 ITERATIONS     OMEGA =  1.000\r\n"
                          "    DMAX =   0.000000     THETA =   0.000000     RHO1 =   0.000000\r\n\r\n"
                        : "");
  }
}

TEST(Lsor, NoIterationsAllowedKeepsThePressures) {
  auto S = one_row();
  S->MITR = 0;
  S->TOL = 0.01f;
  // 1500 is far from this block's solution of 2, so even one sweep would visibly move it.
  S->P(2, 1, 1) = 1500;
  LSOR(*S, 1);
  EXPECT_EQ(S->P(1, 1, 1), 0.0f);
  EXPECT_EQ(S->P(2, 1, 1), 1500.0f);
  // No sweep has measured a change here, so the DMAX printed is its starting value of 1.
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     0 ITERATIONS\r\n"
            "              TOL =  0.0100000          DMAX =       1.0000000\r\n");
}

TEST(Lsor, SingleBlockOverRelaxed) {
  auto S = testing::grid_state(1, 1, 1);
  S->E(1, 1, 1) = -2;
  S->B(1, 1, 1) = -8;  // X = 4
  S->P(1, 1, 1) = 2;
  S->OMEGA = 1.5f;
  S->MITR = 1;
  LSOR(*S, 1);
  // The relaxed value is 1.5 * 4 - 0.5 * 2 = 5, which overshoots the exact solution 4 because
  // OMEGA is above 1.
  EXPECT_FLOAT_EQ(S->P(1, 1, 1), 1.5f * 4 + (1 - 1.5f) * 2);
}

// Two rows of one block: the second row uses the first row's new value (Gauss-Seidel).
// The error shrinks by 1/4 per sweep; once two ratios agree, OMEGA moves to
// 2 / (1 + sqrt(1 - 0.25)) and keeps that value after the call.
TEST(Lsor, RowsInGaussSeidelOrderAndOmegaAdapts) {
  auto S = testing::grid_state(1, 2, 1);
  S->E(1, 1, 1) = S->E(1, 2, 1) = -2;
  S->AN(1, 1, 1) = 1;
  S->AS(1, 2, 1) = 1;
  S->B(1, 1, 1) = 0;
  S->B(1, 2, 1) = -3;  // solution 1, 2
  S->OMEGA = 1;
  S->TOL = 1e-6f;
  S->MITR = 1;
  LSOR(*S, 1);
  EXPECT_FLOAT_EQ(S->P(1, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(S->P(1, 2, 1), 1.5f);

  // Restarting from zero, the second call makes P(1,1,1) run 0, 0.75, 0.9375, 0.984375. The
  // largest changes are 1.5, 0.75, 0.1875 and 0.046875, with ratios 1.5, 0.5, 0.25 and 0.25. Only
  // the fourth ratio is within TOL1 of the one before it, so OMEGA moves after the last sweep and
  // the pressures are still those of OMEGA = 1.
  S->P(1, 1, 1) = S->P(1, 2, 1) = 0;
  S->MITR = 4;
  S->TOL1 = 0.01f;
  // A fresh report drops the message of the first call, so the text compared below comes from the
  // second call alone.
  S->files.main = textio::Report::in_memory("MAIN.OUT", 6);
  LSOR(*S, 1);
  EXPECT_FLOAT_EQ(S->OMEGA, float(2 / (1 + std::sqrt(0.75L))));
  EXPECT_FLOAT_EQ(S->P(1, 1, 1), 0.984375f);
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     4 ITERATIONS\r\n"
            "              TOL =  0.0000010          DMAX =       0.0468750\r\n");
}

// Solves a 3 x 2 x 2 grid of coupled blocks and checks the equations are met.
TEST(Lsor, ConvergesOnACoupledGrid) {
  auto S = testing::grid_state(3, 2, 2);
  auto& s = *S;
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) {
        s.AW(I, J, K) = I > 1 ? 1.0f : 0.0f;
        s.AE(I, J, K) = I < 3 ? 1.0f : 0.0f;
        s.AS(I, J, K) = J > 1 ? 0.5f : 0.0f;
        s.AN(I, J, K) = J < 2 ? 0.5f : 0.0f;
        s.AT(I, J, K) = K > 1 ? 2.0f : 0.0f;
        s.AB(I, J, K) = K < 2 ? 2.0f : 0.0f;
        const float asum = s.AW(I, J, K) + s.AE(I, J, K) + s.AS(I, J, K) + s.AN(I, J, K) +
                           s.AT(I, J, K) + s.AB(I, J, K);
        // The extra 0.1 makes each diagonal strictly larger than the sum of its couplings. With
        // every pressure at 2000 the equations are then off by 10 * I, so the start is not already
        // a solution.
        s.E(I, J, K) = -(asum + 0.1f);
        s.B(I, J, K) = -0.1f * 2000 - 10.0f * I;
        s.P(I, J, K) = 2000;
      }
  s.OMEGA = 1.2f;
  s.TOL = 1e-3f;
  s.TOL1 = 0.05f;
  s.MITR = 500;
  LSOR(s, 1);
  // Running out of iterations writes a message whatever the step number, so empty text shows that
  // the solver converged within 500 sweeps.
  EXPECT_EQ(s.out().text(), "");
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) {
        // Neighbours outside the grid read as 0 without touching P; their coefficients are zero as
        // well. Long double keeps the cancellation between large terms from hiding the small
        // residual.
        auto p = [&](int i, int j, int k) { return (i < 1 || i > 3 || j < 1 || j > 2 || k < 1 || k > 2) ? 0.0L : (long double)s.P(i, j, k); };
        const long double r = s.AW(I, J, K) * p(I - 1, J, K) + s.AE(I, J, K) * p(I + 1, J, K) +
                              s.AS(I, J, K) * p(I, J - 1, K) + s.AN(I, J, K) * p(I, J + 1, K) +
                              s.AT(I, J, K) * p(I, J, K - 1) + s.AB(I, J, K) * p(I, J, K + 1) +
                              s.E(I, J, K) * p(I, J, K) - s.B(I, J, K);
        EXPECT_NEAR(double(r), 0.0, 0.01) << I << J << K;
      }
  // Successive over-relaxation can converge only with a factor strictly between 0 and 2, so an
  // adapted OMEGA must stay in that range.
  EXPECT_GT(s.OMEGA, 0.0f);
  EXPECT_LT(s.OMEGA, 2.0f);
}

// Sweeps that change nothing give no convergence rate: OMEGA, THETA and RHO1 stay finite.
TEST(Lsor, SweepWithoutChangeSkipsTheAdaptation) {
  for (float omega : {1.0f, 1.2f}) {
    auto S = one_row();
    // The start is the exact solution, so DMAX and THETA are 0 after the first sweep. The large
    // TOL1 lets the ratio comparison pass, leaving the nonzero test on THETA to prevent the
    // division: it would be 0/0 with OMEGA 1 and 0.04/0 with OMEGA 1.2.
    for (int I = 1; I <= 3; ++I) S->P(I, 1, 1) = float(I);
    S->OMEGA = omega;
    S->TOL1 = 1;
    S->NEXTLSOR = 1;
    LSOR(*S, 1);
    EXPECT_EQ(S->OMEGA, omega);
    EXPECT_EQ(S->out().text(), std::string("    CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER   1 ITERATIONS     OMEGA = ") +
                                   (omega == 1.0f ? " 1.000" : " 1.200") +
                                   "\r\n    DMAX =   0.000000     THETA =   0.000000     RHO1 =   0.000000\r\n\r\n");
  }
  // A negative tolerance never converges: the sweeps after the first follow one without change.
  auto S = one_row();
  for (int I = 1; I <= 3; ++I) S->P(I, 1, 1) = float(I);
  // DMAX cannot be negative, so the loop runs to MITR. Sweeps 2 and 3 begin with a previous DMAX
  // of 0, which must not be used as a divisor.
  S->TOL = -1;
  S->TOL1 = 1;
  S->MITR = 3;
  LSOR(*S, 1);
  EXPECT_EQ(S->OMEGA, 1.0f);
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     3 ITERATIONS\r\n"
            "              TOL = -1.0000000          DMAX =       0.0000000\r\n");
}


// The solver one sweep and one row at a time, through LTRI: the reference the line solver's
// rows-at-once sweeps must match bit for bit. The same float expressions as written:
// sim/flow/lsor.cpp (solve_rows_as_written); in double precision: sim/flow/lsor_fast.cpp.
void reference_lsor(State& S, std::string& report) {
  const int II = S.II, JJ = S.JJ, KK = S.KK;
  int32_t ITER = 0;
  // Starting DMAX at 1 makes the first THETA equal to the first sweep's largest change, and it is
  // also the figure reported when no sweep is allowed.
  float DMAX = 1.0f, RHO1 = 0, THETA = 0;
  F1 SUB, DIAG, SUP, R, X, POLDI;
  for (F1* a : {&SUB, &DIAG, &SUP, &R, &X, &POLDI}) a->resize(II);
  for (;;) {
    // Both weights of a sweep come from the OMEGA in force at its start; an OMEGA adapted at the
    // end of a sweep takes effect in the next one.
    const float W1 = float(1 - LD(S.OMEGA));
    const float DMAXOLD = DMAX, THETAOLD = THETA;
    // The limit is tested before a sweep, so convergence on the last permitted sweep still counts
    // as reached. A negative max_solver_iterations sets no cap.
    if (ITER >= S.MITR || (S.limits.max_solver_iterations >= 0 && ITER >= S.limits.max_solver_iterations)) {
      S.out().write(textio::Layout(R"(T15, "CONVERGENCE(LSOR)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", F10.7, 10X, "DMAX = ", F15.7)"),
                    {ITER, S.TOL, DMAX});
      report = "not";
      return;
    }
    ++ITER;
    DMAX = 0;
    for (int K = 1; K <= KK; ++K)
      for (int J = 1; J <= JJ; ++J) {
        // At a grid edge the neighbour index falls back to the row itself, which keeps the read
        // inside P; the coefficient there is zero, so the term adds nothing.
        const int js = J > 1 ? J - 1 : 1, jn = J < JJ ? J + 1 : JJ;
        const int kt = K > 1 ? K - 1 : 1, kb = K < KK ? K + 1 : KK;
        for (int I = 1; I <= II; ++I) {
          POLDI(I) = S.P(I, J, K);
          // X must hold the old pressure on entry, because LTRI leaves it in place for a zero
          // pivot.
          X(I) = POLDI(I);
          SUB(I) = S.AW(I, J, K);
          DIAG(I) = S.E(I, J, K);
          SUP(I) = S.AE(I, J, K);
          R(I) = S.B(I, J, K);
          // The right side is rounded to float after the J neighbours and again after the K
          // neighbours. Merging the two steps could change the last bit and break the exact
          // comparison.
          if (JJ != 1)
            R(I) = float(LD(R(I)) - LD(S.AS(I, J, K)) * S.P(I, js, K) - LD(S.AN(I, J, K)) * S.P(I, jn, K));
          if (KK != 1)
            R(I) = float(LD(R(I)) - LD(S.AT(I, J, K)) * S.P(I, J, kt) - LD(S.AB(I, J, K)) * S.P(I, J, kb));
        }
        LTRI(II, SUB, DIAG, SUP, R, X);
        for (int I = 1; I <= II; ++I) {
          // Storing straight into P lets the rows that follow in this sweep use the new values,
          // which makes the order of J and K part of the result.
          S.P(I, J, K) = float(LD(S.OMEGA) * X(I) + LD(W1) * POLDI(I));
          // The change is taken from the pressure as stored in float, so an update lost to
          // rounding counts as zero.
          const float change = float(LD(S.P(I, J, K)) - POLDI(I));
          if (std::fabs(change) > DMAX) DMAX = std::fabs(change);
        }
      }
    if (S.TOL1 != 0 && DMAXOLD != 0) {
      THETA = float(LD(DMAX) / DMAXOLD);
      // OMEGA is adapted only once two successive ratios agree within TOL1, a sign that the error
      // is shrinking at a steady rate.
      if (THETA != 0 && std::fabs(LD(THETA) - THETAOLD) <= S.TOL1) {
        const LD t = LD(THETA) + S.OMEGA - 1;
        RHO1 = float(t * t / (LD(THETA) * S.OMEGA * S.OMEGA));
        // An estimate of 1 or more would give a zero or negative square root argument, so OMEGA is
        // then left alone.
        if (RHO1 < 1) S.OMEGA = float(LD(2) / (std::sqrt(1 - LD(RHO1)) + 1));
      }
    }
    // The test comes after the adaptation, so the report shows the OMEGA that the next sweep would
    // have used.
    if (DMAX <= S.TOL) {
      S.out().write(textio::Layout(R"(T5, "CONVERGENCE(LSOR)  HAS BEEN REACHED AFTER ", I3, " ITERATIONS", 5X, "OMEGA = ", F6.3, /, T5, "DMAX = ", F10.6, 5X, "THETA = ", F10.6, 5X, "RHO1 = ", F10.6, /)"),
                    {ITER, S.OMEGA, DMAX, THETA, RHO1});
      report = "yes";
      return;
    }
  }
}

// A diagonally dominant (or, with weak, not) pressure-like system on a grid, from a seed.
void random_system(State& s, unsigned seed, float weak, float zero_pivots) {
  // Seeding inside the function means two calls with the same arguments fill two states with
  // identical systems.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  for (int K = 1; K <= s.KK; ++K)
    for (int J = 1; J <= s.JJ; ++J)
      for (int I = 1; I <= s.II; ++I) {
        s.AW(I, J, K) = I > 1 ? 1 + 9 * u(rng) : 0.0f;
        s.AE(I, J, K) = I < s.II ? 1 + 9 * u(rng) : 0.0f;
        s.AS(I, J, K) = J > 1 ? 5 * u(rng) : 0.0f;
        s.AN(I, J, K) = J < s.JJ ? 5 * u(rng) : 0.0f;
        s.AT(I, J, K) = K > 1 ? 20 * u(rng) : 0.0f;
        s.AB(I, J, K) = K < s.KK ? 20 * u(rng) : 0.0f;
        const float asum = s.AW(I, J, K) + s.AE(I, J, K) + s.AS(I, J, K) + s.AN(I, J, K) + s.AT(I, J, K) +
                           s.AB(I, J, K);
        // With weak at 0 the diagonal exceeds the sum of the couplings by at least 0.01; with weak
        // at 0.5 it can fall to roughly half that sum.
        s.E(I, J, K) = -(asum * (1 - weak * u(rng)) + 0.3f * asum * u(rng) + 0.01f);
        s.B(I, J, K) = -0.01f * 3 - 0.05f * u(rng);
        s.P(I, J, K) = 2 + u(rng);
        // A block cut off from its row: no pore volume, no coefficients.
        if (u(rng) < zero_pivots) {
          // The neighbours keep their coefficients toward this block, so its unchanged pressure
          // still feeds their equations.
          s.E(I, J, K) = s.AW(I, J, K) = s.AE(I, J, K) = s.AS(I, J, K) = s.AN(I, J, K) = 0;
          s.AT(I, J, K) = s.AB(I, J, K) = s.B(I, J, K) = 0;
        }
      }
}

// The tests that compare the solver with the expressions as written run twice: with the checks
// of its double-precision results in the widest form the processor has, and in the two-at-a-time
// form every x86-64 processor has.
// (The setting is the store's: S.flow.lsor.wide_checks.)
class LsorChecks : public ::testing::TestWithParam<bool> {
 protected:
  std::unique_ptr<State> grid(int ii, int jj, int kk) const {
    auto s = testing::grid_state(ii, jj, kk);
    s->flow.lsor.wide_checks = GetParam();
    return s;
  }
};
INSTANTIATE_TEST_SUITE_P(WideAndNarrow, LsorChecks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Wide" : "Narrow"; });

// Many sweeps at once (side by side on one thread, or each on a thread of its own), in double
// precision where that gives the same values, give exactly the pressures, iteration count, OMEGA
// and reports of one sweep at a time by the extended-precision expressions: grids of every shape (single rows, columns, layers), OMEGA fixed or adapting,
// iteration limits met before and after convergence, zero pivots.
TEST_P(LsorChecks, SweepsAtOnceMatchOneSweepAtATimeBitForBit) {
  struct Case {
    int ii, jj, kk;
    float omega, tol, tol1;
    int32_t mitr, cap;
    float weak, zero;
  };
  const std::vector<Case> cases = {
      {1, 1, 1, 1.5f, 1e-4f, 0, 50, -1, 0, 0},      {7, 1, 1, 1.2f, 1e-4f, 0, 50, -1, 0, 0},
      {1, 9, 1, 1.7f, 1e-3f, 0, 200, -1, 0, 0},     {1, 1, 8, 1.7f, 1e-3f, 0.05f, 200, -1, 0, 0},
      {10, 10, 1, 1.5f, 1e-3f, 0, 500, -1, 0, 0},   {10, 10, 1, 1.0f, 1e-3f, 0.1f, 500, -1, 0, 0},
      {6, 5, 4, 1.8f, 1e-2f, 0, 500, -1, 0, 0},     {6, 5, 4, 1.2f, 1e-4f, 0.02f, 500, -1, 0, 0},
      {9, 2, 3, 1.9f, 1e-3f, 0, 7, -1, 0, 0},       {9, 2, 3, 1.9f, 1e-3f, 0, 500, 5, 0, 0},
      {12, 7, 3, 1.6f, 1e-3f, 0.03f, 500, -1, 0.5f, 0.05f}, {5, 20, 1, 1.3f, 1e-5f, 0, 500, -1, 0.2f, 0.1f},
      {3, 3, 12, 1.4f, 1e-3f, 0, 500, -1, 0, 0},   {4, 1, 6, 1.5f, 1e-3f, 1.0f, 500, -1, 0, 0},
      // Rows of 16 blocks and more, solved in double precision where that gives the same values
      // (even and odd lengths: blocks taken two at a time), in two layers, one, several, and
      // single columns of layers.
      {40, 6, 2, 1.6f, 1e-4f, 0.02f, 500, -1, 0.1f, 0.02f}, {33, 9, 1, 1.5f, 1e-4f, 0.02f, 500, -1, 0, 0.02f},
      {16, 3, 4, 1.8f, 1e-3f, 0, 500, -1, 0, 0},    {17, 1, 3, 1.4f, 1e-4f, 0.05f, 500, 9, 0.3f, 0.05f},
      {20, 5, 1, 1.5f, 1e-5f, 0, 500, -1, 0.2f, 0.1f},
  };
  std::vector<Case> all = cases;
  // Many layers and one long layer, OMEGA adapting, stopped by the sweep limit after each number of
  // sweeps up to beyond the sweeps under way at once, and by convergence.
  for (int32_t cap = 1; cap <= 9; ++cap) {
    all.push_back({20, 4, 6, 1.7f, 1e-3f, 0.05f, 500, cap, 0, 0});
    all.push_back({24, 12, 1, 1.5f, 1e-3f, 0.05f, 500, cap, 0, 0.02f});
  }
  all.push_back({20, 4, 6, 1.7f, 1e-3f, 0.05f, 500, -1, 0, 0});
  all.push_back({18, 3, 2, 1.9f, 1e-4f, 0, 500, -1, 0.1f, 0});
  unsigned seed = 1;
  for (const Case& c : all)
    for (int rep = 0; rep < 3; ++rep, ++seed)
      // The sweeps on one thread, side by side, and each on a thread of its own.
      for (int threads : {1, 2, 3, 4}) {
        auto A = grid(c.ii, c.jj, c.kk);
        auto B = grid(c.ii, c.jj, c.kk);
        B->flow.lsor.threads = threads;
        for (State* s : {A.get(), B.get()}) {
          random_system(*s, seed, c.weak, c.zero);
          s->OMEGA = c.omega;
          s->TOL = c.tol;
          s->TOL1 = c.tol1;
          s->MITR = c.mitr;
          s->limits.max_solver_iterations = c.cap;
          s->NEXTLSOR = 1;
        }
        std::string expected;
        reference_lsor(*A, expected);
        LSOR(*B, 1);
        SCOPED_TRACE(std::to_string(c.ii) + "x" + std::to_string(c.jj) + "x" + std::to_string(c.kk) + " seed " +
                     std::to_string(seed) + " threads " + std::to_string(threads) + " converged: " + expected);
        EXPECT_EQ(std::bit_cast<uint32_t>(A->OMEGA), std::bit_cast<uint32_t>(B->OMEGA));
        EXPECT_EQ(A->out().text(), B->out().text());
        int differ = 0;
        for (int K = 1; K <= c.kk; ++K)
          for (int J = 1; J <= c.jj; ++J)
            for (int I = 1; I <= c.ii; ++I)
              differ += std::bit_cast<uint32_t>(A->P(I, J, K)) != std::bit_cast<uint32_t>(B->P(I, J, K));
        EXPECT_EQ(differ, 0);
      }
}

// Results that double precision would round to another float than the extended-precision
// expressions do: each exact value lies just above the midpoint between 1 and 1 + 2^-23, by
// 2^-60, which a double loses (it then rounds to 1 by the tie rule) and extended precision keeps.
// One per link of the solver: the forward recurrence, the back substitution, the relaxation.
TEST_P(LsorChecks, ResultsNearARoundingBoundaryAreThoseOfTheExtendedExpressions) {
  const float above_one = 1 + 0x1p-23f;            // the float above 1
  const float small = 0x1p-24f * (1 - 0x1p-18f);   // times (1 + 2^-18): 2^-24 - 2^-60
  const float factor = 1 + 0x1p-18f;
  ASSERT_EQ(float(double(above_one) - double(small) * double(factor)), 1.0f);  // what a double gives
  struct Case {
    const char* link;
    int ii;
    std::vector<float> e, aw, ae, b, p;
    float omega;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      // g2 = (B2 - AW2 * g1) / 1 with g1 = B1 = 1 + 2^-18.
      {"forward", 2, {1, 1}, {0, small}, {0, 0}, {factor, above_one}, {0, 0}, 1, {factor, above_one}},
      // X1 = g1 - GAM1 * X2 with GAM1 = AE1 / E1 and X2 = B2 = 1 + 2^-18.
      {"back", 2, {1, 1}, {0, 0}, {small, 0}, {above_one, factor}, {0, 0}, 1, {above_one, factor}},
      // P = OMEGA * X + (1 - OMEGA) * POLD with 1 - OMEGA rounded to 1 and POLD = 1 + 2^-23.
      {"relaxation", 1, {1}, {0}, {0}, {factor}, {above_one}, -small, {above_one}},
  };
  // Rows of 16 blocks (shorter ones are solved as written): the case in the first blocks, the
  // others on their own.
  const int ii = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    auto A = grid(ii, 1, 1);
    auto B = grid(ii, 1, 1);
    for (State* s : {A.get(), B.get()}) {
      for (int I = 1; I <= ii; ++I) {
        const bool in_case = I <= c.ii;
        s->E(I, 1, 1) = in_case ? c.e[I - 1] : 1;
        s->AW(I, 1, 1) = in_case ? c.aw[I - 1] : 0;
        s->AE(I, 1, 1) = in_case ? c.ae[I - 1] : 0;
        s->B(I, 1, 1) = in_case ? c.b[I - 1] : 3;
        s->P(I, 1, 1) = in_case ? c.p[I - 1] : 3;
      }
      s->OMEGA = c.omega;
      s->TOL = 1e-4f;
      s->MITR = 1;
    }
    std::string converged;
    reference_lsor(*A, converged);
    LSOR(*B, 1);
    for (int I = 1; I <= c.ii; ++I) {
      EXPECT_EQ(std::bit_cast<uint32_t>(A->P(I, 1, 1)), std::bit_cast<uint32_t>(c.expected[I - 1])) << I;
      EXPECT_EQ(std::bit_cast<uint32_t>(B->P(I, 1, 1)), std::bit_cast<uint32_t>(c.expected[I - 1])) << I;
    }
  }
}

// The same for the right side, in both directions that form it: the first row of 16 blocks
// solves to 1 + 2^-18, and the second row's right side is 1 + 2^-23 minus (2^-24 - 2^-60) times
// the first row's value.
TEST_P(LsorChecks, RightSidesNearARoundingBoundaryAreThoseOfTheExtendedExpressions) {
  const float above_one = 1 + 0x1p-23f, small = 0x1p-24f * (1 - 0x1p-18f), factor = 1 + 0x1p-18f;
  for (const bool layers : {false, true}) {
    SCOPED_TRACE(layers ? "between layers" : "between rows");
    const int jj = layers ? 1 : 2, kk = layers ? 2 : 1;
    auto A = grid(16, jj, kk);
    auto B = grid(16, jj, kk);
    for (State* s : {A.get(), B.get()}) {
      for (int I = 1; I <= 16; ++I) {
        const int J2 = layers ? 1 : 2, K2 = layers ? 2 : 1;
        s->E(I, 1, 1) = s->E(I, J2, K2) = 1;
        s->B(I, 1, 1) = factor;
        s->B(I, J2, K2) = above_one;
        (layers ? s->AT(I, J2, K2) : s->AS(I, J2, K2)) = small;
      }
      s->OMEGA = 1;
      s->TOL = 1e-4f;
      s->MITR = 1;
    }
    std::string converged;
    reference_lsor(*A, converged);
    LSOR(*B, 1);
    for (int I = 1; I <= 16; ++I) {
      const float a = layers ? A->P(I, 1, 2) : A->P(I, 2, 1), b = layers ? B->P(I, 1, 2) : B->P(I, 2, 1);
      EXPECT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(above_one)) << I;
      EXPECT_EQ(std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(above_one)) << I;
    }
  }
}

// A right side whose second difference cancels the first: B - AS*PS = 0.75 - (2^-31 + 2^-54) is a
// tie in double precision (rounded to even, the 2^-54 lost), which the extended difference keeps;
// minus AN*PN = 0.75 leaves -(2^-31 + 2^-54) as written, a float, and -2^-31 in double precision,
// which lies nowhere near a midpoint: only the exponent gap between the two differences tells. On
// a 16 x 3 x 1 grid the middle row reads the first row (solved to 1) and the last (1 before the
// sweep).
TEST_P(LsorChecks, RightSideWhoseDifferencesCancelIsThatOfTheExtendedExpressions) {
  const float as = 0x1p-31f + 0x1p-54f, expected = -(0x1p-31f + 0x1p-54f);
  ASSERT_NE(float(double(0.75f) - double(as) - 0.75), expected);  // what a double gives
  auto A = grid(16, 3, 1);
  auto B = grid(16, 3, 1);
  for (State* s : {A.get(), B.get()}) {
    for (int I = 1; I <= 16; ++I) {
      for (int J = 1; J <= 3; ++J) {
        s->E(I, J, 1) = 1;
        s->B(I, J, 1) = 1;
        s->P(I, J, 1) = 1;
      }
      s->B(I, 2, 1) = 0.75f;
      s->AS(I, 2, 1) = as;
      s->AN(I, 2, 1) = 0.75f;
    }
    s->OMEGA = 1;
    s->TOL = 1e-4f;
    s->MITR = 1;
  }
  std::string converged;
  reference_lsor(*A, converged);
  LSOR(*B, 1);
  for (int I = 1; I <= 16; ++I) {
    EXPECT_EQ(std::bit_cast<uint32_t>(A->P(I, 2, 1)), std::bit_cast<uint32_t>(expected)) << I;
    EXPECT_EQ(std::bit_cast<uint32_t>(B->P(I, 2, 1)), std::bit_cast<uint32_t>(expected)) << I;
  }
}

// The certificate's predicates, in every form (one at a time, two at a time, eight at a time where
// the processor has AVX-512), on a result placed at each position of a run of nine (every lane and
// the tail): within the link window around a midpoint (kMidpoint - 16 <= bits < kMidpoint + 16)
// or outside the exponents 898 .. 1149, a result is flagged; and a right side's first difference
// more than 2^6 above the second in exponent.
TEST(LsorCertificate, FlagsResultsNearAMidpointOrOutOfRangeAndRightSidesWithAnExponentGap) {
  // 1.5 * 2^(exponent - 1023) with the 29 bits below single precision at kMidpoint + offset.
  auto result = [](uint32_t exponent, int offset) {
    const uint64_t fraction = (uint64_t(1) << 51) | uint64_t(int64_t(lsor::kMidpoint) + offset);
    return std::bit_cast<double>((uint64_t(exponent) << 52) | fraction);
  };
  auto with_exponent = [](uint32_t exponent) { return std::bit_cast<double>(uint64_t(exponent) << 52); };
  struct Case {
    double q;
    bool flagged;
  };
  std::vector<Case> cases;
  for (const int offset : {0, 2, -2, 15, -15, -16}) cases.push_back({result(1023, offset), true});
  for (const int offset : {16, 17, -17, 1 << 20, -(1 << 20)}) cases.push_back({result(1023, offset), false});
  for (const uint32_t e : {0u, 897u, 1150u, 2047u}) cases.push_back({with_exponent(e), true});
  for (const uint32_t e : {898u, 1023u, 1149u}) cases.push_back({with_exponent(e), false});
  const double plain = with_exponent(1023);
  for (const Case& c : cases)
    for (std::size_t at = 0; at < 9; ++at) {
      SCOPED_TRACE(std::to_string(c.q) + " at " + std::to_string(at));
      std::vector<double> q(9, plain);
      q[at] = c.q;
      EXPECT_EQ(lsor::risky(c.q, lsor::kLinkWindow) != 0, c.flagged);
      EXPECT_EQ(lsor::any_risky_sse2(q.data(), q.size(), lsor::kLinkWindow), c.flagged);
      EXPECT_EQ(lsor::any_risky(q.data(), q.size(), lsor::kLinkWindow, true), c.flagged);
    }
  // The right sides' window: 512 units.
  EXPECT_TRUE(lsor::risky(result(1023, -512), lsor::kRightSideWindow));
  EXPECT_TRUE(lsor::risky(result(1023, 511), lsor::kRightSideWindow));
  EXPECT_FALSE(lsor::risky(result(1023, 512), lsor::kRightSideWindow));
  EXPECT_FALSE(lsor::risky(result(1023, -513), lsor::kRightSideWindow));
  // Exponent gaps of the first difference over the second.
  for (const int gap : {-3, 0, 6, 7, 30})
    for (std::size_t at = 0; at < 9; ++at) {
      SCOPED_TRACE("gap " + std::to_string(gap) + " at " + std::to_string(at));
      std::vector<double> d1(9, plain), d2(9, plain);
      d1[at] = with_exponent(uint32_t(1000 + gap));
      d2[at] = with_exponent(1000);
      const bool flagged = gap > 6;
      EXPECT_EQ(lsor::gap(d1[at], d2[at]) != 0, flagged);
      EXPECT_EQ(lsor::any_gap_sse2(d1.data(), d2.data(), 9), flagged);
      EXPECT_EQ(lsor::any_gap(d1.data(), d2.data(), 9, true), flagged);
    }
}

}  // namespace
}  // namespace permsim
