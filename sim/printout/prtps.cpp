// Distribution print-out: the step report (largest changes, averages, balances, rates,
// cumulatives, ratios) and the maps of pressure, saturations, bubble points and concentrations.
#include <cmath>
#include <vector>

#include "sim/printout/printout.h"

namespace permsim {
namespace {

using textio::Layout;
using textio::Value;

// The signed change of largest magnitude of one quantity over the grid and the block it is in.
struct Largest {
  // Starts at zero, so a quantity that never moves leaves this at 0 and the printed change is 0.
  float change = 0;
  // Points into S.printout rather than holding a copy, so the block outlives the call. When no
  // change is accepted, the indices of an earlier report remain and are printed beside a change of
  // 0.
  BlockIndex* at;
  void offer(float d, int32_t i, int32_t j, int32_t k) {
    // The strict comparison of magnitudes settles ties for the block offered first: after -10 at
    // (1,1,1), a +10 at (2,1,1) is refused. A NaN difference compares false and is never taken.
    if (std::fabs(d) > std::fabs(change)) {
      change = d;
      *at = {i, j, k};
    }
  }
};

// Banner and the two blocks of step figures, with the largest changes of the step.
void step_report(State& S, int32_t NP, float DT) {
  // The changes restart from zero at each report, while the blocks they point to carry over in
  // S.printout.
  Largest dp{0, &S.printout.DPAT}, dso{0, &S.printout.DSOAT}, dsw{0, &S.printout.DSWAT},
      dsg{0, &S.printout.DSGAT};
  // The loop order decides which of several equal changes is reported, because offer keeps the
  // first one it meets. Reordering the loops would change the printed block.
  for (int32_t k = 1; k <= S.KK; ++k)
    for (int32_t j = 1; j <= S.JJ; ++j)
      for (int32_t i = 1; i <= S.II; ++i) {
        // New minus old, so a fall in pressure from 2000 to 1990 is offered as -10. The
        // subtraction is done on the LD value and narrowed to float afterwards.
        dp.offer(float(LD(S.P(i, j, k)) - S.POLD(i, j, k)), i, j, k);
        dso.offer(float(LD(S.SO(i, j, k)) - S.SOOLD(i, j, k)), i, j, k);
        dsw.offer(float(LD(S.SW(i, j, k)) - S.SWOLD(i, j, k)), i, j, k);
        dsg.offer(float(LD(S.SG(i, j, k)) - S.SGOLD(i, j, k)), i, j, k);
      }

  static const Layout kBox1(R"(/, /, T30, 69("*"), /, T30, "*", T98, "*", /, T30, "*", T98, "*")");
  static const Layout kBox2(R"(T30, "*", T45, "SUMMARY REPORT: ORVIK MODEL     ", T98, "*")");
  static const Layout kBox3(R"(T30, "*", T98, "*", /, T30, "*", T98, "*", /, T30, 69("*"), /, /, /)");
  S.out().write(kBox1);
  S.out().write(kBox2);
  S.out().write(kBox3);

  static const Layout kStepFigures1(
      R"(/, 1X, "ELAPSED TIME (DAYS)        =", F9.2, 3X, "TIME STEP NUMBER            =", I5, 7X, )"
      R"("TIME STEP SIZE (DAYS)       =", F9.2, /, /, 1X, "CURRENT AVG RES PRESSURE    =", F9.1, 3X, )"
      R"("PREVIOUS AVG RES PRESSURE    =", F9.1, 3X, "PRESSURE DPMAX(", I3, ",", I3, ",", I3, ")  =", F9.1, /, )"
      R"(1X, "OIL DSMAX(", I3, ",", I3, ",", I3, ")      =", E10.4, 3X, "GAS DSMAX(", I3, ",", I3, ",", I3, )"
      R"(")      =", E10.4, 3X, "WATER DSMAX(", I3, ",", I3, ",", I3, ")     =", E10.4, /, )"
      R"(1X, "OIL MATERIAL BALANCE (%)    =", E10.4, 3X, "GAS MATERIAL BALANCE (%)     =", E10.4, 3X, )"
      R"("WATER MATERIAL BALANCE (%)   =", E10.4, /, /, 1X, "OIL PRODUCTION RATE (STB/D) =", F9.1, 3X, )"
      R"("CUM. OIL PRODUCTION (STB)    =", E10.4, /, 1X, "GAS PRODUCTION RATE (MSCF/D)=", F9.1, 3X, )"
      R"("CUM. GAS PRODUCTION (MSCF)   =", E10.4, /, 1X, "WATER PRODUCTION RATE(STB/D)=", F9.1, 3X, )"
      R"("CUM. WATER PRODUCTION (STB)  =", E10.4)");
  // These are references to the stored blocks, so they show the result of the scan above. The
  // layout prints gas ahead of water, and the values below follow that order.
  const BlockIndex &p = *dp.at, &o = *dso.at, &g = *dsg.at, &w = *dsw.at;
  // Values are matched to the layout by position alone, so the two must be edited together. The
  // step printed is NP - 1: a call with NP = 4 reports step 3.
  S.out().write(kStepFigures1, {S.ETI, NP - 1, DT, S.PAVG, S.PAVGOLD,
                     p.I, p.J, p.K, dp.change, o.I, o.J, o.K, dso.change,
                     g.I, g.J, g.K, dsg.change, w.I, w.J, w.K, dsw.change,
                     S.MBO, S.MBG, S.MBW, S.OPR, S.COP, S.GPR, S.CGP, S.WPR, S.CWP});

  static const Layout kStepFigures2(
      R"(/, 1X, "GAS INJECTION RATE (MSCF/D) =", F9.1, 3X, "CUM. GAS INJECTION (MSCF)    =", E10.4, /, )"
      R"(1X, "WATER INJECTION RATE (STB/D)=", F9.1, 3X, "CUM. WATER INJECTION (STB)   =", E11.4, /, /, )"
      R"(1X, "PRODUCING WOR (STB/STB)     =", F9.3, 3X, "CUM. WOR (STB/STB)          =", F9.3, /, )"
      R"(1X, "PRODUCING GOR (SCF/STB)     =", F9.0, 3X, "CUM. GOR (SCF/STB)          =", F9.0, /, /)");
  // Only the producing ratio is converted, 0.5 becoming 500. GORCUM is printed as stored, under a
  // heading in the same unit.
  const float gorscf = float(LD(S.GOR) * kMscfToScf);  // MSCF/STB -> SCF/STB
  S.out().write(kStepFigures2, {S.GIR, S.CGI, S.WIR, S.CWI, S.WOR, S.WORCUM, gorscf, S.GORCUM});
}

// One map of a block array: its heading, then per layer the layer heading and one row per J.
void block_map(State& S, const Layout& heading, const Layout& row, const F3& a) {
  static const Layout kMapLayer(R"(/, 1X, "K =", I2, /)");
  S.out().write(heading);
  std::vector<Value> v;
  for (int32_t k = 1; k <= S.KK; ++k) {
    S.out().write(kMapLayer, {k});
    for (int32_t j = 1; j <= S.JJ; ++j) {
      // The buffer is reused from row to row. Without clearing it, each row would repeat the ones
      // before it.
      v.clear();
      for (int32_t i = 1; i <= S.II; ++i) v.emplace_back(a(i, j, k));
      S.out().write(row, v);
    }
  }
}

// The five concentration maps; the rows of every layer follow one another without a heading.
void concentration_maps(State& S) {
  static const Layout kChemicalHead(R"(/, /, T15, "***** CHEMICAL CONCENTRATION DISTRIBUTION *****", /)");
  // Listed in component order, since component c takes heading c - 1 below.
  static const Layout kComponentHeads[kComponents] = {
      Layout(R"(/, /, T5, "=== CHROMATE(CR2O7) CONCENTRATION (PPM) ===", /)"),
      Layout(R"(/, /, T5, "=== THIOUREA CONCENTRATION (PPM) ===", /)"),
      Layout(R"(/, /, T5, "=== CHROMIUM(CR+3) CONCENTRATION (PPM) ===", /)"),
      Layout(R"(/, /, T5, "=== POLYMER CONCENTRATION (PPM) ===", /)"),
      Layout(R"(/, /, T5, "=== GEL CONCENTRATION (PPM) ===", /)")};
  static const Layout kChemicalRow(R"(1X, 11F11.3)");
  S.out().write(kChemicalHead);
  std::vector<Value> v;
  for (int32_t c = 1; c <= kComponents; ++c) {
    S.out().write(kComponentHeads[c - 1]);
    for (int32_t k = 1; k <= S.KK; ++k)
      for (int32_t j = 1; j <= S.JJ; ++j) {
        v.clear();
        // CONC stacks the components along its third index, and comp_layer finds the slot. With
        // two layers, component 5 in layer 2 is at index 10.
        for (int32_t i = 1; i <= S.II; ++i) v.emplace_back(S.CONC(i, j, S.comp_layer(c, k)));
        S.out().write(kChemicalRow, v);
      }
  }
}

}  // namespace

void PRTPS(State& S, int32_t NP, float DT) {
  // NP = 1 marks the print of the starting state, before there is a step to report.
  const bool initial = NP == 1;
  if (!initial) step_report(S, NP, DT);

  static const Layout kInitialArrays(R"(/, /, T15, 7("*"), " INITIAL ARRAYS ", 7("*"), /, /)");
  // The heading also depends on PINIOPT, so an initial print with a nonzero option begins directly
  // with the pressure map.
  if (initial && S.PINIOPT == 0) S.out().write(kInitialArrays);

  static const Layout kPressureHead(R"(/, /, T15, "***** RESERVOIR PRESSURE DISTRIBUTION *****", /)");
  static const Layout kOilSatHead(R"(/, /, T15, "*********  OIL SATURATION  *********", /)");
  static const Layout kWaterSatHead(R"(/, /, T15, "******** WATER SATURATION *********", /)");
  static const Layout kGasSatHead(R"(/, /, T15, "*********  GAS SATURATION  *********", /)");
  static const Layout kBubbleHead(R"(/, /, T15, "***** BUBBLE POINT PRESSURE DISTRIBUTION *****", /)");
  static const Layout kPressureRow(R"(5X, 20F6.0)");
  static const Layout kSaturationRow(R"(5X, 20F6.3)");
  // The initial print forces these four maps whatever their switches say.
  if (S.IPMAP != 0 || initial) block_map(S, kPressureHead, kPressureRow, S.P);
  if (S.ISOMAP != 0 || initial) block_map(S, kOilSatHead, kSaturationRow, S.SO);
  if (S.ISWMAP != 0 || initial) block_map(S, kWaterSatHead, kSaturationRow, S.SW);
  if (S.ISGMAP != 0 || initial) block_map(S, kGasSatHead, kSaturationRow, S.SG);
  // The bubble point and concentration maps obey their switches even in the initial print.
  if (S.IPBMAP != 0) block_map(S, kBubbleHead, kPressureRow, S.PBUB);
  if (S.ICMAP != 0) concentration_maps(S);

  static const Layout kEndOfReport(R"(/, /, /, T5, 54("*"), "  END OF REPORT  ", 54("*"), 6(/))");
  // Closes step reports only, pairing with the banner from step_report. An initial print has
  // neither.
  if (!initial) S.out().write(kEndOfReport);
}

}  // namespace permsim
