// Chemical transport step: difference weights, Euler and Runge-Kutta-Gill blocks, wells, limits,
// convection with the published face velocities, dispersion stencils, and the chemical report.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "sim/chem/chem.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

// A grid of 10 ft cubes, porosity 0.2, water saturation 0.5 at 1000 psi, no chemical, interior
// faces open, wells absent, one day steps, no map due.
std::unique_ptr<State> chem_grid(int ii, int jj, int kk) {
  auto S = testing::grid_state(ii, jj, kk);
  for (F3* a : {&S->DX, &S->DY, &S->DZ}) a->fill(10.0f);
  S->PHIO.fill(0.2f);
  S->SWOLD.fill(0.5f);
  S->SW.fill(0.5f);
  S->POLD.fill(1000.0f);
  S->P.fill(1000.0f);
  S->RHOSCW = 62.4f;
  S->RHOROCK = 165.0f;
  S->IPV.fill(1.0f);
  S->CMAX.fill(1.0e6f);
  S->NDIFF = 1;
  S->NRX = 1;
  S->DELT = 1.0f;
  S->N = 2;
  S->CHEMINT = 1.0e9f;
  S->TCHEMNEXT = 1.0e9f;
  for (int K = 1; K <= kk; ++K)
    for (int J = 1; J <= jj; ++J)
      for (int I = 1; I <= ii; ++I) {
        if (I > 1) S->TX(I, J, K) = 1.0f;
        if (J > 1) S->TY(I, J, K) = 1.0f;
        if (K > 1) S->TZ(I, J, K) = 1.0f;
      }
  S->size_wells(1);
  return S;
}

// Concentrations of component c along the first row of the top layer.
void set_row(State& S, int c, const std::vector<float>& v) {
  for (int I = 1; I <= int(v.size()); ++I) S.CONC(I, 1, (c - 1) * S.KK + 1) = v[I - 1];
}

// A producing, injecting or idle well in block (I,1,1), well number 1.
void put_well(State& S, int I, float q) {
  S.QWBLK(I, 1, 1) = q;
  S.IWBLK(I, 1, 1) = 1;
}

TEST(DifferenceCoefficients, WeightsOfEachOrder) {
  struct Row {
    int32_t ndiff, m, j;
    float a;
  };
  const Row rows[] = {
      {1, 1, 1, 1.0f},       {2, 2, 1, 4.0f / 3},  {2, 2, 2, 1.0f / 3}, {3, 3, 1, 1.5f},
      {3, 3, 2, 0.6f},       {3, 3, 3, 0.1f},      {1000, 4, 1, 1.6f},  {1000, 4, 3, 1.6f / 7}, {1000, 4, 4, 1.0f / 35},
  };
  for (const Row& r : rows) {
    auto S = chem_grid(10, 1, 1);
    S->NDIFF = r.ndiff;
    GEL(*S);
    EXPECT_FLOAT_EQ(S->chem.DIFCOEF(r.m, r.j), r.a) << "NDIFF " << r.ndiff << " A(" << r.m << "," << r.j << ")";
  }
}

TEST(DifferenceCoefficients, TableStopsAtTheWidestStencilOfTheGrid) {
  for (int32_t ndiff : {-3, 0, 1, 5, 6, 2000000000}) {
    auto S = chem_grid(10, 1, 1);
    S->NDIFF = ndiff;
    GEL(*S);
    EXPECT_EQ(S->chem.DIFCOEF.size1(), ndiff < 1 ? 1 : std::min(ndiff, 4)) << "NDIFF " << ndiff;
  }
}

// Well terms, limits and a block without accessible water, on a single block (no neighbours).
struct WellCase {
  const char* name;
  float q, cinj, C0, cmax, swold, expected;
};
void PrintTo(const WellCase& t, std::ostream* os) { *os << t.name; }
const WellCase kWells[] = {
    // -QWBLK x 500 x RHOSCW / (dx dy dz) / DEN = 10 x 500 x 62.4 / 1000 / 6.24 = 50 per day.
    {"injection", -10, 500, 0, 1e6f, 0.5f, 50},
    {"injection_clamped_to_cmax", -10, 500, 0, 40, 0.5f, 40},
    {"production", 10, 500, 100, 1e6f, 0.5f, 90},
    {"production_clamped_to_zero", 200, 500, 100, 1e6f, 0.5f, 0},
    {"no_water_keeps_its_concentration", -10, 500, 7, 1e6f, 0.0f, 7},
};

class Wells : public ::testing::TestWithParam<WellCase> {};

TEST_P(Wells, EulerStepOfTheWellBlock) {
  const WellCase& t = GetParam();
  auto S = chem_grid(1, 1, 1);
  put_well(*S, 1, t.q);
  S->CINJ(1, 1) = t.cinj;
  S->CMAX(1) = t.cmax;
  S->SWOLD(1, 1, 1) = S->SW(1, 1, 1) = t.swold;
  set_row(*S, 1, {t.C0});
  GEL(*S);
  EXPECT_NEAR(S->CONC(1, 1, 1), t.expected, 1e-4);
  for (int L = 2; L <= 5; ++L) EXPECT_EQ(S->CONC(1, 1, L), 0.0f) << "component " << L;
}

INSTANTIATE_TEST_SUITE_P(Block, Wells, ::testing::ValuesIn(kWells),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stages, EulerInTheWellBlockRungeKuttaGillBesideIt) {
  // Water saturation 0.5 -> 0.6 in both blocks: the water content term alone gives dC/dt = -0.2 C;
  // the producer in block 1 adds -0.1 C. One Euler step there, four stages in block 2 (for this
  // linear rate the fourth-order Taylor polynomial of exp(-0.2)).
  auto S = chem_grid(2, 1, 1);
  S->SW.fill(0.6f);
  S->DISPX = 0;
  put_well(*S, 1, 10);
  set_row(*S, 1, {100, 100});
  GEL(*S);
  const double x = 0.2;
  EXPECT_NEAR(S->CONC(1, 1, 1), 70.0, 1e-3);
  EXPECT_NEAR(S->CONC(2, 1, 1), 100 * (1 - x + x * x / 2 - x * x * x / 6 + x * x * x * x / 24), 1e-3);
}

TEST(Stages, ReactionsAdvanceInComponentOrder) {
  // 100 ppm chromate and 200 ppm thiourea, K1 = 0.001: rates -20, -33.333336 and, for chromium(III)
  // with neither reactant used up, 2 K1 C1 C2 x 13/54; rates are those of the start of the step.
  auto S = chem_grid(1, 1, 1);
  S->K1 = 0.001f;
  set_row(*S, 1, {100});
  set_row(*S, 2, {200});
  GEL(*S);
  EXPECT_FLOAT_EQ(S->CONC(1, 1, 1), 80.0f);
  EXPECT_FLOAT_EQ(S->CONC(1, 1, 2), 200.0f - 33.333336f);
  EXPECT_FLOAT_EQ(S->CONC(1, 1, 3), 9.6296301f);
  EXPECT_EQ(S->RXMAX(1, 1, 1), 1.0e6f);
  EXPECT_EQ(S->CONC(1, 1, 4), 0.0f);
  EXPECT_EQ(S->CONC(1, 1, 5), 0.0f);
}

// Upwind convection along a line of three blocks with the face velocities of the previous step.
struct ConvectionCase {
  const char* name;
  std::vector<float> C0;
  float u;  // velocity of both interior faces, ft/D
  std::vector<float> expected;
};
void PrintTo(const ConvectionCase& t, std::ostream* os) { *os << t.name; }
const ConvectionCase kConvection[] = {
    {"first_step_zero_velocities", {100, 0, 0}, 0, {100, 0, 0}},
    {"toward_increasing_I", {100, 0, 0}, 1, {99, 1, 0}},
    {"toward_decreasing_I", {0, 0, 100}, -1, {0, 1, 99}},
};

class Convection : public ::testing::TestWithParam<ConvectionCase> {};

TEST_P(Convection, UpstreamConcentrationCrossesEachFace) {
  const ConvectionCase& t = GetParam();
  auto S = chem_grid(3, 1, 1);
  S->DELT = 0.01f;
  S->DISPX = 0;
  set_row(*S, 1, t.C0);
  for (int I = 1; I <= 2; ++I) {
    S->UWFACE[dir::E](I, 1, 1) = t.u;
    S->UWFACE[dir::W](I + 1, 1, 1) = t.u;
  }
  GEL(*S);
  for (int I = 1; I <= 3; ++I) EXPECT_NEAR(S->CONC(I, 1, 1), t.expected[I - 1], 1e-4) << "block " << I;
}

INSTANTIATE_TEST_SUITE_P(Line, Convection, ::testing::ValuesIn(kConvection),
                         [](const auto& info) { return std::string(info.param.name); });

// Dispersion of C = I^4 along ten blocks of 1 ft with DISPX = 0.01: each block gains DISPX x D2CX
// in one day. The fourth-order stencil is exact here (12 I^2); the second-order one is not.
struct DispersionCase {
  const char* name;
  int32_t ndiff;
  int closedFace;  // X face index set to TX = 0 (0: none)
  float at2, at3, at5, at9;
};
void PrintTo(const DispersionCase& t, std::ostream* os) { *os << t.name; }
const DispersionCase kDispersion[] = {
    {"second_order", 1, 0, 16.5f, 82.10f, 628.02f, 6570.74f},
    {"fourth_order_inside", 2, 0, 16.5f, 82.08f, 628.0f, 6570.74f},
    {"widest_stencils", 1000, 0, 16.5f, 82.08f, 628.0f, 6570.74f},
    {"none_inside", 0, 0, 16, 81, 625, 6561},
    {"negative_none_anywhere", -1, 0, 16, 81, 625, 6561},
    {"closed_face_between_2_and_3", 1, 3, 16, 81, 628.02f, 6570.74f},
};

class Dispersion : public ::testing::TestWithParam<DispersionCase> {};

TEST_P(Dispersion, StencilOfEachBlock) {
  const DispersionCase& t = GetParam();
  auto S = chem_grid(10, 1, 1);
  for (F3* a : {&S->DX, &S->DY, &S->DZ}) a->fill(1.0f);
  S->NDIFF = t.ndiff;
  S->DISPX = 0.01f;
  if (t.closedFace) S->TX(t.closedFace, 1, 1) = 0;
  std::vector<float> c;
  for (int I = 1; I <= 10; ++I) c.push_back(float(I * I * I * I));
  set_row(*S, 1, c);
  GEL(*S);
  EXPECT_FLOAT_EQ(S->CONC(1, 1, 1), 1.0f);  // outer face closed
  EXPECT_NEAR(S->CONC(2, 1, 1), t.at2, 1e-4);
  EXPECT_NEAR(S->CONC(3, 1, 1), t.at3, 1e-4);
  EXPECT_NEAR(S->CONC(5, 1, 1), t.at5, 2e-4);
  EXPECT_NEAR(S->CONC(9, 1, 1), t.at9, 1e-3);
  EXPECT_FLOAT_EQ(S->CONC(10, 1, 1), 10000.0f);
}

INSTANTIATE_TEST_SUITE_P(Line, Dispersion, ::testing::ValuesIn(kDispersion),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispersion, GradientOfPorosityAndPressureCarriesTheComponent) {
  // Middle of three blocks: DISPX x GX x DCX / DEN with GX = (dPHIO/dx RHOSCW SWOLD +
  // dPOLD/dx PHIO 3.05E-06 SWOLD) = 0.312 + 3.05E-05, DCX = 10, DEN = 6.24.
  auto S = chem_grid(3, 1, 1);
  S->DISPX = 1;
  for (int I = 1; I <= 3; ++I) {
    S->PHIO(I, 1, 1) = 0.1f * I;
    S->POLD(I, 1, 1) = S->P(I, 1, 1) = 1000.0f * I;
  }
  set_row(*S, 1, {0, 100, 200});
  GEL(*S);
  EXPECT_NEAR(S->CONC(2, 1, 1), 100.0 + 3.1203050 / 6.24, 2e-5);
}

// Which steps write the chemical maps, and the next time they are due.
struct MapCase {
  const char* name;
  int32_t N;
  float ETI, CHEMINT, before;
  bool written;
  float after;
};
void PrintTo(const MapCase& t, std::ostream* os) { *os << t.name; }
const MapCase kMaps[] = {
    {"first_step_sets_the_interval", 1, 0, 30, 0, false, 30},
    {"before_the_interval", 3, 20, 30, 30, false, 30},
    {"at_the_interval", 4, 30, 30, 30, true, 60},
    {"at_time_zero_does_not_advance", 1, 0, 0, 5, true, 0},
    {"after_time_zero", 2, 5, 0, 0, true, 5},
    {"negative_interval", 1, 0, -1, 0, true, -1},
};

class Maps : public ::testing::TestWithParam<MapCase> {};

TEST_P(Maps, DueWhenTheElapsedTimeReachesTheNextTime) {
  const MapCase& t = GetParam();
  auto S = chem_grid(2, 1, 1);
  S->N = t.N;
  S->ETI = t.ETI;
  S->CHEMINT = t.CHEMINT;
  S->TCHEMNEXT = t.before;
  GEL(*S);
  EXPECT_EQ(S->files.chem->text().find(" DAYS") != std::string::npos, t.written);
  EXPECT_EQ(S->TCHEMNEXT, t.after);
}

INSTANTIATE_TEST_SUITE_P(Report, Maps, ::testing::ValuesIn(kMaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Maps, ExactTextOfTheNewConcentrationsAndTheEffects) {
  auto S = chem_grid(2, 1, 1);
  S->N = 4;
  S->ETI = 30;
  S->CHEMINT = 30;
  S->TCHEMNEXT = 30;
  put_well(*S, 2, -10);
  S->CINJ(1, 1) = 500;
  GEL(*S);
  EXPECT_EQ(S->files.chem->text(),
            "\r\n"
            "\r\n"
            "             30.000 DAYS\r\n"
            "\r\n"
            "        COMPONENT =  1\r\n"
            "   0.000E+00  0.500E+02\r\n"
            "\r\n"
            "        COMPONENT =  2\r\n"
            "   0.000E+00  0.000E+00\r\n"
            "\r\n"
            "        COMPONENT =  3\r\n"
            "   0.000E+00  0.000E+00\r\n"
            "\r\n"
            "        COMPONENT =  4\r\n"
            "   0.000E+00  0.000E+00\r\n"
            "\r\n"
            "        COMPONENT =  5\r\n"
            "   0.000E+00  0.000E+00\r\n"
            "\r\n"
            "      RESIDUAL RESISTANCE FACTOR :\r\n"
            "\r\n"
            "\r\n"
            " K = 1\r\n"
            "\r\n"
            "   0.100E+01  0.100E+01\r\n"
            "\r\n"
            "      INCREASE IN WATER VISCOSITY IN CENTIPOISES :\r\n"
            "\r\n"
            "\r\n"
            " K = 1\r\n"
            "\r\n"
            "   0.000E+00  0.000E+00\r\n");
}

TEST(Maps, TwoLayersPrintTheirRowsWithoutLayerHeadings) {
  auto S = chem_grid(7, 2, 2);
  S->N = 1;
  S->CHEMINT = 0;
  GEL(*S);
  const std::string text = S->files.chem->text();
  // Component 1: its heading, then 2 x 2 rows of 7 values.
  const std::string zeros = "   0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00  0.000E+00\r\n";
  const std::string head = "        COMPONENT =  1\r\n";
  const auto at = text.find(head);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at + head.size(), 4 * zeros.size()), zeros + zeros + zeros + zeros);
  EXPECT_NE(text.find(" K = 2\r\n"), std::string::npos);
}

}  // namespace
}  // namespace permsim
