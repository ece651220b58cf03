// Adsorption and residual resistance factor; water viscosity increase by polymer and gel.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/chem/chem.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

// Component 2 in block (1,1,2) of a two-layer grid: L = (2 - 1) x 2 + 2 = 4.
struct AdsorptionCase {
  const char* name;
  float ADSA, ADSB, C, adsold, GAMMA, CL, DELT;
  // Expected results; G is the amount ADSOLD must hold after the call.
  float G, rate, RRF;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const AdsorptionCase& t, std::ostream* os) { *os << t.name; }
const AdsorptionCase kAdsorption[] = {
    {"langmuir_above_threshold", 1, 28, 1, 4, 10, 0.5f, 5, 14, 2, 3},
    {"linear_without_A", 0, 2, 7, 0, 10, 0.5f, 1, 14, 14, 3},
    {"never_decreases", 1, 28, 1, 20, 10, 0.5f, 5, 20, 0, 6},
    {"below_threshold", 1, 28, 1, 0, 20, 0.5f, 1, 14, 14, 1},
    {"at_threshold", 1, 28, 1, 0, 14, 0.5f, 1, 14, 14, 1},
};

class Adsorption : public ::testing::TestWithParam<AdsorptionCase> {};

TEST_P(Adsorption, AmountRateAndResistance) {
  const AdsorptionCase& t = GetParam();
  auto S = testing::grid_state(1, 1, 2);
  S->ADSA(2) = t.ADSA;
  S->ADSB(2) = t.ADSB;
  S->GAMMA(2) = t.GAMMA;
  S->CL(2) = t.CL;
  S->DELT = t.DELT;
  S->CONC(1, 1, 4) = t.C;
  S->ADSOLD(1, 1, 4) = t.adsold;
  RFACTOR(*S);
  EXPECT_FLOAT_EQ(S->ADSOLD(1, 1, 4), t.G);
  EXPECT_FLOAT_EQ(S->ADSRATE(1, 1, 4), t.rate);
  EXPECT_FLOAT_EQ(S->RRF(1, 1, 2), t.RRF);
  // Layer 1 of component 2 is at L = 3, which holds none of it, so a mix-up of layers would show
  // here.
  EXPECT_FLOAT_EQ(S->RRF(1, 1, 1), 1.0f);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Component2, Adsorption, ::testing::ValuesIn(kAdsorption),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Adsorption, ComponentsAboveTheirThresholdsAddUpAndTheFactorIsRecomputed) {
  auto S = testing::grid_state(2, 1, 1);
  S->DELT = 1;
  // Without the reset to 1 inside RFACTOR, block 1 would end at 9 and block 2 would keep 5.
  S->RRF.fill(5.0f);  // left by an earlier step
  S->RRFMAX = 0;
  // ADSA stays 0, so G = 14 for both components and each adds (14 - 10) x 0.5 = 2: the factor is 1
  // + 2 + 2 = 5.
  for (int c : {1, 5}) {
    S->ADSB(c) = 1;
    S->GAMMA(c) = 10;
    S->CL(c) = 0.5f;
    S->CONC(1, 1, c) = 14;  // one layer: L = c
  }
  RFACTOR(*S);
  EXPECT_FLOAT_EQ(S->RRF(1, 1, 1), 5.0f);
  EXPECT_FLOAT_EQ(S->RRF(2, 1, 1), 1.0f);
  EXPECT_EQ(S->RRFMAX, 1.0f);
}

// Polymer (MU0 = 0.01 Cp, exponent LAM = GAMMA0) and gel (BETA1 = 0.001, BETA2 = 1E-06,
// BETA3 = 0.001, CCRIT = 1000) in a block of porosity 0.25, KX = 100, KY = 0, SW = 0.5 where
// KRW = SW. With VWX = 1 the shear rate is sqrt(0.25 x 0.5 / 100 / 0.5) x 268.4 = 13.42.
struct ViscosityCase {
  const char* name;
  float Cp, Cg, VX, VZ, SW, GAMMA0, SHEARA;
  float DMUW, gel;
};
void PrintTo(const ViscosityCase& t, std::ostream* os) { *os << t.name; }
// At 13.42 / 10 = 1.342 the polymer gives 1 / (1.342^(LAM - 1) + 1): 0.5367 for LAM = 0.5 and
// 0.4270 for LAM = 2. Gel at 1010 gives 1.0201 + 1.01, plus 0.001 x 10^3 = 1 for the excess over
// CCRIT, in total 3.0301.
const ViscosityCase kViscosity[] = {
    {"neither", 0, 0, 1, 0, 0.5f, 0.5f, 10, 0, 0},
    {"polymer_at_threshold", 0.0001f, 0, 1, 0, 0.5f, 0.5f, 10, 0, 0},
    {"no_flow_exponent_above_1", 100, 0, 0, 0, 0.5f, 2, 10, 1, 0},
    {"no_flow_exponent_1", 100, 0, 0, 0, 0.5f, 1, 10, 1, 0},
    {"no_flow_exponent_below_1", 100, 0, 0, 0, 0.5f, 0.5f, 10, 1, 0},
    {"shear_thickening_exponent", 100, 0, 1, 0, 0.5f, 0.5f, 10, 0.53670399f, 0},
    {"shear_thinning_exponent", 100, 0, 1, 0, 0.5f, 2, 10, 0.42698548f, 0},
    {"no_critical_shear_rate", 100, 0, 1, 0, 0.5f, 0.5f, 0, 1, 0},
    {"negative_critical_shear_rate", 100, 0, 1, 0, 0.5f, 2, -10, 1, 0},
    {"vertical_flow_only", 100, 0, 0, 1, 0.5f, 2, 10, 1, 0},
    {"immobile_water", 100, 0, 1, 0, 0, 2, 10, 1, 0},
    {"gel_at_critical", 0, 1000, 0, 0, 0.5f, 0.5f, 10, 2, 1000},
    {"gel_above_critical", 0, 1010, 0, 0, 0.5f, 0.5f, 10, 3.0301f, 1010},
    {"negative_gel_cleared", 0, -5, 0, 0, 0.5f, 0.5f, 10, 0, 0},
    {"polymer_and_gel", 100, 1000, 0, 0, 0.5f, 2, 10, 3, 1000},
};

class Viscosity : public ::testing::TestWithParam<ViscosityCase> {};

TEST_P(Viscosity, IncreaseOfTheBlock) {
  const ViscosityCase& t = GetParam();
  auto S = testing::grid_state(1, 1, 1);
  S->ALPHA1 = 0.01f;
  S->GAMMA0 = t.GAMMA0;
  S->SHEARA = t.SHEARA;
  // A zero power makes the critical shear rate equal to SHEARA at every polymer concentration.
  S->SHEARB = 0;
  S->BETA1 = 0.001f;
  S->BETA2 = 1.0e-6f;
  S->BETA3 = 0.001f;
  S->CCRIT = 1000;
  S->NSAT = 2;
  S->SAT(1) = 0, S->SAT(2) = 1;
  S->KRW(1) = 0, S->KRW(2) = 1;
  S->PHIO.fill(0.25f);
  S->KX.fill(100);
  // With KY = 0 and no flow along Y, the result stays finite only if that direction is skipped.
  S->KY.fill(0);
  S->SW.fill(t.SW);
  S->VWX.fill(t.VX);
  S->VWZ.fill(t.VZ);
  S->CONC(1, 1, 4) = t.Cp;
  S->CONC(1, 1, 5) = t.Cg;
  DELTMUW(*S);
  EXPECT_FLOAT_EQ(S->DMUW(1, 1, 1), t.DMUW);
  // The gel is compared exactly, because a negative concentration must be written back as 0 and
  // any other left untouched.
  EXPECT_EQ(S->CONC(1, 1, 5), t.gel);
}

INSTANTIATE_TEST_SUITE_P(Block, Viscosity, ::testing::ValuesIn(kViscosity),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace permsim
