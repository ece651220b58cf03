// Whole runs of a live oil kept above its bubble point: the free-gas clean-up leaves no gas that
// the oil did not free, and keeps the gas a well injects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/testing/loop_deck.h"
#include "sim/testing/run_folder.h"
#include "sim/tables/tables.h"

namespace permsim::testing {
namespace {

using LiveOilRun = RunFolder;

// A waterflood of 5 x 1 x 2 blocks of an oil with its bubble point at 1500 psi (solution GOR
// 300 SCF/STB, no slope above it), pressures between the implicit injector's 3300 psi and the
// implicit producer's 2700 psi, both completed in the two layers, steps of at most 10 days;
// NMAX = nmax. With gas set, the injector is a rate gas injector of about 20 MCF/D instead.
std::string waterflood(int nmax, bool gas = false) {
  DeckParts d;
  d.ii = 5;
  std::string tables = kTables;
  tables.replace(tables.find("2500.    0.00004"), 5, "1500.");
  d.tables = tables;
  d.limits = std::to_string(nmax) + " 1.2 0.5 3000. 0. 50000. 0. 6000.";
  const std::string inj = gas ? "3 0. 0. -0.1" : "-12 0. 0. 0.";
  d.recurrent = pair(500, "2. 0.1 10. 0. 0. 0.",
                     "WELLS\n2\nINJ1\n1 1 1 2 " + inj + " 0.\n0.25 0. 3300.\n0.25 0. 3300.\n"
                     "PROD1\n5 1 1 2 -11 0. 0. 0. 0.\n0.25 0. 2700.\n0.25 0. 2700.\n");
  std::string t = d.text();
  t.replace(t.find("LOOP TEST DECK\n5 1 1\n"), 21, "LAYERED WATERFLOOD\n5 1 2\n");
  return t;
}

// In place plus produced minus injected, against the initial amount, in percent.
struct Balance {
  double oil, water, gas;
};
Balance cumulative_balance(const State& S) {
  const double oil = (double(S.OIP) + S.COP) / (double(S.OIPT) * 1e6) - 1;
  const double water = (double(S.WIP) + S.CWP - S.CWI) / (double(S.WIPT) * 1e6) - 1;
  const double gas = (double(S.TGIP) + S.CGP + S.CGI) / ((double(S.SGIPT) + S.FGIPT) * 1e6) - 1;
  return {oil * 100, water * 100, gas * 100};
}

// The saturation update leaves each step's volume error as gas; the clean-up gives it back to
// the liquid whether the pressure rose or fell. Kept, it would raise the bubble points, make the
// oil saturated and let the producer take gas the reservoir never had (a GOR of thousands, oil
// lost and gas created by the ten per cent).
TEST_F(LiveOilRun, AboveItsBubblePointNoGasIsFreedAndTheBalanceHolds) {
  constexpr int kSteps = 40;
  for (int n = 1; n <= kSteps; ++n) {
    SCOPED_TRACE("after step " + std::to_string(n));
    clear_outputs();
    write("INPUT.DAT", waterflood(n));
    auto S = run_store();
    ASSERT_EQ(step_sizes().size(), static_cast<size_t>(n));
    for (int K = 1; K <= 2; ++K)
      for (int I = 1; I <= 5; ++I) {
        ASSERT_GT(S->P(I, 1, K), 1500.0f);
        EXPECT_EQ(S->SG(I, 1, K), 0.0f) << "block " << I << ",1," << K;
        EXPECT_EQ(S->PBUB(I, 1, K), 1500.0f) << "block " << I << ",1," << K;
      }
    // The producing GOR of the step is the solution GOR, 300 SCF/STB.
    ASSERT_GT(S->OPR, 0.0f);
    EXPECT_NEAR(S->GOR * 1000, 300.0, 0.01);
    const Balance b = cumulative_balance(*S);
    EXPECT_LT(std::fabs(b.oil), 0.1);
    EXPECT_LT(std::fabs(b.water), 0.1);
    EXPECT_LT(std::fabs(b.gas), 0.1);
  }
}

// Gas injected into undersaturated oil is free gas the clean-up must not take: the injector's
// block keeps it, and no gas is lost from the balance.
TEST_F(LiveOilRun, GasInjectedIntoUndersaturatedOilStays) {
  for (int n : {1, 5, 30}) {
    SCOPED_TRACE("after step " + std::to_string(n));
    clear_outputs();
    write("INPUT.DAT", waterflood(n, true));
    auto S = run_store();
    ASSERT_LT(S->CGI, 0.0f);
    EXPECT_GT(S->SG(1, 1, 1), 0.005f);
    EXPECT_GT(cumulative_balance(*S).gas, -0.1);
  }
}

}  // namespace
}  // namespace permsim::testing
