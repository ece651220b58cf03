// Run control: the three records, their echo by solution method, the print counters.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "sim/driver/driver.h"
#include "sim/testing/test_support.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::crlf;
// Runs CODES on small decks held in strings and checks the report text, the stored values and the
// failure on a short record. The deck builder varies only the method code, so one pair of expected
// texts, limits and criteria, frames each method's own lines. The two blank strings match the
// layouts' T15 and T20, which start text in columns 15 and 20. They are defined ahead of the
// expected texts because those are built from them during static initialisation, which follows the
// order in the file.
const std::string b14(14, ' '), b19(19, ' ');

// CODES consumes the first six lines; the summary title after them shows where reading stops.
std::string deck(int method) {
  return "PRINT CONTROL\n5 0 3 1 0\n"
         "TIME STEP CONTROL\n50 1.5 0.5 365 0 5000 500 6000\n"
         "SOLUTION\n" +
         std::to_string(method) + " 100 1.7 0.01 0.05 0.05 100\nSUMMARY INTERVAL\n";
}

// The empty strings come from the paired slashes at both ends of the layout. F8.0 keeps the
// decimal point, so 5000 is printed as "5000." padded to eight columns.
const std::string kLimits = crlf({
    "",
    "",
    b14 + "MAXIMUM NUMBER OF TIME-STEPS =        50",
    b14 + "FACTOR FOR INCREASING DELT =  1.500000   WHEN DSMAX AND DPMAX NOT EXCEEDED.",
    b14 + "FACTOR FOR DECREASING DELT =  0.500000   WHEN DSMAX OR DPMAX IS EXCEEDED.",
    b14 + "MAXIMUM SIMULATION TIME = 365.000000",
    b14 + "MAXIMUM RESERVOIR WOR/TIME-STEP =      0. STB/STB",
    b14 + "MAXIMUM RESERVOIR GOR/TIME-STEP =   5000. SCF/STB",
    b14 + "MINIMUM AVERAGE RESERVOIR PRESSURE/TIME-STEP =    500.",
    b14 + "MAXIMUM AVERAGE RESERVOIR PRESSURE/TIME-STEP =   6000.",
    "",
    "",
});
// This layout has a single slash at each end, hence one blank line on either side.
const std::string kCriteria = crlf({
    "",
    b14 + "AUTOMATIC TIME STEP CRITERIA:",
    b19 + "MAXIMUM ALLOWED SATURATION CHANGE (DSMAX) =     0.0500",
    b19 + "MAXIMUM ALLOWED PRESSURE CHANGE   (DPMAX) =   100.0000",
    "",
});

TEST(Codes, EchoesLimitsAndTheMethodText) {
  struct {
    int method;
    std::string text;
  } const cases[] = {
      {1, crlf({"", "", b14 + "SOLUTION METHOD IS BAND"})},
      {2, crlf({"", "", b14 + "SOLUTION METHOD IS LSOR:",
                 b19 + "MAXIMUM NUMBER OF ITERATIONS      (MITR) =        100",
                 b19 + "INITIAL ACCELERATION PARAMETER    (OMEGA) =     1.7000",
                 b19 + "MAXIMUM PRESSURE RESIDUAL          (TOL) =     0.0100",
                 b19 + "PARAMETER FOR CHANGING OMEGA      (TOL1) =     0.0500"})},
      {3, crlf({"", "", b14 + "SOLUTION METHOD IS D4."})},
      {4, crlf({"", "", b14 + "SOLUTION METHOD IS BICGSTAB WITH PFMG MULTIGRID:",
                b19 + "MAXIMUM NUMBER OF ITERATIONS      (MITR) =        100",
                b19 + "RELATIVE RESIDUAL TOLERANCE              =  0.100E-06"})},
      {7, ""},  // any other code: no method lines
  };
  for (const auto& c : cases) {
    // A fresh State per code keeps the report and values of one case out of the next.
    State S;
    testing::capture_reports(S);
    testing::use_deck(S, deck(c.method));
    CODES(S);
    // Comparing the whole report also checks the order of the blocks and that nothing else is
    // written.
    EXPECT_EQ(S.files.main->text(), kLimits + c.text + kCriteria) << "METHOD " << c.method;
    // The solver parameters are kept whatever the method code says.
    EXPECT_EQ(S.METHOD, c.method);
    EXPECT_EQ(S.MITR, 100);
    EXPECT_EQ(S.OMEGA, 1.7f);
    EXPECT_EQ(S.TOL1, 0.05f);
  }
}

TEST(Codes, StoresRecordsAndPrintCounters) {
  State S;
  testing::capture_reports(S);
  testing::use_deck(S, deck(2));
  CODES(S);
  EXPECT_EQ(S.INTLSOR, 5);
  EXPECT_EQ(S.INTMAT, 0);
  EXPECT_EQ(S.INTARR, 3);
  EXPECT_EQ(S.ITRAN, 1);
  EXPECT_EQ(S.IDEBUG, 0);
  // The counters must equal the intervals 5, 0 and 3, the zero included.
  EXPECT_EQ(S.NEXTLSOR, 5);
  EXPECT_EQ(S.NEXTMAT, 0);
  EXPECT_EQ(S.NEXTARR, 3);
  EXPECT_EQ(S.NMAX, 50);
  EXPECT_EQ(S.FACINC, 1.5f);
  EXPECT_EQ(S.FACDEC, 0.5f);
  EXPECT_EQ(S.TMAX, 365.0f);
  EXPECT_EQ(S.WORMAX, 0.0f);
  EXPECT_EQ(S.GORMAX, 5000.0f);
  EXPECT_EQ(S.PAVGMIN, 500.0f);
  EXPECT_EQ(S.PAVGMAX, 6000.0f);
  EXPECT_EQ(S.TOL, 0.01f);
  EXPECT_EQ(S.DSMAX, 0.05f);
  EXPECT_EQ(S.DPMAX, 100.0f);
  EXPECT_EQ(S.deck().line(), 6);  // the summary-interval title is left for start-up
}

TEST(Codes, ShortRecordRunsIntoTheNextTitle) {
  State S;
  testing::capture_reports(S);
  testing::use_deck(S, "PRINT CONTROL\n5 0 3 1\nTIME STEP CONTROL\n");
  try {
    CODES(S);
    // Reached only when CODES returns without throwing, which must count as a failed test.
    ADD_FAILURE() << "no failure";
  } catch (const textio::Failure& f) {
    EXPECT_EQ(f.record(), 3);
    EXPECT_NE(std::string(f.what()).find("INTLSOR, INTMAT, INTARR, ITRAN, IDEBUG in the run-control section"),
              std::string::npos)
        << f.what();
  }
}

}  // namespace
}  // namespace permsim
