// Material balance of accepted steps on hand-built states.
#include <gtest/gtest.h>

#include "sim/testing/test_support.h"
#include "sim/transport/transport.h"

namespace permsim {
namespace {

constexpr float kC = 0.1780944f;

// Block 1 produces 100 STB/D oil, 10 STB/D water and 50 MSCF/D gas; block 2 is the water and
// gas injector of well 1 (200 STB/D water, 20 MSCF/D gas) with 500 ppm polymer.
std::unique_ptr<State> two_wells() {
  auto S = testing::grid_state(2, 1, 1);
  State& s = *S;
  s.size_wells(1);
  s.P(1, 1, 1) = 2000;
  s.P(2, 1, 1) = 3000;
  s.POLD(1, 1, 1) = 2100;
  s.POLD(2, 1, 1) = 3100;
  s.VP(1, 1, 1) = 1000;
  s.VP(2, 1, 1) = 3000;
  s.VPSUM = 4000;
  s.PVTOT = 4000;
  s.RHOSCW = 62.4f;
  s.QOBLK(1, 1, 1) = 561.5f;
  s.QWBLK(1, 1, 1) = 56.15f;
  s.QGBLK(1, 1, 1) = 50000;
  s.QWBLK(2, 1, 1) = -1123;
  s.QGBLK(2, 1, 1) = -20000;
  s.IWBLK(2, 1, 1) = 1;
  s.CINJ(1, 4) = 500;
  s.CONC(1, 1, 3 * s.KK + 1) = 100;  // polymer in the producing block
  s.CONC(2, 1, 3 * s.KK + 1) = 900;  // not produced: block 2 injects
  s.OIPOLD = 11000;
  s.OIP = 10100;
  s.WIPOLD = 5000;
  s.WIP = 6900;
  s.TGIPOLD = 1000;
  s.TGIP = 693;
  return S;
}

TEST(Matbal, OneStepWithProducerAndInjector) {
  auto S = two_wells();
  State& s = *S;
  MATBAL(s, 10, kC);

  EXPECT_NEAR(s.OPROD, 1000, 1e-2);
  EXPECT_NEAR(s.WPROD, 100, 1e-3);
  EXPECT_NEAR(s.WINJ, 2000, 1e-2);
  EXPECT_FLOAT_EQ(s.GPROD, 500);   // MSCF
  EXPECT_FLOAT_EQ(s.GINJ, -200);   // MSCF, negative
  EXPECT_NEAR(s.OPR, 100, 1e-3);
  EXPECT_NEAR(s.WPR, 10, 1e-4);
  EXPECT_FLOAT_EQ(s.GPR, 50);
  EXPECT_NEAR(s.WIR, 200, 1e-3);
  EXPECT_FLOAT_EQ(s.GIR, -20);
  EXPECT_FLOAT_EQ(s.PAVG, 2750);
  EXPECT_FLOAT_EQ(s.PAVGOLD, 2850);
  EXPECT_NEAR(s.GOR, 0.5f, 1e-6);
  EXPECT_NEAR(s.WOR, 0.1f, 1e-6);
  EXPECT_NEAR(s.GORCUM, 500, 1e-2);
  EXPECT_NEAR(s.WORCUM, 0.1f, 1e-6);
  EXPECT_NEAR(s.CWI * 5.615f / 4000, s.PVWI, 1e-6);
  // polymer: 1123 ft3/D x 500 ppm x 10 D x 62.4 lb/ft3 x 1e-6 injected, 56.15 x 100 x ... produced
  EXPECT_NEAR(s.CPOI, 350.376f, 1e-3);
  EXPECT_NEAR(s.CPOP, 3.50376f, 1e-5);
  EXPECT_NEAR(s.POLYIR, 35.0376f, 1e-4);
  // oil: 10100 / (11000 - 1000); water: 6900 / (5000 - 100 + 2000); gas: 693 / (1000 - 500 + 200)
  EXPECT_NEAR(s.MBO, 1.0f, 1e-3);
  EXPECT_NEAR(s.MBW, 0.0f, 1e-3);
  EXPECT_NEAR(s.MBG, -1.0f, 1e-3);

  // A second step adds to the cumulatives and rewrites the step values.
  s.QGBLK(1, 1, 1) = 0;
  MATBAL(s, 5, kC);
  EXPECT_NEAR(s.COP, 1500, 2e-2);
  EXPECT_NEAR(s.CWP, 150, 2e-3);
  EXPECT_NEAR(s.CWI, 3000, 2e-2);
  EXPECT_FLOAT_EQ(s.CGP, 500);
  EXPECT_FLOAT_EQ(s.CGI, -300);
  EXPECT_EQ(s.GPROD, 0.0f);
  EXPECT_EQ(s.GOR, 0.0f);
  EXPECT_NEAR(s.OPR, 100, 1e-3);
  EXPECT_NEAR(s.GORCUM, 500.0f / 1500 * 1000, 1e-2);
}

TEST(Matbal, StepWithoutWellsMeasuresOnlyTheInPlaceChange) {
  auto S = two_wells();
  State& s = *S;
  for (F3* q : {&s.QOBLK, &s.QWBLK, &s.QGBLK}) q->fill(0);
  s.OIP = 11110;
  MATBAL(s, 10, kC);
  for (float v : {s.OPROD, s.WPROD, s.GPROD, s.WINJ, s.GINJ, s.OPR, s.WPR, s.GPR, s.WIR, s.GIR,
                  s.POLYIR, s.GOR, s.WOR, s.GORCUM, s.WORCUM, s.COP, s.CWI, s.PVWI})
    EXPECT_EQ(v, 0.0f);
  EXPECT_NEAR(s.MBO, 1.0f, 1e-4);  // (11110 / 11000 - 1) x 100
}

TEST(Matbal, ZeroDivisorsGiveZeroOrKeepThePreviousError) {
  auto S = two_wells();
  State& s = *S;
  s.VPSUM = 0;
  s.PVTOT = 0;
  s.QOBLK(1, 1, 1) = 0;
  s.OIPOLD = 0;  // expected oil 0, below 1e-7: the percentage keeps its previous value
  s.MBO = 3.5f;
  MATBAL(s, 10, kC);
  EXPECT_EQ(s.PAVG, 0.0f);
  EXPECT_EQ(s.PAVGOLD, 0.0f);
  EXPECT_EQ(s.PVWI, 0.0f);
  EXPECT_EQ(s.MBO, 3.5f);
  // no oil produced: step and cumulative ratios are 0 although water and gas were produced
  EXPECT_EQ(s.GOR, 0.0f);
  EXPECT_EQ(s.WOR, 0.0f);
  EXPECT_EQ(s.WORCUM, 0.0f);
  EXPECT_EQ(s.GORCUM, 0.0f);
  EXPECT_GT(s.CWP, 0.0f);
}

TEST(Matbal, NegativeOilSourceReducesTheOilProduced) {
  auto S = two_wells();
  State& s = *S;
  s.QOBLK(2, 1, 1) = -56.15f;
  MATBAL(s, 10, kC);
  EXPECT_NEAR(s.OPROD, 900, 1e-2);
  EXPECT_NEAR(s.COP, 900, 1e-2);
}

}  // namespace
}  // namespace permsim
