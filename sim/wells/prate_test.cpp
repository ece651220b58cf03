// Tests of the implicit pressure-specified wells: their pressure-equation terms and source terms.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/tables/tables.h"
#include "sim/wells/wells.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using testing::column;
using testing::put_well;
using testing::well_state;

// Implicit completion mobilities as QRATE would leave them.
void set_mobilities(State& S, int n, int k, float mo, float mw, float mg) {
  S.WMOBO(n, k) = mo;
  S.WMOBW(n, k) = mw;
  S.WMOBG(n, k) = mg;
}

// Block volume factors of the fixture (BO 1.2, BW 1, BG 0.005) as the saturation update sets them.
void set_block_factors(State& S) {
  S.BOBLK.fill(1.2f);
  S.BWBLK.fill(1);
  S.BGBLK.fill(0.005f);
}

TEST(Pratei, OneCompletionLowersDiagonalAndRightSide) {
  // PID 1, RRF 1, WMOBO 1, no water or gas mobility, BO 1.2, RSO 0: CTOT = 5.615.
  for (int kind : {-11, -12, -13, -20}) {
    auto S = well_state(1, 1, 1);
    put_well(*S, 1, kind, 1, 1, 1, 1, 1.0f, 2000);
    set_mobilities(*S, 1, 1, 1, 0, 0);
    S->E.fill(-10);
    S->B.fill(100);
    PRATEI(*S, 1);
    EXPECT_NEAR(S->E(1, 1, 1), -10 - 5.615f, 1e-5f) << kind;
    EXPECT_NEAR(S->B(1, 1, 1), 100 - 5.615f * 2000, 1e-2f) << kind;
  }
}

TEST(Pratei, OtherKindsAreSkippedAndWellsInOneBlockAddUp) {
  auto S = well_state(2, 1, 1);
  put_well(*S, 1, 1, 1, 1, 1, 1, 1.0f, 2000);
  put_well(*S, 2, -1, 1, 1, 1, 1, 1.0f, 2000);
  put_well(*S, 3, -10, 1, 1, 1, 1, 1.0f, 2000);
  put_well(*S, 4, -11, 2, 1, 1, 1, 1.0f, 2000);
  put_well(*S, 5, -11, 2, 1, 1, 1, 2.0f, 1000);
  for (int n = 1; n <= 5; ++n) set_mobilities(*S, n, 1, 1, 0, 0);
  PRATEI(*S, 5);
  EXPECT_EQ(S->E(1, 1, 1), 0);
  EXPECT_EQ(S->B(1, 1, 1), 0);
  EXPECT_NEAR(S->E(2, 1, 1), -3 * 5.615f, 1e-5f);
  EXPECT_NEAR(S->B(2, 1, 1), -(5.615f * 2000 + 2 * 5.615f * 1000), 1e-2f);
}

// The term PRATEI puts into the pressure equation must remove exactly the reservoir volume that
// PRATEO's source terms take out, weighted as the equation weights its sources, also when oil and
// water carry dissolved gas. At the start-of-step pressure the block factors equal the table values.
TEST(Pratei, WellTermIsTheWeightedVolumeOfTheSourceTerms) {
  struct Case {
    int kind;
    float bhfp;
  } cases[] = {{-11, 2500}, {-12, 3500}, {-13, 3500}};
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    column(S->RSO, {50, 150});  // converted units: ft3 of gas per ft3 of oil
    column(S->RSW, {2, 6});
    S->PBUB.fill(4000);
    const float rso = 100, rsw = 4;  // at 3000 psi
    S->BOBLK.fill(1.2f);
    S->BWBLK.fill(1);
    S->BGBLK.fill(0.005f);
    put_well(*S, 1, c.kind, 1, 1, 1, 1, 1.5f, c.bhfp);
    S->RRF.fill(1.25f);
    set_mobilities(*S, 1, 1, 0.8f, 0.4f, 2);
    PRATEI(*S, 1);
    const float CTOT = -S->E(1, 1, 1);
    EXPECT_NEAR(S->B(1, 1, 1), -CTOT * c.bhfp, 1e-6f * CTOT * c.bhfp) << c.kind;
    PRATEO(*S, 1);
    const double weighted = double(S->QGBLK(1, 1, 1)) * 0.005 + double(S->QWBLK(1, 1, 1)) * (1 - 0.005 * rsw) +
                            double(S->QOBLK(1, 1, 1)) * (1.2 - 0.005 * rso);
    EXPECT_NEAR(weighted, double(CTOT) * (3000 - c.bhfp), 1e-5 * std::fabs(weighted)) << c.kind;
  }
}

// A live oil above its bubble point produced by an implicit well: the pressure falls by just the
// amount the produced oil and its gas leave room for, so no free gas appears in the block, and the
// produced gas-oil ratio is the solution ratio.
TEST(Pratei, ImplicitProducerOfLiveOilProducesAtTheSolutionRatio) {
  auto S = well_state(1, 1, 1);
  column(S->BO, {1.2f, 1.4f});
  column(S->RSO, {0.17809f * 400, 0.17809f * 1200});
  column(S->BG, {0.002f, 0.002f});
  S->PBUB.fill(3000);  // BO 1.3 and RSO 800 SCF/STB at the bubble point
  S->BOSLP = -1e-5f;
  S->RSOSLP = 0;
  S->P.fill(4000);
  S->POLD.fill(4000);
  const float bo_old = INTPVT(3000, S->BOSLP, S->POIL, S->BO, S->NOIL, 4000);
  S->BOBLK.fill(bo_old);
  S->BWBLK.fill(1);
  S->BGBLK.fill(0.002f);
  S->VP.fill(1.0e6f);
  const float so = 0.8f, sw = 0.2f;
  const float CT = 1e-5f / bo_old * so;  // oil compressibility only: -BOSLP / BO x SO
  const float DELT = 0.35f;
  put_well(*S, 1, -11, 1, 1, 1, 1, 1.0f, 3500);
  set_mobilities(*S, 1, 1, 0.8f, 0, 0);

  // One-block pressure equation: no neighbours, no other sources.
  const double ACC = 1.0e6 * CT / DELT;
  S->E.fill(float(-ACC));
  S->B.fill(float(-ACC * 4000));
  PRATEI(*S, 1);
  const float pnew = float(double(S->B(1, 1, 1)) / S->E(1, 1, 1));
  ASSERT_LT(pnew, 4000);
  ASSERT_GT(pnew, 3500);
  S->P.fill(pnew);
  PRATEO(*S, 1);

  // Oil volume balance of the saturation update, the gas saturation as the remainder.
  const double bo_new = INTPVT(3000, S->BOSLP, S->POIL, S->BO, S->NOIL, pnew);
  const double so_new = ((1.0e6 * so) / bo_old - double(S->QOBLK(1, 1, 1)) * DELT) * bo_new / 1.0e6;
  const double sg_new = (1 - so_new) - sw;
  EXPECT_NEAR(sg_new, 0, 1e-5);
  EXPECT_NEAR(S->QGBLK(1, 1, 1) / S->QOBLK(1, 1, 1), 0.17809f * 800, 1e-3f);
}

TEST(Prateo, SourceTermsFollowTheDrawdownByKind) {
  // PID 1, RRF 1, WMOBO 0.8, WMOBW 0.4, WMOBG 2; BOBLK 1.2, BWBLK 1, BGBLK 0.005; no dissolved gas.
  // A drawdown of 100 psi gives DQ = 561.5. Terms a kind does not set keep the sentinel 7.
  struct Case {
    int kind;
    float p, qo, qw, qg;
  } cases[] = {
      {-11, 3000, 0, 0, 0},
      {-11, 3100, 0.8f / 1.2f * 561.5f, 0.4f * 561.5f, 2 / 0.005f * 561.5f},
      {-11, 2900, 0, -0.4f * 561.5f, -2 / 0.005f * 561.5f},
      {-12, 2900, 7, -3.2f * 561.5f, 7},
      {-13, 2900, 7, 7, -3.2f / 0.005f * 561.5f},
  };
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    set_block_factors(*S);
    S->P.fill(c.p);
    put_well(*S, 1, c.kind, 1, 1, 1, 1, 1.0f, 3000);
    set_mobilities(*S, 1, 1, 0.8f, 0.4f, 2);
    S->QOBLK.fill(7);
    S->QWBLK.fill(7);
    S->QGBLK.fill(7);
    PRATEO(*S, 1);
    EXPECT_NEAR(S->QOBLK(1, 1, 1), c.qo, 1e-6f * std::fabs(c.qo) + 1e-4f) << c.kind << " " << c.p;
    EXPECT_NEAR(S->QWBLK(1, 1, 1), c.qw, 1e-6f * std::fabs(c.qw) + 1e-4f) << c.kind << " " << c.p;
    EXPECT_NEAR(S->QGBLK(1, 1, 1), c.qg, 1e-6f * std::fabs(c.qg) + 1e-4f) << c.kind << " " << c.p;
  }
}

TEST(Prateo, TwoWellsInOneBlockLeaveTheLaterWellsTerms) {
  auto S = well_state(1, 1, 1);
  set_block_factors(*S);
  S->P.fill(3100);
  put_well(*S, 1, -11, 1, 1, 1, 1, 1.0f, 3000);
  put_well(*S, 2, -11, 1, 1, 1, 1, 2.0f, 3000);
  set_mobilities(*S, 1, 1, 0.8f, 0, 0);
  set_mobilities(*S, 2, 1, 0.8f, 0, 0);
  PRATEO(*S, 2);
  EXPECT_NEAR(S->QOBLK(1, 1, 1), 0.8f / 1.2f * 2 * 561.5f, 1e-3f);
}

}  // namespace
}  // namespace permsim
