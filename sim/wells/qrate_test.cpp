// Tests of the well rates: rate allocation, heads, explicit pressure wells, damping, drop-outs.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/wells/wells.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using testing::put_well;
using testing::well_state;

// In the fixture: WMOBO = 0.8 / 1 = 0.8, WMOBW = 0.2 / 0.5 = 0.4, BO = 1.2, BW = 1, BG = 0.005.

TEST(Qrate, OilRateProducerDeliversItsRateWhateverTheResistance) {
  for (float rrf : {1.0f, 2.0f}) {
    auto S = well_state(1, 1, 1);
    S->RRF.fill(rrf);
    put_well(*S, 1, 1, 1, 1, 1, 1, 1.6194f);
    S->QOSP(1) = 100;
    QRATE(*S, 1);
    EXPECT_NEAR(S->QOBLK(1, 1, 1), 561.5f, 1e-3f) << rrf;
    // Drawdown that gives 100 STB/D: 100 / (WMOBO / BO x PID / RRF).
    const float drawdown = 100 / (0.8f / 1.2f * 1.6194f / rrf);
    EXPECT_NEAR(S->BHFPC(1, 1), 3000 - drawdown, 2e-3f) << rrf;
    // The water follows the same drawdown with its own mobility: WMOBW / BW x PID x 5.615 / RRF.
    EXPECT_NEAR(S->QWBLK(1, 1, 1), 0.4f * drawdown * 1.6194f * 5.615f / rrf, 1e-2f) << rrf;
    EXPECT_EQ(S->QGBLK(1, 1, 1), 0) << rrf;
    EXPECT_NEAR(S->WMOBO(1, 1), 0.8f, 1e-6f);
    EXPECT_NEAR(S->WMOBW(1, 1), 0.4f, 1e-6f);
  }
}

TEST(Qrate, DeeperCompletionFlowsAtItsHydrostaticHead) {
  auto S = well_state(1, 1, 2);  // layer 2 lies 10 ft deeper; oil density 50 lb/ft3
  put_well(*S, 1, 1, 1, 1, 1, 2, 1.6194f);
  S->QOSP(1) = 100;
  QRATE(*S, 1);
  EXPECT_NEAR(S->GHEAD(1, 2), 3.4722f, 1e-4f);
  EXPECT_EQ(S->GHEAD(1, 1), 0);
  EXPECT_NEAR(S->BHFPC(1, 2) - S->BHFPC(1, 1), 3.4722f, 5e-4f);
  EXPECT_NEAR(S->QOBLK(1, 1, 1) + S->QOBLK(1, 1, 2), 561.5f, 1e-3f);
  EXPECT_GT(S->QOBLK(1, 1, 1), S->QOBLK(1, 1, 2));  // same pressure, higher flowing pressure below
}

TEST(Qrate, TotalRateProducerAllocatesByTheThreePhaseSum) {
  auto S = well_state(1, 1, 1);
  put_well(*S, 1, 1, 1, 1, 1, 1, 2.0f);
  S->QOSP(1) = 100;  // ignored when QTSP is given
  S->QTSP(1) = 300;
  QRATE(*S, 1);
  // TMOB = WMOBO / BO + WMOBW / BW: the oil and water terms share 5.615 x QTSP.
  EXPECT_NEAR(S->TMOB(1, 1), 0.8f / 1.2f + 0.4f, 1e-6f);
  EXPECT_NEAR(S->QOBLK(1, 1, 1) + S->QWBLK(1, 1, 1), 5.615f * 300, 2e-2f);
  EXPECT_NEAR(S->QOBLK(1, 1, 1) / S->QWBLK(1, 1, 1), (0.8f / 1.2f) / 0.4f, 1e-5f);
}

TEST(Qrate, InjectorsDivideOnceMoreByTheirVolumeFactor) {
  {
    auto S = well_state(1, 1, 1);
    testing::column(S->BW, {1.25f, 1.25f});
    put_well(*S, 1, 2, 1, 1, 1, 1, 1.0f);
    S->QWSP(1) = -500;
    QRATE(*S, 1);
    EXPECT_NEAR(S->QWBLK(1, 1, 1), 5.615f * -500 / 1.25f, 1e-2f);
    EXPECT_EQ(S->QOBLK(1, 1, 1), 0);
  }
  {
    auto S = well_state(1, 1, 1);
    put_well(*S, 1, 3, 1, 1, 1, 1, 1.0f);
    S->QGSP(1) = -100;
    QRATE(*S, 1);
    EXPECT_NEAR(S->QGBLK(1, 1, 1), -100000 / 0.005f, 20.0f);  // -2.0E7 SCF/D
    EXPECT_EQ(S->QWBLK(1, 1, 1), 0);
  }
}

// A rate injector's layer whose block pressure stands above the flowing pressure the well's sums
// give is left out: the other layers carry the whole rate, and the layer gets no term (nor the
// damping of a repeated step); with no layer left the well is shut for the attempt.
TEST(Qrate, RateInjectorLayersNeverProduce) {
  struct Case {
    const char* name;
    int kind;
    float rate;          // QWSP or QGSP
    float p2;            // block pressure of layer 2 (layer 1 at 3000)
    bool layer2_out;
  };
  const Case cases[] = {
      {"water, no back-flow: both layers inject", 2, -500, 3000, false},
      {"water, layer 2 far above: left out", 2, -5, 3400, true},
      {"gas, layer 2 far above: left out", 3, -0.05f, 3400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto S = well_state(1, 1, 2);
    put_well(*S, 1, c.kind, 1, 1, 1, 2, 1.0f);
    if (c.kind == 2) S->QWSP(1) = c.rate; else S->QGSP(1) = c.rate;
    S->P(1, 1, 2) = S->POLD(1, 1, 2) = c.p2;
    S->NREPEAT = 1;  // a repeated step: the layer kept is damped with its last accepted value
    S->QWPREV(1, 1, 2) = S->QGPREV(1, 1, 2) = -77;
    QRATE(*S, 1);
    auto& Q = c.kind == 2 ? S->QWBLK : S->QGBLK;
    const float total = c.kind == 2 ? 5.615f * c.rate / 1.0f : 1000 * c.rate / 0.005f;  // BW 1, BG 0.005
    if (c.layer2_out) {
      EXPECT_EQ(Q(1, 1, 2), 0);
      EXPECT_NEAR(Q(1, 1, 1), total * 0.5f, std::fabs(total) * 1e-5f);  // (new + 0) / 2
      // The flowing pressure from layer 1 alone: above its block, below layer 2's.
      EXPECT_GT(S->BHFPC(1, 1), 3000);
      EXPECT_LT(S->BHFPC(1, 2), c.p2);
    } else {
      EXPECT_LT(Q(1, 1, 2), 0);
      EXPECT_LT(Q(1, 1, 1), 0);
    }
  }
  // Every layer would produce: no flow at all.
  auto S = well_state(1, 1, 1);
  put_well(*S, 1, 2, 1, 1, 1, 1, 1.0f);
  S->QWSP(1) = 100;  // a "rate" of the producing sign
  QRATE(*S, 1);
  EXPECT_EQ(S->QWBLK(1, 1, 1), 0);
  EXPECT_EQ(S->BHFPC(1, 1), 0);
}

TEST(Qrate, ExplicitPressureWellsFlowOnlyTheRightWay) {
  // SO 0.7, SW 0.2, SG 0.1: WMOBO 0.7, WMOBW 0.4, WMOBG 5; PID 1, RRF 1.
  struct Case {
    int kind;
    float p, bhfp, qo, qw, qg;
  } cases[] = {
      {-1, 3000, 2000, 1000 * 5.615f * 0.7f / 1.2f, 1000 * 5.615f * 0.4f, 1000 * 5.615f * 5 / 0.005f},
      {-1, 2000, 2000, 0, 0, 0},
      {-1, 2000, 2500, 0, 0, 0},
      {-2, 2000, 3000, 0, -1000 * 5.615f * 6.1f, 0},
      {-2, 3000, 3000, 0, 0, 0},
      {-3, 2000, 2500, 0, 0, -500 * 5.615f * 6.1f / 0.005f},
      {-3, 2600, 2500, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    S->SO.fill(0.7f);
    S->SG.fill(0.1f);
    S->P.fill(c.p);
    S->POLD.fill(c.p);
    put_well(*S, 1, c.kind, 1, 1, 1, 1, 1.0f, c.bhfp);
    QRATE(*S, 1);
    EXPECT_NEAR(S->QOBLK(1, 1, 1), c.qo, 1e-6f * std::fabs(c.qo) + 1e-3f) << c.kind << " " << c.p;
    EXPECT_NEAR(S->QWBLK(1, 1, 1), c.qw, 1e-6f * std::fabs(c.qw) + 1e-3f) << c.kind << " " << c.p;
    EXPECT_NEAR(S->QGBLK(1, 1, 1), c.qg, 1e-6f * std::fabs(c.qg) + 1e-3f) << c.kind << " " << c.p;
    EXPECT_EQ(S->BHFPC(1, 1), -1.0f);
  }
}

TEST(Qrate, CalculatedPressureMarksPressureWellsAndKindZero) {
  auto S = well_state(3, 1, 2);
  put_well(*S, 1, -11, 1, 1, 1, 2, 1.0f, 2000);
  put_well(*S, 2, 0, 2, 1, 1, 2, 1.0f);
  put_well(*S, 3, -13, 3, 1, 2, 1, 1.0f, 4000);
  QRATE(*S, 3);
  EXPECT_EQ(S->BHFPC(1, 1), -1.0f);
  EXPECT_EQ(S->BHFPC(1, 2), -1.0f);
  EXPECT_EQ(S->BHFPC(2, 1), 0.0f);
  EXPECT_EQ(S->BHFPC(2, 2), 0.0f);
  EXPECT_EQ(S->BHFPC(3, 2), -1.0f);
  // Implicit and kind 0 wells get their mobilities here, but no source terms.
  EXPECT_NEAR(S->WMOBO(1, 2), 0.8f, 1e-6f);
  EXPECT_NEAR(S->WMOBW(3, 2), 0.4f, 1e-6f);
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 2; ++k) {
      EXPECT_EQ(S->QOBLK(i, 1, k), 0);
      EXPECT_EQ(S->QGBLK(i, 1, k), 0);
    }
}

TEST(Qrate, RepeatedStepIsDampedOnlyWithoutNewWellData) {
  struct Case {
    int nrepeat, iwchg;
    float qo;
  } cases[] = {
      {0, 0, 561.5f},
      {1, 0, (561.5f + 400) * 0.5f},
      {2, 0, (561.5f + 400) * 0.5f},
      {1, 1, 561.5f},
  };
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    put_well(*S, 1, 1, 1, 1, 1, 1, 1.6194f);
    S->QOSP(1) = 100;
    S->NREPEAT = c.nrepeat;
    S->IWCHG = c.iwchg;
    S->QOPREV.fill(400);
    S->QWPREV.fill(100);
    QRATE(*S, 1);
    EXPECT_NEAR(S->QOBLK(1, 1, 1), c.qo, 1e-3f) << c.nrepeat << " " << c.iwchg;
  }
}

TEST(Qrate, WaterViscosityIncreaseCountsWhenTheChemicalModelIsOn) {
  for (int igel : {0, 1}) {
    auto S = well_state(1, 1, 1);
    S->IGEL = igel;
    S->DMUW.fill(0.5f);
    put_well(*S, 1, -11, 1, 1, 1, 1);
    QRATE(*S, 1);
    EXPECT_NEAR(S->WMOBW(1, 1), igel == 1 ? 0.2f : 0.4f, 1e-6f) << igel;
  }
}

TEST(Qrate, CompletionsWithoutProductivityAreLeftOut) {
  // Layer 2 has PID / RRF at the limit 0.0001: it takes no part in the allocation, so layer 1
  // alone delivers the specified rate; layer 2 keeps only the trickle of its own tiny index.
  auto S = well_state(1, 1, 2);
  put_well(*S, 1, 1, 1, 1, 1, 2, 1.6194f);
  S->PID(1, 2) = 0.0002f;
  S->RRF(1, 1, 2) = 2;
  S->QOSP(1) = 100;
  QRATE(*S, 1);
  EXPECT_NEAR(S->QOBLK(1, 1, 1), 561.5f, 1e-3f);
  EXPECT_EQ(S->TMOB(1, 2), 0);
  EXPECT_GE(S->QOBLK(1, 1, 2), 0);
  EXPECT_LT(S->QOBLK(1, 1, 2), 0.05f);
}

TEST(Qrate, RateWellWithNoCompletionTakingPartGetsNoRate) {
  auto S = well_state(2, 1, 1);
  put_well(*S, 1, 1, 1, 1, 1, 1, 0.0f);  // no productivity at all
  S->QOSP(1) = 100;
  put_well(*S, 2, 2, 2, 1, 1, 1, 0.00005f);
  S->QWSP(2) = -500;
  put_well(*S, 3, 3, 2, 1, 1, 1, 1.0f);  // a later well in the same block still flows
  S->QGSP(3) = -100;
  S->QOBLK.fill(9);  // left by an earlier attempt
  S->QWBLK.fill(9);
  QRATE(*S, 3);
  EXPECT_EQ(S->QOBLK(1, 1, 1), 0);
  EXPECT_EQ(S->QWBLK(1, 1, 1), 0);
  EXPECT_EQ(S->QGBLK(1, 1, 1), 0);
  EXPECT_EQ(S->BHFPC(1, 1), 0);
  EXPECT_EQ(S->QWBLK(2, 1, 1), 0);
  EXPECT_EQ(S->BHFPC(2, 1), 0);
  EXPECT_NEAR(S->QGBLK(2, 1, 1), -100000 / 0.005f, 20.0f);
  EXPECT_TRUE(std::isfinite(S->BHFPC(3, 1)));
}

}  // namespace
}  // namespace permsim
