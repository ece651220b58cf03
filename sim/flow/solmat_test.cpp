// Pressure-equation assembly on small hand-built grids.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/testing/test_support.h"
#include "sim/flow/flow.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::split_crlf;
constexpr float kGrav = 0.0034722222f;

void two_rows(F1& x, F1& y, float x1, float y1, float x2, float y2) {
  x(1) = x1;
  x(2) = x2;
  y(1) = y1;
  y(2) = y2;
}

// Tables of two rows: relative permeabilities equal to the saturation, constant viscosities
// (oil 1, water 0.5, gas 0.25 cp), no dissolved gas, no capillary pressure.
void simple_tables(State& S) {
  S.NSAT = S.NOIL = S.NWAT = S.NGAS = 2;
  two_rows(S.SAT, S.KRO, 0, 0, 1, 1);
  two_rows(S.SAT, S.KRW, 0, 0, 1, 1);
  two_rows(S.SAT, S.KRG, 0, 0, 1, 1);
  two_rows(S.SAT, S.PCOW, 0, 0, 1, 0);
  two_rows(S.SAT, S.PCGO, 0, 0, 1, 0);
  two_rows(S.POIL, S.MUO, 0, 1, 5000, 1);
  two_rows(S.POIL, S.RSO, 0, 0, 5000, 0);
  two_rows(S.PWAT, S.MUW, 0, 0.5f, 5000, 0.5f);
  two_rows(S.PWAT, S.RSW, 0, 0, 5000, 0);
  two_rows(S.PGAS, S.MUG, 0, 0.25f, 5000, 0.25f);
  S.RHOSCO = 50;
  S.RHOSCW = 62.4f;
  S.RHOSCG = 0.05f;
}

// Every block at 2000 psi below its bubble point, Bo = Bw = 1, Bg = 0.5, VP x CT = 0.01.
std::unique_ptr<State> grid(int ii, int jj, int kk) {
  auto S = testing::grid_state(ii, jj, kk);
  simple_tables(*S);
  for (int K = 1; K <= kk; ++K)
    for (int J = 1; J <= jj; ++J)
      for (int I = 1; I <= ii; ++I) {
        S->P(I, J, K) = 2000;
        S->PBUB(I, J, K) = 5000;
        S->BOBLK(I, J, K) = 1;
        S->BWBLK(I, J, K) = 1;
        S->BGBLK(I, J, K) = 0.5f;
        S->VP(I, J, K) = 1000;
        S->CT(I, J, K) = 1e-5f;
        S->ELEV(I, J, K) = 1000;
      }
  return S;
}

void saturations(State& S, int I, int J, int K, float so, float sw, float sg) {
  S.SO(I, J, K) = so;
  S.SW(I, J, K) = sw;
  S.SG(I, J, K) = sg;
}

TEST(Solmat, SingleBlockHasOnlyAccumulationAndWeightedSources) {
  auto S = grid(1, 1, 1);
  saturations(*S, 1, 1, 1, 0.6f, 0.3f, 0.1f);
  two_rows(S->POIL, S->RSO, 0, 0.5f, 5000, 0.5f);
  two_rows(S->PWAT, S->RSW, 0, 0.1f, 5000, 0.1f);
  S->BOBLK(1, 1, 1) = 1.2f;
  S->BGBLK(1, 1, 1) = 0.005f;
  S->QOBLK(1, 1, 1) = 100;
  S->QWBLK(1, 1, 1) = 50;
  S->QGBLK(1, 1, 1) = 1000;
  SOLMAT(*S, 0.5f, kGrav, 2);

  // 1000 x 0.005 + (50 x (1 - 0.005 x 0.1) + 100 x (1.2 - 0.005 x 0.5))
  EXPECT_NEAR(S->BQ(1, 1, 1), 174.725f, 1e-3f);
  for (F3* a : {&S->AW, &S->AE, &S->AS, &S->AN, &S->AT, &S->AB}) EXPECT_EQ((*a)(1, 1, 1), 0.0f);
  for (int d = 0; d < 6; ++d) {
    EXPECT_EQ(S->TLO[d](1, 1, 1), 0.0f);
    EXPECT_EQ(S->TLW[d](1, 1, 1), 0.0f);
  }
  EXPECT_EQ(S->GFO(1, 1, 1), 0.0f);
  EXPECT_EQ(S->GFG(1, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(S->E(1, 1, 1), -0.005f);                         // -VP x CT x RDELT
  EXPECT_NEAR(S->B(1, 1, 1), 174.725f - 0.005f * 2000, 1e-3f);    // BQ - ACC x P
  EXPECT_EQ(S->out().text(), "");                                  // no print asked for
}

// The shrinkage the bubble-point update left is a sink of the block, spread over the step.
TEST(Solmat, ShrinkageOfTheFluidsIsASink) {
  auto S = grid(1, 1, 1);
  saturations(*S, 1, 1, 1, 0.6f, 0.3f, 0.1f);
  two_rows(S->POIL, S->RSO, 0, 0.5f, 5000, 0.5f);
  two_rows(S->PWAT, S->RSW, 0, 0.1f, 5000, 0.1f);
  S->BOBLK(1, 1, 1) = 1.2f;
  S->BGBLK(1, 1, 1) = 0.005f;
  S->QOBLK(1, 1, 1) = 100;
  S->DELT = 4;
  S->VSINK(1, 1, 1) = 70;
  SOLMAT(*S, 0.25f, kGrav, 2);
  // 100 x (1.2 - 0.005 x 0.5) + 70 / 4
  EXPECT_NEAR(S->BQ(1, 1, 1), 119.75f + 17.5f, 1e-3f);
  EXPECT_NEAR(S->B(1, 1, 1), 119.75f + 17.5f - 0.0025f * 2000, 1e-3f);
}

// Two blocks side by side at equal depth and pressure: each takes the other as upstream.
TEST(Solmat, EqualPotentialTakesTheNeighbourAsUpstream) {
  auto S = grid(2, 1, 1);
  S->TX(2, 1, 1) = 2;
  saturations(*S, 1, 1, 1, 0.6f, 0.3f, 0.1f);
  saturations(*S, 2, 1, 1, 0.4f, 0.5f, 0.1f);
  SOLMAT(*S, 1, kGrav, 1);

  // oil: kro(neighbour) x 4 / ((1 + 1) x (1 + 1)); water: krw x 4 / ((0.5 + 0.5) x 2);
  // gas: krg x 4 / ((0.25 + 0.25) x 1)
  EXPECT_FLOAT_EQ(S->TLO[dir::E](1, 1, 1), 2 * 0.4f);
  EXPECT_FLOAT_EQ(S->TLW[dir::E](1, 1, 1), 2 * 1.0f);
  EXPECT_FLOAT_EQ(S->TLO[dir::W](2, 1, 1), 2 * 0.6f);
  EXPECT_FLOAT_EQ(S->TLW[dir::W](2, 1, 1), 2 * 0.6f);
  EXPECT_EQ(S->TLO[dir::W](1, 1, 1), 0.0f);
  EXPECT_EQ(S->TLO[dir::E](2, 1, 1), 0.0f);
  // A = Bg x TG + (Bw x TW + Bo x TO) with equal solution ratios
  EXPECT_FLOAT_EQ(S->AE(1, 1, 1), 0.5f * 1.6f + (2.0f + 0.8f));
  EXPECT_FLOAT_EQ(S->AW(2, 1, 1), 0.5f * 1.6f + (1.2f + 1.2f));
  EXPECT_EQ(S->AW(1, 1, 1), 0.0f);
  EXPECT_EQ(S->AE(2, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(S->E(1, 1, 1), -(0.01f + 3.6f));
  EXPECT_FLOAT_EQ(S->B(1, 1, 1), -20.0f);
  EXPECT_EQ(S->GFW(1, 1, 1), 0.0f);
}

// A capillary head decides the upstream block of its phase. The water pressure lies PCOW below the
// oil pressure, the gas pressure PCGO above it, so the heads toward a neighbour n of block b have
// opposite signs: Hw = PCOW(b) - PCOW(n), Hg = PCGO(n) - PCGO(b). Block 1 holds the lower water
// and gas saturation, block 2 the higher; the capillary pressure is 10 x the saturation.
TEST(Solmat, CapillaryHeadDecidesTheUpstreamBlock) {
  struct Case {
    const char* phase;
    float sat1, sat2;  // saturation of the phase in blocks 1 and 2
    float flux1;       // flux sum of the phase in block 1; block 2 has its negative
  };
  const Case cases[] = {
      // Block 1: Hw = 3 - 5 < 0, its own water is upstream (krw 0.3): TW = 2 x 0.3 x 4 / (1 x 2) = 1.2,
      // GFW = 1.2 x -2. Block 2: Hw = 5 - 3 > 0, the neighbour is upstream (krw 0.3 as well).
      {"water", 0.3f, 0.5f, 1.2f * -2.0f},
      // Block 1: Hg = 3 - 1 > 0, the neighbour's gas is upstream (krg 0.3): TG = 2 x 0.3 x 4 / (0.5 x 1)
      // = 4.8, GFG = 4.8 x 2. Block 2: Hg = 1 - 3 < 0, its own gas is upstream (krg 0.3 as well).
      {"gas", 0.1f, 0.3f, 4.8f * 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    const bool gas = std::string(c.phase) == "gas";
    auto S = grid(2, 1, 1);
    S->TX(2, 1, 1) = 2;
    two_rows(S->SAT, gas ? S->PCGO : S->PCOW, 0, 0, 1, 10);
    if (gas) {
      saturations(*S, 1, 1, 1, 0.6f, 0.3f, c.sat1);
      saturations(*S, 2, 1, 1, 0.4f, 0.3f, c.sat2);
    } else {
      saturations(*S, 1, 1, 1, 0.6f, c.sat1, 0.1f);
      saturations(*S, 2, 1, 1, 0.4f, c.sat2, 0.1f);
    }
    SOLMAT(*S, 1, kGrav, 1);
    const F3& flux = gas ? S->GFG : S->GFW;
    EXPECT_NEAR(flux(1, 1, 1), c.flux1, 1e-5f);
    EXPECT_NEAR(flux(2, 1, 1), -c.flux1, 1e-5f);
    if (!gas) {
      EXPECT_FLOAT_EQ(S->TLW[dir::E](1, 1, 1), 2 * 0.6f);
      EXPECT_FLOAT_EQ(S->TLW[dir::W](2, 1, 1), 2 * 0.6f);
    }
  }
}

// The lower block is 10 ft deeper; both oil densities are 50 lb/ft3, so the upper block sees
// an oil head of (50 + 50) x (-10) / 288 = -3.4722 psi toward it.
TEST(Solmat, GravityHeadAgainstPressureDifference) {
  struct Case {
    float dp;        // pressure of the lower block minus that of the upper
    float kro_face;  // upstream oil relative permeability of the face
  };
  for (const Case c : {Case{0, 0.7f}, Case{3, 0.7f}, Case{4, 0.2f}}) {
    SCOPED_TRACE(c.dp);
    auto S = grid(1, 1, 2);
    S->ELEV(1, 1, 2) = 1010;
    S->TZ(1, 1, 2) = 1;
    S->P(1, 1, 2) = 2000 + c.dp;
    saturations(*S, 1, 1, 1, 0.7f, 0.2f, 0.1f);
    saturations(*S, 1, 1, 2, 0.2f, 0.7f, 0.1f);
    SOLMAT(*S, 1, kGrav, 1);
    EXPECT_FLOAT_EQ(S->TLO[dir::B](1, 1, 1), c.kro_face);
    EXPECT_NEAR(S->GFO(1, 1, 1), c.kro_face * -3.4722f, 1e-4f);
    EXPECT_NEAR(S->GFO(1, 1, 2), c.kro_face * 3.4722f, 1e-4f);
    EXPECT_GT(S->AB(1, 1, 1), 0.0f);
    EXPECT_EQ(S->AT(1, 1, 1), 0.0f);
  }
}

TEST(Solmat, ViscosityIncreaseCountsOnlyWithTheChemicalModel) {
  for (int igel : {0, 1}) {
    auto S = grid(2, 1, 1);
    S->IGEL = igel;
    S->TX(2, 1, 1) = 1;
    saturations(*S, 1, 1, 1, 0.5f, 0.4f, 0.1f);
    saturations(*S, 2, 1, 1, 0.5f, 0.4f, 0.1f);
    S->DMUW(1, 1, 1) = 0.5f;
    S->DMUW(2, 1, 1) = 1.5f;
    SOLMAT(*S, 1, kGrav, 1);
    // 0.4 x 4 / ((muw(n) + muw(b)) x 2)
    const float expected = igel == 1 ? 0.4f * 4 / (3.0f * 2) : 0.4f * 4 / (1.0f * 2);
    EXPECT_FLOAT_EQ(S->TLW[dir::E](1, 1, 1), expected) << "IGEL " << igel;
  }
}

TEST(Solmat, CoefficientPrintAtFirstLastAndScheduledSteps) {
  struct Case {
    int32_t intmat, n, nmax, nextmat;
    bool printed;
  };
  for (const Case c : {Case{1, 1, 10, 4, true}, Case{2, 10, 10, 4, true}, Case{2, 4, 10, 4, true},
                       Case{2, 3, 10, 4, false}, Case{0, 1, 10, 4, false}}) {
    auto S = grid(1, 1, 1);
    saturations(*S, 1, 1, 1, 0.6f, 0.3f, 0.1f);
    S->INTMAT = c.intmat;
    S->NMAX = c.nmax;
    S->NEXTMAT = c.nextmat;
    SOLMAT(*S, 1, kGrav, c.n);
    const std::string expected =
        "\r\n\r\n  NODE      AT(I,J,K)     AS(I,J,K)      AW(I,J,K)      E(I,J,K)     AE(I,J,K)"
        "      AN(I,J,K)      AB(I,J,K)      B(I,J,K)\r\n\r\n"
        "   1  1  1   0.000000E+00   0.000000E+00   0.000000E+00  -0.100000E-01   0.000000E+00"
        "   0.000000E+00   0.000000E+00  -0.200000E+02\r\n";
    EXPECT_EQ(S->out().text(), c.printed ? expected : "") << "N " << c.n;
  }
}

// The dump of a missing neighbour shows the mobility factor left from an earlier block, also
// from the previous call; the products of that slot are zero.
TEST(Solmat, BlockDumpKeepsMobilityOfAnEarlierBlock) {
  auto S = grid(2, 1, 1);
  S->IDEBUG = 1;
  S->TX(2, 1, 1) = 2;
  saturations(*S, 1, 1, 1, 0.6f, 0.3f, 0.1f);
  saturations(*S, 2, 1, 1, 0.4f, 0.5f, 0.1f);
  SOLMAT(*S, 1, kGrav, 1);
  const std::string z = "   0.000000E+00";
  std::vector<std::string> L = split_crlf(S->out().text());
  ASSERT_EQ(L.size(), 2u * 10u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], "");
  EXPECT_EQ(L[2], "");
  EXPECT_EQ(L[3], "   1  1  1" + z + "   0.400000E+00" + z + z + z + z);
  EXPECT_EQ(L[6], "   1  1  1" + z + "   0.800000E+00" + z + z + z + z + "   0.100000E+01" + z);
  EXPECT_EQ(L[9], "   1  1  1" + z + z + z + z + z + z + z);
  EXPECT_EQ(L[13], "   2  1  1   0.600000E+00   0.400000E+00" + z + z + z + z);
  EXPECT_EQ(L[16], "   2  1  1   0.120000E+01" + z + z + z + z + z + "   0.100000E+01" + z);

  // Second call: block 1's missing west slot now shows what block 2 left there.
  S->files.main = textio::Report::in_memory("MAIN.OUT", 6);
  SOLMAT(*S, 1, kGrav, 2);
  L = split_crlf(S->out().text());
  ASSERT_EQ(L.size(), 20u);
  EXPECT_EQ(L[3], "   1  1  1   0.600000E+00   0.400000E+00" + z + z + z + z);
}

}  // namespace
}  // namespace permsim
