// Initial fluids in place: pore volumes, formation volume factors, compressibilities, the layer
// and total volumes and the block lines, on hand-built states.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "sim/transport/transport.h"
#include "sim/testing/test_support.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::blanks;
using permsim::testing::column;
using permsim::testing::split_crlf;

// A volume line: the label from column 11, the value in columns 60 to 69.
std::string volume(const std::string& label, const std::string& value) {
  std::string l = blanks(10) + label;
  l.resize(59, ' ');
  return l + value;
}

// Blocks of porosity 0.2 and 100 x 100 x 10 ft at 3000 psi, above their bubble point of 2500 psi,
// oil 0.8 and water 0.2 now and at the start of the step. Tables: BO 1.2, BW 1, BG 0.005, no
// dissolved gas, no slopes, no rock compressibility.
std::unique_ptr<State> blocks(int ii, int jj, int kk) {
  auto S = testing::grid_state(ii, jj, kk);
  S->PHI.fill(0.2f);
  S->DX.fill(100);
  S->DY.fill(100);
  S->DZ.fill(10);
  S->P.fill(3000);
  S->POLD.fill(3000);
  S->PBUB.fill(2500);
  for (F3* a : {&S->SO, &S->SOOLD}) a->fill(0.8f);
  for (F3* a : {&S->SW, &S->SWOLD}) a->fill(0.2f);
  S->NOIL = S->NWAT = S->NGAS = 2;
  column(S->POIL, {0, 5000});
  column(S->BO, {1.2f, 1.2f});
  column(S->PWAT, {0, 5000});
  column(S->BW, {1, 1});
  column(S->PGAS, {0, 5000});
  column(S->BG, {0.005f, 0.005f});
  return S;
}

TEST(InitialFluids, OneBlockOfTwentyThousandCubicFeet) {
  auto S = blocks(1, 1, 1);
  S->MBG = 5;
  INITVOL(*S);
  EXPECT_EQ(S->VP(1, 1, 1), 20000.0f);
  EXPECT_EQ(&S->VP(1, 1, 1), &S->PHI(1, 1, 1));  // the pore volume takes the porosity's place
  EXPECT_EQ(S->VPSUM, 20000.0f);
  EXPECT_FLOAT_EQ(S->HCO, 20000 * 0.8f / 1.2f);
  EXPECT_FLOAT_EQ(S->OIP, 20000 * 0.8f / 1.2f * 0.1780944f);
  EXPECT_EQ(S->OIPOLD, S->OIP);
  EXPECT_FLOAT_EQ(S->WIP, 4000 * 0.1780944f);
  EXPECT_EQ(S->TGIP, 0.0f);
  EXPECT_NEAR(S->OIPT, 0.0023746, 1e-7);
  EXPECT_EQ(S->MBG, 0.0f);  // no gas at all
  EXPECT_EQ(S->BOBLK(1, 1, 1), 1.2f);
  const std::vector<std::string> expected = {
      "",
      " LAYER  1 INITIAL FLUID VOLUMES:",
      volume("OIL IN PLACE (MILLION STB)", "    0.0024"),
      volume("WATER IN PLACE (MILLION STB)", "    0.0007"),
      volume("SOLUTION GAS IN PLACE (BILLION SCF)", "    0.0000"),
      volume("FREE GAS IN PLACE (BILLION SCF)", "    0.0000"),
      "",
      "",
      " TOTAL INITIAL FLUID VOLUMES IN RESERVOIR:",
      volume("OIL IN PLACE (MILLION STB)", "    0.0024"),
      volume("WATER IN PLACE (MILLION STB)", "    0.0007"),
      volume("SOLUTION GAS IN PLACE (BILLION SCF)", "    0.0000"),
      volume("FREE GAS IN PLACE (BILLION SCF)", "    0.0000"),
      "",
  };
  EXPECT_EQ(split_crlf(S->files.main->text()), expected);
}

// The printed volumes come from the start-of-step saturations, the balance totals from the
// current ones.
TEST(InitialFluids, LayerVolumesFromStartOfStepSaturations) {
  auto S = blocks(1, 1, 1);
  S->SO.fill(0.5f);
  S->SG.fill(0.3f);
  INITVOL(*S);
  EXPECT_NEAR(S->OIPT, 0.0023746, 1e-7);
  EXPECT_EQ(S->FGIPT, 0.0f);
  EXPECT_FLOAT_EQ(S->OIP, 20000 * 0.5f / 1.2f * 0.1780944f);
  EXPECT_FLOAT_EQ(S->FGIP, 20000 * 0.3f / 0.005f * 0.001f);
}

TEST(InitialFluids, GasBalanceErrorKeptWhenThereIsGas) {
  auto S = blocks(1, 1, 1);
  column(S->RSO, {10, 10});
  S->MBG = 5;
  INITVOL(*S);
  EXPECT_GT(S->TGIP, 0.0f);
  EXPECT_EQ(S->MBG, 5.0f);
}

// With INTARR set, each layer's block lines precede its volume lines; without it there are none.
TEST(InitialFluids, BlockLinesOnlyWithTheBlockPrintInterval) {
  for (int intarr : {0, 1}) {
    SCOPED_TRACE(intarr);
    auto S = blocks(2, 1, 2);
    S->INTARR = intarr;
    INITVOL(*S);
    std::vector<std::string> heads;
    for (const std::string& l : split_crlf(S->files.main->text()))
      if ((l.rfind("   ", 0) == 0 && l.size() > 3 && l[3] != ' ') || l.rfind(" LAYER", 0) == 0 ||
          l.rfind(" TOTAL", 0) == 0)
        heads.push_back(l.substr(0, 10));
    const std::vector<std::string> with = {"   1  1  1", "   2  1  1", " LAYER  1 ", "   1  1  2",
                                           "   2  1  2", " LAYER  2 ", " TOTAL INI"};
    const std::vector<std::string> without = {" LAYER  1 ", " LAYER  2 ", " TOTAL INI"};
    EXPECT_EQ(heads, intarr ? with : without);
  }
  auto S = blocks(1, 1, 1);
  S->INTARR = 1;
  INITVOL(*S);
  EXPECT_EQ(split_crlf(S->files.main->text())[0],
            "   1  1  1   0.200000E+05   0.000000E+00   0.120000E+01   0.800000E+00   0.100000E+01"
            "   0.200000E+00   0.500000E-02   0.000000E+00");
}

// Above the bubble point the oil compressibility uses the undersaturated slopes, at or below it
// the table slopes.
TEST(InitialFluids, CompressibilityOnBothSidesOfTheBubblePoint) {
  auto S = blocks(3, 1, 1);
  S->P.fill(2000);
  S->PBUB(1, 1, 1) = 1500;  // above
  S->PBUB(2, 1, 1) = 2500;  // below
  S->PBUB(3, 1, 1) = 2000;  // at
  S->SO.fill(0.7f);
  S->SW.fill(0.2f);
  S->SG.fill(0.1f);
  column(S->DBODP, {5e-5f, 5e-5f});
  column(S->DRSODP, {0.1f, 0.1f});
  column(S->DBWDP, {-3e-6f, -3e-6f});
  column(S->DBGDP, {-1e-6f, -1e-6f});
  column(S->CR, {3e-6f, 3e-6f});
  S->BOSLP = -1e-5f;
  S->RSOSLP = 2e-4f;
  INITVOL(*S);
  const double rest = 3e-6 + 0.2 * 3e-6 + 0.1 * (1e-6 / 0.005);  // rock, water, gas
  const double bo_above = 1.2 - 500 * 1e-5;
  const double co_above = (1e-5 + 0.005 * 2e-4) / bo_above;
  const double co_below = -(5e-5 - 0.005 * 0.1) / 1.2;
  EXPECT_NEAR(S->BOBLK(1, 1, 1), bo_above, 1e-6);
  EXPECT_NEAR(S->CT(1, 1, 1), rest + 0.7 * co_above, 1e-10);
  EXPECT_NEAR(S->CT(2, 1, 1), rest + 0.7 * co_below, 1e-9);
  EXPECT_NEAR(S->CT(3, 1, 1), rest + 0.7 * co_below, 1e-9);
}

}  // namespace
}  // namespace permsim
