// Explicit saturation update of one attempt, free-gas clean-up, bubble-point update and the
// publication of face velocities, on hand-built states.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "sim/transport/numerical.h"
#include "sim/transport/transport.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using permsim::testing::column;

// Blocks of 10 x 10 x 10 ft holding 1000 ft3 of pores at 2000 psi, above their bubble point of
// 1000 psi, with oil 0.7 and water 0.3 at the start of the step. Tables: relative permeabilities
// equal to the saturation, no capillary pressure, BO 1.2, BW 1, BG 0.01, a solution ratio of 0.5
// and no slopes, no rock compressibility; the block formation volume factors are the table ones.
std::unique_ptr<State> blocks(int ii, int jj, int kk) {
  auto S = testing::grid_state(ii, jj, kk);
  S->DX.fill(10);
  S->DY.fill(10);
  S->DZ.fill(10);
  S->ELEV.fill(5000);
  S->VP.fill(1000);
  S->P.fill(2000);
  S->POLD.fill(2000);
  S->PBUB.fill(1000);
  for (F3* a : {&S->SO, &S->SOOLD}) a->fill(0.7f);
  for (F3* a : {&S->SW, &S->SWOLD}) a->fill(0.3f);
  S->BOBLK.fill(1.2f);
  S->BWBLK.fill(1);
  S->BGBLK.fill(0.01f);
  S->NSAT = 2;
  column(S->SAT, {0, 1});
  for (F1* c : {&S->KRO, &S->KRW, &S->KRG}) column(*c, {0, 1});
  column(S->PCOW, {0, 0});
  column(S->PCGO, {0, 0});
  S->NOIL = S->NWAT = S->NGAS = 2;
  column(S->POIL, {0, 5000});
  column(S->BO, {1.2f, 1.2f});
  column(S->RSO, {0.5f, 0.5f});
  column(S->PWAT, {0, 5000});
  column(S->BW, {1, 1});
  column(S->RSW, {0, 0});
  column(S->PGAS, {0, 5000});
  column(S->BG, {0.01f, 0.01f});
  column(S->CR, {0, 0});
  S->RHOSCO = 50;
  S->RHOSCW = 62.4f;
  S->RHOSCG = 0.05f;
  S->DELT = 1;
  S->N = 1;
  return S;
}

// No flow across the faces (equal pressures), no wells, no rock compressibility: the block keeps
// its stock-tank volumes, so its saturations follow the ratio of new to old formation volume factors.
TEST(SaturationUpdate, NoFlowBlockScalesSaturationsByTheFormationVolumeFactors) {
  auto S = blocks(2, 1, 1);
  for (int d = 0; d < 6; ++d) {
    S->TLO[d].fill(3);
    S->TLW[d].fill(2);
  }
  S->BOBLK(1, 1, 1) = 1.25f;
  S->BWBLK(1, 1, 1) = 1.02f;
  SATUPD(*S);
  EXPECT_NEAR(S->SO(1, 1, 1), 0.7 * 1.2 / 1.25, 1e-6);
  EXPECT_NEAR(S->SW(1, 1, 1), 0.3 * 1.0 / 1.02, 1e-6);
  EXPECT_NEAR(S->SG(1, 1, 1), 1 - 0.7 * 1.2 / 1.25 - 0.3 / 1.02, 1e-6);
  EXPECT_EQ(S->VP(1, 1, 1), 1000.0f);
  EXPECT_EQ(S->BOBLK(1, 1, 1), 1.2f);
  EXPECT_EQ(S->BWBLK(1, 1, 1), 1.0f);
  // The other block had nothing to change.
  EXPECT_FLOAT_EQ(S->SO(2, 1, 1), 0.7f);
  EXPECT_FLOAT_EQ(S->SW(2, 1, 1), 0.3f);
  EXPECT_FLOAT_EQ(S->VPSUM, 2000);
}

// A grid of one block: no neighbour, so every velocity is 0 whatever the face coefficients hold,
// and only the wells change the saturations.
TEST(SaturationUpdate, OneBlockGridHasNoVelocitiesAndChangesOnlyThroughItsWells) {
  auto S = blocks(1, 1, 1);
  for (int d = 0; d < 6; ++d) {
    S->TLO[d].fill(3);
    S->TLW[d].fill(2);
  }
  S->QOBLK(1, 1, 1) = 100;  // ft3/D of stock-tank oil produced
  SATUPD(*S);
  EXPECT_NEAR(S->SO(1, 1, 1), (1000 * 0.7 / 1.2 - 100) * 1.2 / 1000, 1e-6);
  EXPECT_FLOAT_EQ(S->SW(1, 1, 1), 0.3f);
  EXPECT_NEAR(S->SG(1, 1, 1), 0.12, 1e-6);
  EXPECT_EQ(S->VWX(1, 1, 1), 0.0f);
  EXPECT_EQ(S->VWY(1, 1, 1), 0.0f);
  EXPECT_EQ(S->VWZ(1, 1, 1), 0.0f);
  for (int d = 0; d < 6; ++d) EXPECT_EQ(S->VWFACE[d](1, 1, 1), 0.0f) << d;
}

// Phases immobile at the start of the step keep what they held and what flows in, and the gas correction gives the rest to the mobile
// liquid; without dissolved gas in the tables no free gas survives an attempt.
TEST(SaturationUpdate, ImmobilePhasesAndTheGasCorrection) {
  struct Case {
    const char* name;
    float qo, qw;           // ft3/D
    bool no_dissolved_gas;  // RSO = RSW = 0
    float immobile_oil;     // KRO is 0 up to this oil saturation (0: mobile at once)
    float immobile_water;   // KRW is 0 up to this water saturation
    float so, sw, sg;
  };
  const Case cases[] = {
      {"free gas kept", 100, 0, false, 0, 0, 0.58f, 0.3f, 0.12f},
      {"no dissolved gas: no free gas, mobile oil takes the rest", 100, 0, true, 0, 0, 0.7f, 0.3f, 0},
      {"negative gas cut at the oil's expense", 0, -100, false, 0, 0, 0.6f, 0.4f, 0},
      {"immobile oil keeps its saturation; gas cut at the water's expense", 100, -100, false, 0.75f, 0, 0.7f, 0.3f, 0},
      {"oil mobile at the start of the step takes its new saturation", 100, 0, false, 0.65f, 0, 0.58f, 0.3f, 0.12f},
      {"water mobile at the start of the step takes its new saturation, immobile or not", 0, 50, false, 0, 0.26f,
       0.7f, 0.25f, 0.05f},
      {"water immobile at the start of the step keeps what it held", 0, 50, false, 0, 0.4f, 0.7f, 0.3f, 0},
      {"water immobile at the start of the step keeps what flows in", 0, -50, false, 0, 0.4f, 0.65f, 0.35f, 0},
      {"water mobile at its new saturation", 0, 50, false, 0, 0.24f, 0.7f, 0.25f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto S = blocks(1, 1, 1);
    S->QOBLK(1, 1, 1) = c.qo;
    S->QWBLK(1, 1, 1) = c.qw;
    if (c.no_dissolved_gas) column(S->RSO, {0, 0});
    // Rows at 0, at the end of the immobile range, and at 1.
    const float edge = c.immobile_oil + c.immobile_water;
    if (edge > 0) {
      S->NSAT = 3;
      column(S->SAT, {0, edge, 1});
      column(S->KRO, {0, c.immobile_oil > 0 ? 0 : edge, 1});
      column(S->KRW, {0, c.immobile_water > 0 ? 0 : edge, 1});
    }
    SATUPD(*S);
    EXPECT_NEAR(S->SO(1, 1, 1), c.so, 1e-6);
    EXPECT_NEAR(S->SW(1, 1, 1), c.sw, 1e-6);
    EXPECT_NEAR(S->SG(1, 1, 1), c.sg, 1e-6);
  }
}

// Block 1 is visited first: toward block 2 it sees block 2's water saturation from before the
// attempt, and block 2 then sees block 1's new one. The capillary pressure 10 - 10 SW makes the
// difference show in the face velocities.
TEST(SaturationUpdate, NeighboursSeenNewBeforeAndOldAfterInVisitingOrder) {
  auto S = blocks(2, 1, 1);
  column(S->PCOW, {10, 0});
  S->P(2, 1, 1) = 2100;
  S->POLD(2, 1, 1) = 2100;
  S->TLW[dir::E](1, 1, 1) = 2;
  S->TLW[dir::W](2, 1, 1) = 2;
  SATUPD(*S);
  // Water moves from block 2 into block 1: 200 ft3 in one day.
  EXPECT_NEAR(S->SW(1, 1, 1), 0.5, 1e-6);
  EXPECT_NEAR(S->SW(2, 1, 1), 0.1, 1e-6);
  // Block 1: head 2 psi (own PC 5, old PC of block 2 is 7).
  EXPECT_NEAR(S->VWFACE[dir::E](1, 1, 1), -(100 - 2) * 2 / 100.0, 1e-5);
  // Block 2: head -4 psi (own PC 9, new PC of block 1 is 5).
  EXPECT_NEAR(S->VWFACE[dir::W](2, 1, 1), (-100 + 4) * 2 / 100.0, 1e-5);
  // The centre velocity of an edge block is its one face velocity.
  EXPECT_NEAR(S->VWX(1, 1, 1), -1.96, 1e-5);
  EXPECT_NEAR(S->VWX(2, 1, 1), -1.92, 1e-5);
  EXPECT_EQ(S->VWFACE[dir::W](1, 1, 1), 0.0f);
  EXPECT_EQ(S->VWFACE[dir::E](2, 1, 1), 0.0f);
}

// The middle block of three in I averages its two face velocities.
TEST(SaturationUpdate, InteriorCentreVelocityIsTheMeanOfItsFaces) {
  auto S = blocks(3, 1, 1);
  S->P(1, 1, 1) = S->POLD(1, 1, 1) = 2100;
  S->P(3, 1, 1) = S->POLD(3, 1, 1) = 1900;
  for (int I = 1; I <= 3; ++I) {
    S->TLW[dir::W](I, 1, 1) = 1;
    S->TLW[dir::E](I, 1, 1) = 1;
  }
  SATUPD(*S);
  EXPECT_NEAR(S->VWFACE[dir::W](2, 1, 1), 1.0, 1e-6);  // 100 psi x 1 / 100 ft2, toward increasing I
  EXPECT_NEAR(S->VWFACE[dir::E](2, 1, 1), 1.0, 1e-6);
  EXPECT_NEAR(S->VWX(2, 1, 1), 1.0, 1e-6);
}

// Depth grows downward: water in hydrostatic equilibrium does not move, and without a pressure
// difference it sinks (positive velocity toward the lower layer).
TEST(SaturationUpdate, GravityHeadBetweenLayers) {
  for (bool equilibrium : {true, false}) {
    SCOPED_TRACE(equilibrium);
    auto S = blocks(1, 1, 2);
    S->ELEV(1, 1, 2) = 5010;
    const float below = equilibrium ? 2000 + 10 * 124.8f / 288 : 2000;
    S->P(1, 1, 2) = S->POLD(1, 1, 2) = below;
    S->TLW[dir::B](1, 1, 1) = 1;
    S->TLW[dir::T](1, 1, 2) = 1;
    SATUPD(*S);
    const double v = equilibrium ? 0 : 10 * 124.8 / 288 / 100;
    EXPECT_NEAR(S->VWFACE[dir::B](1, 1, 1), v, 2e-6);
    EXPECT_NEAR(S->VWFACE[dir::T](1, 1, 2), v, 2e-6);
    EXPECT_NEAR(S->VWZ(1, 1, 1), v, 2e-6);
    EXPECT_NEAR(S->VWZ(1, 1, 2), v, 2e-6);
  }
}

// The pore volume grows with the rock compressibility at the start-of-step pressure; the new
// compressibility takes it at the new pressure; a block without flow keeps its stock-tank oil.
TEST(SaturationUpdate, PoreVolumeSumsAndCompressibility) {
  auto S = blocks(1, 1, 1);
  column(S->CR, {0, 5e-5f});  // 2e-5 at 2000 psi, 2.1e-5 at 2100 psi
  S->BOSLP = -1e-5f;
  S->RSOSLP = 1e-4f;
  S->P(1, 1, 1) = 2100;
  S->N = 3;
  S->NEXTARR = 3;
  SATUPD(*S);
  const double bo = 1.2 - 1100 * 1e-5;  // above the bubble point
  EXPECT_NEAR(S->VP(1, 1, 1), 1002, 1e-3);
  EXPECT_NEAR(S->VPSUM, 1002, 1e-3);
  EXPECT_NEAR(S->BOBLK(1, 1, 1), bo, 1e-6);
  EXPECT_NEAR(S->HCO, 1000 * 0.7 / 1.2, 1e-3);
  EXPECT_NEAR(S->HCW, 300, 1e-3);
  const double so = 1000 * 0.7 / 1.2 * bo / 1002, sw = 300.0 / 1002, sg = 1 - so - sw;
  EXPECT_NEAR(S->SG(1, 1, 1), sg, 1e-6);
  EXPECT_NEAR(S->HCFG, 1002 * sg / 0.01, 1e-2);
  EXPECT_NEAR(S->HCSG, (0.5 + 1100 * 1e-4) * so / bo * 1002, 1e-2);
  const double co = (1e-5 + 0.01 * 1e-4) / bo;
  EXPECT_NEAR(S->CT(1, 1, 1), 2.1e-5 + co * so, 1e-10);
  // Step 3 is a block-property step: one line of the compressibilities per block.
  EXPECT_EQ(S->files.main->text(),
            "   1  1  1   0.210000E-04   0.925147E-05   0.610000E+00   0.000000E+00   0.000000E+00   "
            "0.000000E+00\r\n");
}

// A block of zero pore volume between two others, with flow across it and a well in it: its
// saturations stay those of the start of the step (0/0 would make them no number at all) and the
// in-place sums are those of the other two blocks.
TEST(SaturationUpdate, BlockWithoutPoreVolumeKeepsItsSaturations) {
  auto S = blocks(3, 1, 1);
  for (int d = 0; d < 6; ++d) {
    S->TLO[d].fill(3);
    S->TLW[d].fill(2);
  }
  S->VP(2, 1, 1) = 0;
  S->SGOLD(2, 1, 1) = 0.05f;
  S->SG(2, 1, 1) = 0.05f;
  S->P(1, 1, 1) = 2100;
  S->QOBLK(2, 1, 1) = 50;
  SATUPD(*S);
  EXPECT_EQ(S->SO(2, 1, 1), 0.7f);
  EXPECT_EQ(S->SW(2, 1, 1), 0.3f);
  EXPECT_EQ(S->SG(2, 1, 1), 0.05f);
  EXPECT_EQ(S->VP(2, 1, 1), 0.0f);
  EXPECT_NO_THROW(check_finite(*S));
  float hco = 0;
  for (int I : {1, 3}) hco = float((long double)S->VP(I, 1, 1) * (S->SO(I, 1, 1) / (long double)S->BOBLK(I, 1, 1)) + hco);
  EXPECT_FLOAT_EQ(S->HCO, hco);
  EXPECT_FLOAT_EQ(S->VPSUM, S->VP(1, 1, 1) + S->VP(3, 1, 1));
}

TEST(SaturationUpdate, DebugPrintOfEveryBlock) {
  auto S = blocks(1, 1, 1);
  S->IDEBUG = 1;
  S->QOBLK(1, 1, 1) = 100;
  SATUPD(*S);
  const std::string t = S->files.main->text();
  // The layout /, / gives three empty lines; then six lines of the block.
  EXPECT_EQ(t.substr(0, 10), "\r\n\r\n\r\n   1");
  EXPECT_EQ(permsim::testing::count_of(t, "\r\n"), 9);
  // Oil line: stock-tank oil now, at the start, and the change of -100 ft3 in the day.
  EXPECT_NE(t.find("   1  1  1   0.483333E+03   0.583333E+03  -0.100000E+03\r\n"), std::string::npos) << t;
}

// A block at or above its bubble point, with no injected gas in the step and no neighbour that
// held gas at the start of it, loses its free gas whether its pressure rose or fell; the liquid
// takes the volume back as in the gas correction of the update (the water where the oil is
// immobile, the oil otherwise). A gas injector's block keeps the gas it took.
TEST(FreeGasCleanUp, IsolatedGasAboveTheBubblePointGoesBackToTheLiquid) {
  struct Case {
    const char* name;
    float p, pold, pbub, neighbour_sgold, qg, sg, kro_zero_up_to;
    float so, sw, sg_after;  // after the clean-up
  };
  const Case cases[] = {
      {"pressure fell", 1990, 2000, 1500, 0, 0, 0.05f, 0, 0.65f, 0.35f, 0},
      {"pressure rose", 2010, 2000, 1500, 0, 0, 0.05f, 0, 0.65f, 0.35f, 0},
      {"oil immobile at SO 0.60: the water takes it", 2010, 2000, 1500, 0, 0, 0.05f, 0.6f, 0.60f, 0.40f, 0},
      {"a gas injector's block keeps its gas", 2010, 2000, 1500, 0, -5000, 0.05f, 0, 0.60f, 0.35f, 0.05f},
      {"a producer's block", 1990, 2000, 1500, 0, 800, 0.05f, 0, 0.65f, 0.35f, 0},
      {"at the bubble point, a neighbour at the threshold", 2000, 2000, 2000, 0.0001f, 0, 0.05f, 0, 0.65f, 0.35f, 0},
      {"a neighbour held gas", 1990, 2000, 1500, 0.00011f, 0, 0.05f, 0, 0.60f, 0.35f, 0.05f},
      {"below the bubble point", 1990, 2000, 1995, 0, 0, 0.05f, 0, 0.60f, 0.35f, 0.05f},
      {"no gas: the saturations stay", 1990, 2000, 1500, 0, 0, 0, 0, 0.60f, 0.35f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto S = blocks(3, 1, 1);
    if (c.kro_zero_up_to > 0) {
      S->NSAT = 3;
      column(S->SAT, {0, c.kro_zero_up_to, 1});
      column(S->KRO, {0, 0, 1});
      column(S->KRW, {0, c.kro_zero_up_to, 1});
    }
    S->P(2, 1, 1) = c.p;
    S->POLD(2, 1, 1) = c.pold;
    S->PBUB(2, 1, 1) = c.pbub;
    S->QGBLK(2, 1, 1) = c.qg;
    S->SG(2, 1, 1) = c.sg;
    S->SGOLD(2, 1, 1) = 0.05f;  // its own start-of-step gas does not count
    S->SGOLD(3, 1, 1) = c.neighbour_sgold;
    S->SO(2, 1, 1) = 0.6f;
    S->SW(2, 1, 1) = 0.35f;
    GASCLEAN(*S);
    EXPECT_EQ(S->SG(2, 1, 1), c.sg_after);
    EXPECT_FLOAT_EQ(S->SO(2, 1, 1), c.so);
    EXPECT_FLOAT_EQ(S->SW(2, 1, 1), c.sw);
    // The neighbours are left alone.
    EXPECT_EQ(S->SO(1, 1, 1), 0.7f);
    EXPECT_EQ(S->SO(3, 1, 1), 0.7f);
  }
}

// The bubble point of a block with free gas becomes the pressure at which its oil would hold
// that gas, looked up at the lower of pressure and bubble point.
TEST(BubblePointUpdate, FromTheGasTheOilWouldHold) {
  struct Case {
    const char* name;
    float p, sg, so, pbub;
  };
  // POIL 1000..3000: BO 1.1..1.3, RSO 10..50; BG 0.05..0.03.
  const Case cases[] = {
      {"above the bubble point: looked up at it", 2500, 0.1f, 0.6f, 2250},
      {"below it: looked up at the pressure", 1500, 0.1f, 0.6f, 1000 + (0.115 / 0.027 + 10) * 50},
      {"more gas than the table holds: last pressure", 2500, 0.5f, 0.6f, 3000},
      {"no free gas", 2500, 0.0001f, 0.6f, 2000},
      {"no oil", 2500, 0.1f, 0, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto S = blocks(1, 1, 1);
    column(S->POIL, {1000, 3000});
    column(S->BO, {1.1f, 1.3f});
    column(S->RSO, {10, 50});
    column(S->PGAS, {1000, 3000});
    column(S->BG, {0.05f, 0.03f});
    S->P(1, 1, 1) = c.p;
    S->PBUB(1, 1, 1) = 2000;
    S->SG(1, 1, 1) = c.sg;
    S->SO(1, 1, 1) = c.so;
    PBUPDATE(*S);
    EXPECT_NEAR(S->PBUB(1, 1, 1), c.pbub, 2e-3);
  }
}

// The bubble-point update records the shrinkage of the fluids of a block whose bubble point it
// moves: (VP x SO / BOBLK) x ((R2 - R1) x BGBLK - (B2 - B1)), the ratios and factors at the block
// pressure with the old and the new bubble point; 0 elsewhere, and set again at every update.
TEST(BubblePointUpdate, RecordsTheShrinkageOfTheFluids) {
  auto S = blocks(2, 1, 1);
  column(S->POIL, {1000, 3000});
  column(S->BO, {1.1f, 1.3f});
  column(S->RSO, {10, 50});
  column(S->PGAS, {1000, 3000});
  column(S->BG, {0.05f, 0.03f});
  S->P.fill(2500);
  S->PBUB.fill(2000);
  S->VP.fill(1000);
  S->BOBLK.fill(1.2f);
  S->BGBLK.fill(0.035f);
  S->SO.fill(0.6f);
  S->SG(1, 1, 1) = 0.1f;  // free gas over undersaturated oil; block 2 has none
  S->SG(2, 1, 1) = 0;
  S->VSINK(2, 1, 1) = 5;  // from an earlier update
  PBUPDATE(*S);
  // The new bubble point 2250 (above): R 30 -> 35, B 1.2 -> 1.225 at P 2500 (slopes 0).
  const double vsink = (1000 * 0.6 / 1.2) * ((35.0 - 30.0) * 0.035 - (1.225 - 1.2));
  EXPECT_NEAR(S->VSINK(1, 1, 1), vsink, 2e-3);  // 75 ft3
  EXPECT_EQ(S->VSINK(2, 1, 1), 0);
  // Saturated oil below both bubble points dissolves nothing more.
  S->P.fill(1500);
  S->PBUB.fill(2000);
  PBUPDATE(*S);
  EXPECT_EQ(S->VSINK(1, 1, 1), 0);
}

TEST(Publication, FaceVelocitiesWithZeroOnTheGridBoundary) {
  auto S = blocks(2, 1, 1);
  for (int d = 0; d < 6; ++d) S->VWFACE[d].fill(float(d + 1));
  PUBLISH(*S);
  EXPECT_EQ(S->UWFACE[dir::E](1, 1, 1), 2.0f);
  EXPECT_EQ(S->UWFACE[dir::W](2, 1, 1), 1.0f);
  for (int d : {dir::W, dir::S, dir::N, dir::T, dir::B}) EXPECT_EQ(S->UWFACE[d](1, 1, 1), 0.0f) << d;
  for (int d : {dir::E, dir::S, dir::N, dir::T, dir::B}) EXPECT_EQ(S->UWFACE[d](2, 1, 1), 0.0f) << d;
}

TEST(NumericalCheck, NamesTheFirstBlockThatIsNotFinite) {
  auto S = blocks(3, 1, 1);
  EXPECT_NO_THROW(check_finite(*S));
  S->SW(2, 1, 1) = std::numeric_limits<float>::quiet_NaN();
  S->P(3, 1, 1) = std::numeric_limits<float>::infinity();
  try {
    check_finite(*S);
    FAIL() << "no failure";
  } catch (const NumericalFailure& f) {
    EXPECT_NE(std::string(f.what()).find("block (2,1,1)"), std::string::npos) << f.what();
  }
}

}  // namespace
}  // namespace permsim
