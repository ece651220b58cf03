// Line relaxation solver and its tridiagonal row solve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/testing/test_support.h"
#include "sim/flow/flow.h"

namespace permsim {
namespace {

F1 vec(std::vector<float> v) {
  F1 a;
  a.resize(int(v.size()));
  for (int i = 1; i <= int(v.size()); ++i) a(i) = v[i - 1];
  return a;
}

TEST(Ltri, SolvesATridiagonalSystem) {
  const F1 A = vec({99, 1, -2, 0.5f}), D = vec({4, 5, 6, 3}), C = vec({1, 2, 1, 99});
  const F1 R = vec({6, 17, 18, 13.5f});  // solution 1, 2, 3, 4
  F1 X = vec({0, 0, 0, 0});
  LTRI(4, A, D, C, R, X);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(X(i), float(i), 1e-5f) << i;

  F1 X1 = vec({0});
  LTRI(1, vec({7}), vec({-4}), vec({7}), vec({2}), X1);
  EXPECT_FLOAT_EQ(X1(1), -0.5f);
}

// An unknown with a zero pivot keeps the value X held on entry; the rest is solved around it.
TEST(Ltri, ZeroPivotKeepsTheEntryValue) {
  struct Case {
    std::vector<float> a, d, c, r, expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1}, {-2, 0, -2}, {0, 0, 0}, {-2, 0, -4}, {1, 7, 5.5f}},
      {{0, 1, 0}, {0, -2, 1}, {1, 0, 0}, {3, -1, 2}, {5, 3, 2}},
  };
  for (const Case& c : cases) {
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
  S->MITR = 1;
  LSOR(*S, 1);
  for (int I = 1; I <= 3; ++I) EXPECT_NEAR(S->P(I, 1, 1), float(I), 1e-5f);
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     1 ITERATIONS\r\n"
            "              TOL =  0.0010000          DMAX =       3.0000000\r\n");
}

TEST(Lsor, ConvergenceReportOnlyWhenDue) {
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
  S->P(2, 1, 1) = 1500;
  LSOR(*S, 1);
  EXPECT_EQ(S->P(1, 1, 1), 0.0f);
  EXPECT_EQ(S->P(2, 1, 1), 1500.0f);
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

  S->P(1, 1, 1) = S->P(1, 2, 1) = 0;
  S->MITR = 4;
  S->TOL1 = 0.01f;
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
        s.E(I, J, K) = -(asum + 0.1f);
        s.B(I, J, K) = -0.1f * 2000 - 10.0f * I;
        s.P(I, J, K) = 2000;
      }
  s.OMEGA = 1.2f;
  s.TOL = 1e-3f;
  s.TOL1 = 0.05f;
  s.MITR = 500;
  LSOR(s, 1);
  EXPECT_EQ(s.out().text(), "");
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) {
        auto p = [&](int i, int j, int k) { return (i < 1 || i > 3 || j < 1 || j > 2 || k < 1 || k > 2) ? 0.0L : (long double)s.P(i, j, k); };
        const long double r = s.AW(I, J, K) * p(I - 1, J, K) + s.AE(I, J, K) * p(I + 1, J, K) +
                              s.AS(I, J, K) * p(I, J - 1, K) + s.AN(I, J, K) * p(I, J + 1, K) +
                              s.AT(I, J, K) * p(I, J, K - 1) + s.AB(I, J, K) * p(I, J, K + 1) +
                              s.E(I, J, K) * p(I, J, K) - s.B(I, J, K);
        EXPECT_NEAR(double(r), 0.0, 0.01) << I << J << K;
      }
  EXPECT_GT(s.OMEGA, 0.0f);
  EXPECT_LT(s.OMEGA, 2.0f);
}

// Sweeps that change nothing give no convergence rate: OMEGA, THETA and RHO1 stay finite.
TEST(Lsor, SweepWithoutChangeSkipsTheAdaptation) {
  for (float omega : {1.0f, 1.2f}) {
    auto S = one_row();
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
  S->TOL = -1;
  S->TOL1 = 1;
  S->MITR = 3;
  LSOR(*S, 1);
  EXPECT_EQ(S->OMEGA, 1.0f);
  EXPECT_EQ(S->out().text(),
            "              CONVERGENCE(LSOR)  WAS NOT REACHED IN     3 ITERATIONS\r\n"
            "              TOL = -1.0000000          DMAX =       0.0000000\r\n");
}

}  // namespace
}  // namespace permsim
