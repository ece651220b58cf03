// Multigrid pressure solver (METHOD 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "sim/flow/flow.h"
#include "sim/testing/multigrid.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

// Weights of the coupling along I, J and K, and the accumulation term.
struct Coupling {
  float x = 1, y = 1, z = 1, accumulation = 0.05f;
};

// The equation of a coupled, nonsymmetric seven-point system into a store, whose exact solution
// is P = 2000 + 10 I - 5 J + 20 K: the coefficient toward a neighbour differs from the
// neighbour's coefficient back (as formation volume factors make them), and an accumulation
// term keeps the diagonal dominant. P is left as it is.
void set_equation(State& s, Coupling w) {
  const int ii = s.II, jj = s.JJ, kk = s.KK;
  auto exact = [](int I, int J, int K) { return 2000.0L + 10 * I - 5 * J + 20 * K; };
  for (int K = 1; K <= kk; ++K)
    for (int J = 1; J <= jj; ++J)
      for (int I = 1; I <= ii; ++I) {
        const float f = 1.0f + 0.01f * float(I + 2 * J + 3 * K);
        s.AW(I, J, K) = I > 1 ? 3.0f * w.x * f : 0.0f;
        s.AE(I, J, K) = I < ii ? 3.2f * w.x * f : 0.0f;
        s.AS(I, J, K) = J > 1 ? 1.0f * w.y * f : 0.0f;
        s.AN(I, J, K) = J < jj ? 0.9f * w.y * f : 0.0f;
        s.AT(I, J, K) = K > 1 ? 8.0f * w.z * f : 0.0f;
        s.AB(I, J, K) = K < kk ? 7.5f * w.z * f : 0.0f;
        const float asum = s.AW(I, J, K) + s.AE(I, J, K) + s.AS(I, J, K) + s.AN(I, J, K) + s.AT(I, J, K) +
                           s.AB(I, J, K);
        s.E(I, J, K) = -(asum + w.accumulation);
      }
  for (int K = 1; K <= kk; ++K)
    for (int J = 1; J <= jj; ++J)
      for (int I = 1; I <= ii; ++I) {
        long double b = LD(s.E(I, J, K)) * exact(I, J, K);
        if (I > 1) b += LD(s.AW(I, J, K)) * exact(I - 1, J, K);
        if (I < ii) b += LD(s.AE(I, J, K)) * exact(I + 1, J, K);
        if (J > 1) b += LD(s.AS(I, J, K)) * exact(I, J - 1, K);
        if (J < jj) b += LD(s.AN(I, J, K)) * exact(I, J + 1, K);
        if (K > 1) b += LD(s.AT(I, J, K)) * exact(I, J, K - 1);
        if (K < kk) b += LD(s.AB(I, J, K)) * exact(I, J, K + 1);
        s.B(I, J, K) = float(b);
      }
}

std::unique_ptr<State> coupled(int ii, int jj, int kk, Coupling w = {}) {
  auto S = testing::grid_state(ii, jj, kk);
  State& s = *S;
  set_equation(s, w);
  s.P.fill(2000);
  s.MITR = 100;
  s.NEXTLSOR = 0;
  return S;
}

float exact(int I, int J, int K) { return float(2000.0L + 10 * I - 5 * J + 20 * K); }

float largest_error(const State& s) {
  float d = 0;
  for (int K = 1; K <= s.KK; ++K)
    for (int J = 1; J <= s.JJ; ++J)
      for (int I = 1; I <= s.II; ++I) d = std::max(d, std::fabs(s.P(I, J, K) - exact(I, J, K)));
  return d;
}

// Grids of one block, one row, one plane and several layers all reach the solution; the report
// is written only in the step it is due, with the iterations and the relative residual.
TEST(Pfmg, SolvesNonsymmetricSystemsOnEveryGridShape) {
  PERMSIM_NEEDS_MULTIGRID();
  for (auto g : {std::array<int, 3>{1, 1, 1}, {7, 1, 1}, {6, 5, 1}, {9, 6, 4}, {3, 4, 12}}) {
    auto S = coupled(g[0], g[1], g[2]);
    S->NEXTLSOR = 3;
    PFMG(*S, 2);
    EXPECT_LT(largest_error(*S), 0.002f) << g[0] << "x" << g[1] << "x" << g[2];
    EXPECT_EQ(S->out().text(), "");
    PFMG(*S, 3);  // from the solution: converged at once
    const std::string text = S->out().text();
    EXPECT_TRUE(std::regex_match(text, std::regex("    CONVERGENCE\\(PFMG\\)  HAS BEEN REACHED AFTER +[0-9]+ ITERATIONS"
                                                  "     RELATIVE RESIDUAL = +0\\.[0-9]{3}E-[0-9]{2}\r\n\r\n")))
        << text;
  }
}

TEST(Pfmg, ReachesTheToleranceFromAFarStart) {
  PERMSIM_NEEDS_MULTIGRID();
  auto S = coupled(20, 15, 6);
  for (int K = 1; K <= 6; ++K)
    for (int J = 1; J <= 15; ++J)
      for (int I = 1; I <= 20; ++I) S->P(I, J, K) = 14.7f;
  S->NEXTLSOR = 1;
  PFMG(*S, 1);
  EXPECT_LT(largest_error(*S), 0.01f);
  std::smatch m;
  const std::string text = S->out().text();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("AFTER +([0-9]+) ITERATIONS +RELATIVE RESIDUAL = +(\\S+)"))) << text;
  EXPECT_GT(std::stoi(m[1]), 0);
  EXPECT_LE(std::stof(m[2]), kPfmgTolerance);
}

// No iteration allowed (MITR 0, or the run's own bound): the pressures stay and the report of
// non-convergence gives the residual of the start.
TEST(Pfmg, NoIterationsAllowedKeepsThePressures) {
  PERMSIM_NEEDS_MULTIGRID();
  for (int bound : {-1, 0}) {
    auto S = coupled(4, 3, 2);
    S->MITR = bound < 0 ? 0 : 50;
    S->limits.max_solver_iterations = bound;
    PFMG(*S, 1);
    EXPECT_EQ(S->P(2, 2, 2), 2000.0f);
    const std::string text = S->out().text();
    EXPECT_TRUE(std::regex_match(text, std::regex("              CONVERGENCE\\(PFMG\\)  WAS NOT REACHED IN     0 ITERATIONS\r\n"
                                                  "              TOL =  0\\.100E-06          RELATIVE RESIDUAL =  0\\.[0-9]{3}E[-+][0-9]{2}\r\n")))
        << text;
  }
}

// One iteration is not enough from a far start: the last iterate stands, the failure is
// reported whatever NEXTLSOR says (and the pressures have moved toward the solution).
TEST(Pfmg, NonConvergenceIsReportedAndTheLastIterateStands) {
  PERMSIM_NEEDS_MULTIGRID();
  auto S = coupled(20, 15, 6);
  for (int K = 1; K <= 6; ++K)
    for (int J = 1; J <= 15; ++J)
      for (int I = 1; I <= 20; ++I) S->P(I, J, K) = 14.7f;
  S->MITR = 1;
  S->NEXTLSOR = 99;
  PFMG(*S, 1);
  const std::string text = S->out().text();
  EXPECT_TRUE(std::regex_match(text, std::regex("              CONVERGENCE\\(PFMG\\)  WAS NOT REACHED IN     1 ITERATIONS\r\n"
                                                "              TOL =  0\\.100E-06          RELATIVE RESIDUAL = .*\r\n")))
      << text;
  EXPECT_LT(largest_error(*S), 2000 - 14.7f);
}

// An equation holding a value that is not a finite number: no solve; that block's pressure is
// not a number either (the time-step loop's finiteness check then names it), the others keep
// theirs, nothing is printed but the report of non-convergence, which says why.
TEST(Pfmg, NonFiniteEquationGivesANonFinitePressure) {
  PERMSIM_NEEDS_MULTIGRID();
  for (int which : {0, 1}) {
    auto S = coupled(6, 5, 3);
    if (which == 0) S->B(3, 2, 2) = std::nanf("");
    else S->AN(3, 2, 2) = std::numeric_limits<float>::infinity();
    ::testing::internal::CaptureStdout();
    PFMG(*S, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(S->out().text(),
              "              CONVERGENCE(PFMG)  WAS NOT REACHED IN     0 ITERATIONS: A VALUE IS NOT A FINITE NUMBER\r\n"
              "              TOL =  0.100E-06          RELATIVE RESIDUAL = **********\r\n");
    EXPECT_TRUE(std::isnan(S->P(3, 2, 2)));
    EXPECT_EQ(S->P(1, 1, 1), 2000.0f);
  }
}

// A block without any equation (no pore volume, no connection) keeps its pressure, as the line
// solver's zero pivot does; the others are solved around it.
TEST(Pfmg, BlockWithoutAnEquationKeepsItsPressure) {
  PERMSIM_NEEDS_MULTIGRID();
  auto S = testing::grid_state(3, 1, 1);
  State& s = *S;
  s.E(1, 1, 1) = -2;
  s.B(1, 1, 1) = -8;  // P = 4
  s.P(2, 1, 1) = 1234.5f;
  s.E(3, 1, 1) = -4;
  s.B(3, 1, 1) = -4;  // P = 1
  s.MITR = 20;
  PFMG(s, 1);
  EXPECT_NEAR(s.P(1, 1, 1), 4.0f, 1e-5f);
  EXPECT_EQ(s.P(2, 1, 1), 1234.5f);
  EXPECT_NEAR(s.P(3, 1, 1), 1.0f, 1e-5f);
}

// The same system solved twice, and on a second store, gives the same bits (the solver's grid
// and matrix are kept by the store between calls and made afresh for another grid size).
TEST(Pfmg, RepeatedSolvesGiveTheSameBits) {
  PERMSIM_NEEDS_MULTIGRID();
  auto a = coupled(9, 6, 4), b = coupled(9, 6, 4), c = coupled(5, 5, 5);
  PFMG(*a, 1);
  PFMG(*c, 1);
  PFMG(*b, 1);
  const F3 first = a->P;
  for (int K = 1; K <= 4; ++K)
    for (int J = 1; J <= 6; ++J)
      for (int I = 1; I <= 9; ++I) a->P(I, J, K) = 2000;
  PFMG(*a, 2);
  for (int K = 1; K <= 4; ++K)
    for (int J = 1; J <= 6; ++J)
      for (int I = 1; I <= 9; ++I) {
        EXPECT_EQ(a->P(I, J, K), first(I, J, K));
        EXPECT_EQ(b->P(I, J, K), first(I, J, K));
      }
  EXPECT_LT(largest_error(*c), 0.002f);
}

// Iterations of the last convergence report in a text, -1 when there is none.
int reported_iterations(const std::string& text) {
  std::smatch m;
  int n = -1;
  for (auto it = text.cbegin(); std::regex_search(it, text.cend(), m, std::regex("(AFTER|IN) +([0-9]+) ITERATIONS"));
       it = m.suffix().first)
    n = std::stoi(m[2]);
  return n;
}

// The solver keeps its multigrid hierarchy from one solve to the next: made of one matrix, it
// still takes later, quite different matrices to the tolerance (coupling made a hundred times
// stronger or weaker along one axis, the accumulation term nearly gone), each solved to within
// the same distance of its exact solution as on a hierarchy of its own.
TEST(Pfmg, KeptHierarchySolvesChangedMatricesToTheTolerance) {
  PERMSIM_NEEDS_MULTIGRID();
  auto S = coupled(16, 12, 6);
  PFMG(*S, 1);
  ASSERT_LT(largest_error(*S), 0.002f);
  int N = 1;
  for (Coupling w : {Coupling{1.01f, 0.99f, 1.02f, 0.05f}, Coupling{100, 1, 1, 0.05f}, Coupling{1, 1, 0.01f, 0.05f},
                     Coupling{1, 100, 0.01f, 0.05f}, Coupling{1, 1, 1, 1e-4f}, Coupling{0.01f, 0.01f, 100, 10}}) {
    ++N;
    set_equation(*S, w);
    S->P.fill(2000);
    S->NEXTLSOR = N;
    PFMG(*S, N);
    auto fresh = coupled(16, 12, 6, w);
    PFMG(*fresh, 1);
    const std::string case_name = std::to_string(w.x) + " " + std::to_string(w.y) + " " + std::to_string(w.z) + " " +
                                  std::to_string(w.accumulation);
    EXPECT_LT(largest_error(*S), std::max(0.002f, 2 * largest_error(*fresh))) << case_name;
    std::smatch m;
    const std::string text = S->out().text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("HAS BEEN REACHED AFTER +[0-9]+ ITERATIONS +RELATIVE RESIDUAL = +(\\S+)\r\n\r\n$")))
        << case_name << "\n" << text;
    EXPECT_LE(std::stof(m[1]), kPfmgTolerance) << case_name;
  }
}

// A kept hierarchy that cannot reach the tolerance within the iterations allowed is made afresh
// and the solve restarts from the pressures on entry: the answer is then the one a solver of its
// own gives, to the bit, in as many iterations. Here the kept one is of a matrix coupled mostly
// along I and the new one mostly along K, with just the iterations a fresh hierarchy needs.
TEST(Pfmg, KeptHierarchyThatFallsShortIsMadeAfresh) {
  PERMSIM_NEEDS_MULTIGRID();
  const Coupling before{100, 1, 0.01f, 0.05f}, after{0.01f, 1, 100, 0.05f};
  auto fresh = coupled(16, 12, 6, after);
  fresh->NEXTLSOR = 1;
  PFMG(*fresh, 1);
  const int needed = reported_iterations(fresh->out().text());
  ASSERT_GT(needed, 0);

  auto S = coupled(16, 12, 6, before);
  PFMG(*S, 1);
  set_equation(*S, after);
  S->P.fill(2000);
  S->MITR = needed;
  S->NEXTLSOR = 2;
  PFMG(*S, 2);
  EXPECT_EQ(reported_iterations(S->out().text()), needed) << S->out().text();
  for (int K = 1; K <= 6; ++K)
    for (int J = 1; J <= 12; ++J)
      for (int I = 1; I <= 16; ++I) ASSERT_EQ(S->P(I, J, K), fresh->P(I, J, K)) << I << " " << J << " " << K;
}

}  // namespace
}  // namespace permsim

namespace permsim {
namespace {

// A solve that stops because the iteration met a value that is not a finite number (a centre
// coefficient of zero beside nonzero couplings: the multigrid smoother divides by it) says so in
// its line, and the pressures of the start stand.
TEST(Pfmg, AnIterationThatMeetsANonFiniteValueSaysSo) {
  PERMSIM_NEEDS_MULTIGRID();
  auto S = coupled(6, 5, 3);
  for (int K = 1; K <= 3; ++K)
    for (int J = 1; J <= 5; ++J)
      for (int I = 1; I <= 6; ++I) S->E(I, J, K) = 0.0f;
  S->MITR = 20;
  PFMG(*S, 1);
  const std::string text = S->out().text();
  EXPECT_NE(text.find("CONVERGENCE(PFMG)  WAS NOT REACHED IN     1 ITERATIONS: A VALUE IS NOT A FINITE NUMBER\r\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace permsim
