// Tests of the distribution print-out: initial arrays, step report, largest-change blocks, maps.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "sim/testing/test_support.h"
#include "sim/printout/printout.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::blanks;
using permsim::testing::crlf;
std::string stars(int n) { return std::string(n, '*'); }
// Lines as written to a report: each ended by CR LF.

// Text from the first line holding `from` (inclusive) up to the first line holding `to` (exclusive).
std::string section(const std::string& text, const std::string& from, const std::string& to = "") {
  std::size_t a = text.find(from);
  if (a == std::string::npos) return "<" + from + " not found>";
  a = text.rfind("\r\n", a);
  a = a == std::string::npos ? 0 : a + 2;
  std::size_t b = to.empty() ? std::string::npos : text.find(to, a);
  if (b != std::string::npos) b = text.rfind("\r\n", b) + 2;
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// A 2 x 2 x 1 grid whose start-of-step values are uniform; the step changes some blocks.
std::unique_ptr<State> small_grid() {
  auto S = testing::grid_state(2, 2, 1);
  S->POLD.fill(2000.0f);
  S->SOOLD.fill(0.75f);
  S->SWOLD.fill(0.25f);
  S->SGOLD.fill(0.0f);
  S->P.fill(2000.0f);
  S->SO.fill(0.75f);
  S->SW.fill(0.25f);
  S->SG.fill(0.0f);
  S->PBUB.fill(1800.0f);
  return S;
}

TEST(InitialPrint, ArraysHeadingAndTheFourAlwaysPrintedMapsAndTheBubblePointMap) {
  auto S = small_grid();
  S->P(1, 1, 1) = 3000.0f;
  S->P(2, 1, 1) = 2987.5f;
  S->P(1, 2, 1) = 2500.4f;
  S->SO(2, 2, 1) = 0.625f;
  S->SW(2, 2, 1) = 0.375f;
  S->SG(1, 2, 1) = 0.125f;
  S->PBUB(2, 1, 1) = 1750.0f;
  S->IPBMAP = 1;
  S->PINIOPT = 0;
  PRTPS(*S, 1, 2.5f);
  const std::string expected = crlf({
      "", "", blanks(14) + "******* INITIAL ARRAYS *******", "", "",
      "", "", blanks(14) + "***** RESERVOIR PRESSURE DISTRIBUTION *****", "",
      "", " K = 1", "",
      blanks(5) + " 3000. 2988.",
      blanks(5) + " 2500. 2000.",
      "", "", blanks(14) + "*********  OIL SATURATION  *********", "",
      "", " K = 1", "",
      blanks(5) + " 0.750 0.750",
      blanks(5) + " 0.750 0.625",
      "", "", blanks(14) + "******** WATER SATURATION *********", "",
      "", " K = 1", "",
      blanks(5) + " 0.250 0.250",
      blanks(5) + " 0.250 0.375",
      "", "", blanks(14) + "*********  GAS SATURATION  *********", "",
      "", " K = 1", "",
      blanks(5) + " 0.000 0.000",
      blanks(5) + " 0.125 0.000",
      "", "", blanks(14) + "***** BUBBLE POINT PRESSURE DISTRIBUTION *****", "",
      "", " K = 1", "",
      blanks(5) + " 1800. 1750.",
      blanks(5) + " 1800. 1800.",
  });
  EXPECT_EQ(S->files.main->text(), expected);
}

TEST(InitialPrint, SwitchesDecideOnlyTheHeadingAndTheOptionalMaps) {
  auto S = small_grid();
  S->PINIOPT = 1;  // pressures given: no "INITIAL ARRAYS" line
  S->IPMAP = S->ISOMAP = S->ISWMAP = S->ISGMAP = 0;
  S->IPBMAP = 0;
  PRTPS(*S, 1, 1.0f);
  const std::string t = S->files.main->text();
  EXPECT_EQ(t.find("INITIAL ARRAYS"), std::string::npos);
  EXPECT_EQ(t.find("BUBBLE POINT"), std::string::npos);
  EXPECT_EQ(t.find("CHEMICAL"), std::string::npos);
  EXPECT_EQ(t.find("SUMMARY REPORT"), std::string::npos);
  EXPECT_EQ(t.find("END OF REPORT"), std::string::npos);
  for (const char* map : {"RESERVOIR PRESSURE", "OIL SATURATION", "WATER SATURATION", "GAS SATURATION"})
    EXPECT_NE(t.find(map), std::string::npos) << map;
  EXPECT_EQ(t.substr(0, 6), "\r\n\r\n" + blanks(2)) << "the pressure map opens the print";
}

// The whole step report of a step on the small grid, with the pressure map switched on.
TEST(StepReport, ExactText) {
  auto S = small_grid();
  // Equal pressure changes of opposite sign: the first block in K, J, I order is reported.
  S->P(1, 1, 1) = 1990.0f;
  S->P(2, 1, 1) = 2010.0f;
  S->P(2, 2, 1) = 1995.0f;
  S->SO(1, 2, 1) = 0.625f;
  S->SW(1, 2, 1) = 0.375f;
  S->ETI = 10.0f;
  S->PAVG = 1998.7f;
  S->PAVGOLD = 2000.0f;
  S->MBO = 0.01f;
  S->MBG = 0.0f;
  S->MBW = -0.002f;
  S->OPR = 100.0f;
  S->COP = 250.0f;
  S->GPR = 50.5f;
  S->CGP = 126.0f;
  S->WPR = 0.0f;
  S->CWP = 0.0f;
  S->GIR = 0.0f;
  S->CGI = -1000.0f;
  S->WIR = 200.0f;
  S->CWI = 500.0f;
  S->WOR = 0.25f;
  S->WORCUM = 0.0f;
  S->GOR = 0.5f;  // MSCF/STB, printed as SCF/STB
  S->GORCUM = 480.4f;
  S->IPMAP = 1;
  PRTPS(*S, 4, 2.5f);

  const std::string star_line = blanks(29) + "*" + blanks(67) + "*";
  const std::string expected = crlf({
      "", "", blanks(29) + stars(69), star_line, star_line,
      blanks(29) + "*" + blanks(14) + "SUMMARY REPORT: ORVIK MODEL     " + blanks(21) + "*",
      star_line, star_line, blanks(29) + stars(69), "", "", "",
      "",
      " ELAPSED TIME (DAYS)        =    10.00   TIME STEP NUMBER            =    3       "
      "TIME STEP SIZE (DAYS)       =     2.50",
      "",
      " CURRENT AVG RES PRESSURE    =   1998.7   PREVIOUS AVG RES PRESSURE    =   2000.0   "
      "PRESSURE DPMAX(  1,  1,  1)  =    -10.0",
      " OIL DSMAX(  1,  2,  1)      =-.1250E+00   GAS DSMAX(  0,  0,  0)      =0.0000E+00   "
      "WATER DSMAX(  1,  2,  1)     =0.1250E+00",
      " OIL MATERIAL BALANCE (%)    =0.1000E-01   GAS MATERIAL BALANCE (%)     =0.0000E+00   "
      "WATER MATERIAL BALANCE (%)   =-.2000E-02",
      "",
      " OIL PRODUCTION RATE (STB/D) =    100.0   CUM. OIL PRODUCTION (STB)    =0.2500E+03",
      " GAS PRODUCTION RATE (MSCF/D)=     50.5   CUM. GAS PRODUCTION (MSCF)   =0.1260E+03",
      " WATER PRODUCTION RATE(STB/D)=      0.0   CUM. WATER PRODUCTION (STB)  =0.0000E+00",
      "",
      " GAS INJECTION RATE (MSCF/D) =      0.0   CUM. GAS INJECTION (MSCF)    =-.1000E+04",
      " WATER INJECTION RATE (STB/D)=    200.0   CUM. WATER INJECTION (STB)   = 0.5000E+03",
      "",
      " PRODUCING WOR (STB/STB)     =    0.250   CUM. WOR (STB/STB)          =    0.000",
      " PRODUCING GOR (SCF/STB)     =     500.   CUM. GOR (SCF/STB)          =     480.",
      "", "",
      "", "", blanks(14) + "***** RESERVOIR PRESSURE DISTRIBUTION *****", "",
      "", " K = 1", "",
      blanks(5) + " 1990. 2010.",
      blanks(5) + " 2000. 1995.",
      "", "", "", blanks(4) + stars(54) + "  END OF REPORT  " + stars(54),
      "", "", "", "", "", "",
  });
  EXPECT_EQ(S->files.main->text(), expected);
}

// Each map appears in a step report exactly when its switch is set.
TEST(StepReport, EachMapFollowsItsSwitch) {
  struct Case {
    int32_t State::*flag;
    const char* heading;
  };
  const Case cases[] = {
      {&State::IPMAP, "***** RESERVOIR PRESSURE DISTRIBUTION *****"},
      {&State::ISOMAP, "*********  OIL SATURATION  *********"},
      {&State::ISWMAP, "******** WATER SATURATION *********"},
      {&State::ISGMAP, "*********  GAS SATURATION  *********"},
      {&State::IPBMAP, "***** BUBBLE POINT PRESSURE DISTRIBUTION *****"},
      {&State::ICMAP, "***** CHEMICAL CONCENTRATION DISTRIBUTION *****"},
  };
  for (const Case& on : cases) {
    auto S = small_grid();
    (*S).*on.flag = 1;
    PRTPS(*S, 2, 1.0f);
    const std::string t = S->files.main->text();
    for (const Case& c : cases)
      EXPECT_EQ(t.find(c.heading) != std::string::npos, &c == &on) << on.heading << " on; looking for " << c.heading;
    EXPECT_NE(t.find("END OF REPORT"), std::string::npos);
    EXPECT_EQ(t.find("INITIAL ARRAYS"), std::string::npos);
  }
}

std::string dpmax_line(const State& S) {
  const std::string t = S.files.main->text();
  std::size_t a = t.find("PRESSURE DPMAX(");
  return a == std::string::npos ? "" : t.substr(a, t.find("\r\n", a) - a);
}

// A 3 x 2 x 2 grid: the largest change is searched K outermost, then J, then I; ties go to the
// block met first, and a quantity that does not change keeps the block of the previous report.
TEST(StepReport, LargestChangeBlocksAndTies) {
  auto S = testing::grid_state(3, 2, 2);
  S->POLD.fill(1000.0f);
  S->P.fill(1000.0f);
  S->SOOLD.fill(0.5f);
  S->SO.fill(0.5f);
  S->SWOLD.fill(0.5f);
  S->SW.fill(0.5f);
  S->P(3, 2, 1) = 1005.0f;   // met before (1,1,2): the top layer is searched first
  S->P(1, 1, 2) = 995.0f;
  S->SO(2, 1, 1) = 0.625f;   // a later, strictly larger change wins
  S->SO(1, 2, 2) = 0.25f;
  S->SW(1, 2, 1) = 0.375f;   // J = 1 before J = 2 although I is smaller
  S->SW(2, 1, 1) = 0.625f;
  PRTPS(*S, 2, 1.0f);
  EXPECT_EQ(dpmax_line(*S), "PRESSURE DPMAX(  3,  2,  1)  =      5.0");
  const std::string t = S->files.main->text();
  EXPECT_NE(t.find("OIL DSMAX(  1,  2,  2)      =-.2500E+00"), std::string::npos);
  EXPECT_NE(t.find("WATER DSMAX(  2,  1,  1)     =0.1250E+00"), std::string::npos);
  EXPECT_NE(t.find("GAS DSMAX(  0,  0,  0)      =0.0000E+00"), std::string::npos);

  // Next report: no pressure or water change, a gas change; the unchanged quantities keep their blocks.
  S->POLD = S->P;
  S->SWOLD = S->SW;
  S->SGOLD.fill(0.0f);
  S->SG.fill(0.0f);
  S->SG(2, 2, 2) = 0.125f;
  S->files.main = textio::Report::in_memory("MAIN.OUT", 6);
  PRTPS(*S, 3, 1.0f);
  EXPECT_EQ(dpmax_line(*S), "PRESSURE DPMAX(  3,  2,  1)  =      0.0");
  const std::string t2 = S->files.main->text();
  EXPECT_NE(t2.find("WATER DSMAX(  2,  1,  1)     =0.0000E+00"), std::string::npos);
  EXPECT_NE(t2.find("GAS DSMAX(  2,  2,  2)      =0.1250E+00"), std::string::npos);
  EXPECT_NE(t2.find("TIME STEP NUMBER            =    2"), std::string::npos);
}

TEST(StepReport, FirstReportWithoutAnyChangeNamesNoBlock) {
  auto S = small_grid();
  PRTPS(*S, 2, 1.0f);
  EXPECT_EQ(dpmax_line(*S), "PRESSURE DPMAX(  0,  0,  0)  =      0.0");
}

// Two layers: each component's rows run through layer 1 then layer 2 with no layer heading.
TEST(ConcentrationMaps, RowsOfBothLayersFollowEachOther) {
  auto S = testing::grid_state(2, 2, 2);
  S->ICMAP = 1;
  S->PINIOPT = 1;
  for (int c = 1; c <= 5; ++c)
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i)
          S->CONC(i, j, (c - 1) * 2 + k) = float(c * 1000 + k * 100 + j * 10 + i) + 0.25f;
  S->CONC(2, 2, 10) = 12345.0625f;  // gel, layer 2: rounds half away
  PRTPS(*S, 1, 1.0f);
  const std::string t = S->files.main->text();
  EXPECT_EQ(section(t, "CHEMICAL CONCENTRATION", "THIOUREA"),
            crlf({blanks(14) + "***** CHEMICAL CONCENTRATION DISTRIBUTION *****", "",
                   "", "", blanks(4) + "=== CHROMATE(CR2O7) CONCENTRATION (PPM) ===", "",
                   "    1111.250   1112.250", "    1121.250   1122.250",
                   "    1211.250   1212.250", "    1221.250   1222.250",
                   "", ""}));
  EXPECT_EQ(section(t, "GEL CONCENTRATION"),
            crlf({blanks(4) + "=== GEL CONCENTRATION (PPM) ===", "",
                   "    5111.250   5112.250", "    5121.250   5122.250",
                   "    5211.250   5212.250", "    5221.250  12345.063"}));
  for (const char* c : {"=== THIOUREA CONCENTRATION (PPM) ===", "=== CHROMIUM(CR+3) CONCENTRATION (PPM) ===",
                        "=== POLYMER CONCENTRATION (PPM) ==="})
    EXPECT_NE(t.find(c), std::string::npos) << c;
}

}  // namespace
}  // namespace permsim
