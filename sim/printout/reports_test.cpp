// Tests of the loop's own reports: arrays print, well pass and well report, summary rows, block prints.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "sim/printout/reports.h"
#include "sim/testing/test_support.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::blanks;
using permsim::testing::crlf;

const std::string kHeader = crlf({
    "", "", "",
    "    ********** WELL REPORT FOR ALL ACTIVE WELLS     ELAPSED TIME =  12.000000"
    " DAYS FROM BEGINNING OF SIMULATION **********",
    "", "",
    "", blanks(55) + "------ RATE ------" + blanks(22) + "--- CUMULATIVE ---",
    blanks(13) + "WELL LOCATION    CALC    SPEC    SPEC    OIL     GAS    WATER    GOR     WOR     "
             "OIL     GAS    WATER",
    blanks(14) + "ID   I  J  K    BHFP    BHFP     PI   STB/D    MCF/D   STB/D" + blanks(20) +
        "MSTB    MMCF    MSTB",
    "",
});

// Two wells on a 2 x 2 x 2 grid, a 2-day step ending at 12 days:
//   PROD1 at (1,1) in layers 1 and 2, oil 100 STB/D, gas 50 MCF/D, water 10 STB/D from layer 1,
//         water only (20 STB/D) from layer 2;
//   INJ1  at (2,2) in layer 1, water injection 500 STB/D, pressure specified (CALC BHFP -1).
std::unique_ptr<State> two_wells() {
  auto S = testing::grid_state(2, 2, 2);
  S->size_wells(2);
  S->NWELL = 2;
  S->DELT = 2.0f;
  S->ETINEW = 12.0f;
  S->WELLID(1) = "PROD1";
  S->IWELL(1) = 1, S->JWELL(1) = 1, S->KWELL(1) = 1, S->NLAYW(1) = 2;
  S->WELLID(2) = "INJ1 ";
  S->IWELL(2) = 2, S->JWELL(2) = 2, S->KWELL(2) = 1, S->NLAYW(2) = 1;
  S->QOBLK(1, 1, 1) = 561.5f;    // ft3/D
  S->QWBLK(1, 1, 1) = 56.15f;
  S->QGBLK(1, 1, 1) = 50000.0f;  // SCF/D
  S->QWBLK(1, 1, 2) = 112.3f;
  S->QWBLK(2, 2, 1) = -2807.5f;
  S->BHFPC(1, 1) = 1500.4f, S->BHFP(1, 1) = 1000.0f, S->PID(1, 1) = 1.25f;
  S->BHFPC(1, 2) = 0.0f, S->BHFP(1, 2) = 1000.0f, S->PID(1, 2) = 0.5f;
  S->BHFPC(2, 1) = -1.0f, S->BHFP(2, 1) = 3000.0f, S->PID(2, 1) = 2.5f;
  S->CUMOC(1, 1) = 10.0f;  // MSTB from earlier steps
  return S;
}

TEST(WellReport, ExactTextWithRatiosCarriedToACompletionWithoutOil) {
  auto S = two_wells();
  S->IWREP = 1;
  WELLREP(*S);
  const std::string expected =
      kHeader + crlf({
                    blanks(11) + "PROD1   1  1  1   1500.   1000.  1.250     100.      50.      10.   500.  0.100"
                             "     10.      0.      0.",
                    blanks(11) + "PROD1   1  1  2      0.   1000.  0.500       0.       0.      20.   500.  0.100"
                             "      0.      0.      0.",
                    blanks(11) + "INJ1    2  2  1     -1.   3000.  2.500       0.       0.    -500.     0.  0.000"
                             "      0.      0.     -1.",
                    blanks(12) + std::string(102, '-'),
                    blanks(12) + "TOTALS" + blanks(31) + "     100.      50.    -470." + blanks(14) +
                        "     10.      0.     -1.",
                    "",
                });
  EXPECT_EQ(S->files.main->text(), expected);
}

// The cumulatives and the remembered source terms are kept whether the report is written or not.
TEST(WellReport, CumulativesAndPreviousRatesWithoutReport) {
  auto S = two_wells();
  S->IWREP = 0;
  WELLREP(*S);
  EXPECT_EQ(S->files.main->text(), "");
  EXPECT_NEAR(S->CUMOC(1, 1), 10.2f, 1e-5);
  EXPECT_NEAR(S->CUMGC(1, 1), 0.1f, 1e-7);
  EXPECT_NEAR(S->CUMWC(1, 1), 0.02f, 1e-7);
  EXPECT_NEAR(S->CUMWC(1, 2), 0.04f, 1e-7);
  EXPECT_NEAR(S->CUMWC(2, 1), -1.0f, 1e-6);  // 500 STB/D injected over 2 days
  EXPECT_EQ(S->CUMOC(2, 2), 0.0f);           // no completion in layer 2
  EXPECT_EQ(S->QOPREV(1, 1, 1), 561.5f);
  EXPECT_EQ(S->QWPREV(1, 1, 2), 112.3f);
  EXPECT_EQ(S->QWPREV(2, 2, 1), -2807.5f);
  EXPECT_EQ(S->QGPREV(1, 1, 1), 50000.0f);

  WELLREP(*S);  // a second step of the same rates
  EXPECT_NEAR(S->CUMOC(1, 1), 10.4f, 1e-5);
  EXPECT_NEAR(S->CUMWC(2, 1), -2.0f, 1e-6);
}

TEST(WellReport, NoHeaderWhenWellOneHasNoCompletion) {
  auto S = two_wells();
  S->IWREP = 1;
  S->NLAYW(1) = 0;
  WELLREP(*S);
  const std::string t = S->files.main->text();
  EXPECT_EQ(t.find("WELL REPORT"), std::string::npos);
  EXPECT_EQ(t.substr(0, 16), blanks(11) + "INJ1 ");
  EXPECT_NE(t.find("TOTALS"), std::string::npos);
}

TEST(WellReport, NoWellsGivesDashesAndZeroTotals) {
  auto S = testing::grid_state(2, 2, 1);
  S->IWREP = 1;
  WELLREP(*S);
  EXPECT_EQ(S->files.main->text(),
            crlf({blanks(12) + std::string(102, '-'),
                   blanks(12) + "TOTALS" + blanks(31) + "       0.       0.       0." + blanks(14) +
                       "      0.      0.      0.",
                   ""}));
}

TEST(SummaryRow, ExactRowAndNextSummaryTime) {
  auto S = testing::grid_state(1, 1, 1);
  S->N = 12;
  S->ETI = 35.5f;
  S->SUMINT = 30.0f;
  S->PAVG = 2500.0f;
  S->OPR = 100.0f;
  S->COP = 50000.0f;
  S->GPR = 50.0f;
  S->CGP = 1750.0f;
  S->OIPT = 2.0f;  // million STB
  S->WPR = 10.0f;
  S->CWP = 350.0f;
  S->WOR = 0.1f;
  S->PVWI = 0.0125f;
  S->CPOI = 0.0f;
  S->WIR = 200.0f;
  S->CWI = 7000.0f;
  SUMROW(*S);
  EXPECT_EQ(S->files.summary->text(),
            " " "   12" "   35.50" "  2500.0   100.0   50000.0    50.0  1750.0   0.02500    10.0     350.0"
            "    0.10   0.0125       0.0  200.0    7000.0\r\n");
  EXPECT_EQ(S->TSUMNEXT, 65.5f);
  EXPECT_EQ(S->files.main->text(), "");
}

// A value too wide for its F field prints as E w.(w-6) of the same width; the others as before.
TEST(SummaryRow, TooWideValuesInTheEForm) {
  auto S = testing::grid_state(1, 1, 1);
  S->N = 7;
  S->ETI = 100.0f;
  S->PAVG = 2500.0f;
  S->CGP = 1310000.0f;    // F8.1 holds up to 999999.9
  S->COP = -12345678.0f;  // F10.1: no room for the sign
  S->WIR = 123456.0f;     // F7.1
  SUMROW(*S);
  const std::string t = S->files.summary->text();
  ASSERT_EQ(t.size(), 130u) << t;
  EXPECT_EQ(t.substr(48, 8), "0.13E+07") << t;   // CGP, E8.2
  EXPECT_EQ(t.substr(30, 10), "-.1235E+08") << t;  // COP, E10.4
  EXPECT_EQ(t.substr(111, 7), "0.1E+06") << t;  // WIR, E7.1
  EXPECT_EQ(t.substr(14, 8), "  2500.0") << t;
  EXPECT_EQ(t.find('*'), std::string::npos) << t;
  // The next row that fits is printed in the F form again.
  S->CGP = 1750.0f, S->COP = 5.0f, S->WIR = 1.0f;
  SUMROW(*S);
  EXPECT_EQ(S->files.summary->text().substr(130 + 48, 8), "  1750.0");
}

TEST(SummaryRow, NoInitialOilGivesZeroFraction) {
  auto S = testing::grid_state(1, 1, 1);
  S->N = 1;
  S->COP = 100.0f;
  S->OIPT = 0.0f;
  SUMROW(*S);
  const std::string t = S->files.summary->text();
  ASSERT_GE(t.size(), 66u);
  EXPECT_EQ(t.substr(56, 10), "   0.00000");  // the FOR column
}

// Both block prints on a 2 x 1 x 1 grid: K outermost, then J, then I.
TEST(BlockPrints, ArraysPrintGivesOldThenNewValuesPerBlock) {
  auto S = testing::grid_state(2, 1, 1);
  S->POLD.fill(2000.0f), S->SOOLD.fill(0.75f), S->SWOLD.fill(0.25f);
  S->P(1, 1, 1) = 1990.0f, S->P(2, 1, 1) = -1.5f;
  S->SO.fill(0.5f), S->SW.fill(0.5f), S->SG(2, 1, 1) = 0.125f;
  ARRPRT(*S);
  EXPECT_EQ(S->files.main->text(),
            crlf({"   1  1  1   0.200000E+04   0.750000E+00   0.250000E+00   0.000000E+00",
                   "   1  1  1   0.199000E+04   0.500000E+00   0.500000E+00   0.000000E+00",
                   "   2  1  1   0.200000E+04   0.750000E+00   0.250000E+00   0.000000E+00",
                   "   2  1  1  -0.150000E+01   0.500000E+00   0.500000E+00   0.125000E+00"}));
}

TEST(BlockPrints, BlockPropertyPrintGivesVolumesFactorsAndSaturations) {
  auto S = testing::grid_state(1, 2, 1);
  S->VP.fill(20000.0f), S->CT.fill(0.000015f), S->BOBLK.fill(1.2f), S->BWBLK.fill(1.0f);
  S->BGBLK.fill(0.001f), S->SO.fill(0.8f), S->SW.fill(0.2f);
  S->SO(1, 2, 1) = 0.7f, S->SG(1, 2, 1) = 0.1f;
  BLKPRT(*S);
  EXPECT_EQ(S->files.main->text(),
            crlf({"   1  1  1   0.200000E+05   0.150000E-04   0.120000E+01   0.800000E+00"
                   "   0.100000E+01   0.200000E+00   0.100000E-02   0.000000E+00",
                   "   1  2  1   0.200000E+05   0.150000E-04   0.120000E+01   0.700000E+00"
                   "   0.100000E+01   0.200000E+00   0.100000E-02   0.100000E+00"}));
}

}  // namespace
}  // namespace permsim
