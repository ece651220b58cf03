// The run's periodic reports written by the time-step loop after an accepted step: the arrays
// print, the well pass with its per-completion cumulatives, the summary rows, the block prints.
#include "sim/printout/reports.h"


namespace permsim {
namespace {

using textio::Layout;

const Layout& block_line() {
  static const Layout kBlockLine(R"(1X, 3I3, 8E15.6)");
  return kBlockLine;
}

// Header of the well report, before the first completion of well 1.
void well_header(State& S) {
  static const Layout kWellHead1(
      R"(/, /, /, T5, 10("*"), " WELL REPORT FOR ALL ACTIVE WELLS ", 4X, "ELAPSED TIME =", F11.6, )"
      R"(" DAYS FROM BEGINNING OF SIMULATION ", 10("*"), /, /)");
  static const Layout kWellHead2(
      R"(/, T56, "------ RATE ------", 22X, "--- CUMULATIVE ---", /, 13X, "WELL LOCATION", 4X, )"
      R"("CALC    SPEC    SPEC", 4X, "OIL     GAS    WATER    GOR     WOR", 5X, "OIL     GAS    WATER", /, )"
      R"(14X, "ID", 3X, "I  J  K    BHFP    BHFP     PI", 3X, "STB/D    MCF/D   STB/D", 20X, )"
      R"("MSTB    MMCF    MSTB", /)");
  S.out().write(kWellHead1, {S.ETINEW});
  S.out().write(kWellHead2);
}

// Field totals of the well report's lines.
struct WellTotals {
  float oil = 0, gas = 0, water = 0;     // STB/D, MCF/D, STB/D
  float cumoil = 0, cumgas = 0, cumwater = 0;  // MSTB, MMCF, MSTB
};

}  // namespace

void ARRPRT(State& S) {
  for (int32_t k = 1; k <= S.KK; ++k)
    for (int32_t j = 1; j <= S.JJ; ++j)
      for (int32_t i = 1; i <= S.II; ++i) {
        S.out().write(block_line(), {i, j, k, S.POLD(i, j, k), S.SOOLD(i, j, k), S.SWOLD(i, j, k),
                                     S.SGOLD(i, j, k)});
        S.out().write(block_line(), {i, j, k, S.P(i, j, k), S.SO(i, j, k), S.SW(i, j, k), S.SG(i, j, k)});
      }
}

void WELLREP(State& S) {
  static const Layout kWellLine(R"(11X, A5, 1X, 3I3, 2F8.0, F7.3, 3F9.0, F7.0, F7.3, 3F8.0)");
  static const Layout kWellLineMarked(R"(11X, A5, 1X, 3I3, 2F8.0, F7.3, 3F9.0, F7.0, F7.3, 3F8.0, 1X, A4)");
  static const Layout kWellTotals(R"(12X, 102("-"), /, 12X, "TOTALS", 31X, 3F9.0, 14X, 3F8.0, /)");
  const bool report = S.IWREP != 0;
  WellTotals t;
  for (int32_t n = 1; n <= S.NWELL; ++n) {
    const int32_t i = S.IWELL(n), j = S.JWELL(n);
    float g = 0, w = 0;  // GOR (SCF/STB) and WOR of the completion, carried to the next one
    for (int32_t l = 0; l < S.NLAYW(n); ++l) {
      const int32_t k = S.KWELL(n) + l;
      S.QOPREV(i, j, k) = S.QOBLK(i, j, k);
      S.QWPREV(i, j, k) = S.QWBLK(i, j, k);
      S.QGPREV(i, j, k) = S.QGBLK(i, j, k);

      const float qo = float(LD(S.QOBLK(i, j, k)) * kCuFtToBbl);  // STB/D
      const float qw = float(LD(S.QWBLK(i, j, k)) * kCuFtToBbl);  // STB/D
      const float qg = float(LD(S.QGBLK(i, j, k)) * kScfToMscf);  // MCF/D
      S.CUMOC(n, k) = float((LD(qo) * S.DELT) * kToThousands + S.CUMOC(n, k));
      S.CUMWC(n, k) = float((LD(qw) * S.DELT) * kToThousands + S.CUMWC(n, k));
      S.CUMGC(n, k) = float((LD(qg) * S.DELT) * kToThousands + S.CUMGC(n, k));
      if (!report) continue;

      if (n == 1 && l == 0) well_header(S);
      if (qo != 0) {
        g = float((LD(qg) * kMscfToScf) / qo);
        w = float(LD(qw) / qo);
      }
      // A well that switches between its rate and its pressure shows the control it is on.
      const int32_t control = S.WCTRL(n);
      const bool marked = control == 1 || control == 2;
      std::vector<textio::Value> v{S.WELLID(n), i, j, k, S.BHFPC(n, k), S.BHFP(n, k), S.PID(n, k), qo, qg, qw, g,
                                   w, S.CUMOC(n, k), S.CUMGC(n, k), S.CUMWC(n, k)};
      if (marked) v.emplace_back(std::string(control == 1 ? "RATE" : "PRES"));
      S.out().write(marked ? kWellLineMarked : kWellLine, v);
      t.oil = float(LD(t.oil) + qo);
      t.gas = float(LD(t.gas) + qg);
      t.water = float(LD(t.water) + qw);
      t.cumoil = float(LD(t.cumoil) + S.CUMOC(n, k));
      t.cumgas = float(LD(t.cumgas) + S.CUMGC(n, k));
      t.cumwater = float(LD(t.cumwater) + S.CUMWC(n, k));
    }
  }
  if (report) S.out().write(kWellTotals, {t.oil, t.gas, t.water, t.cumoil, t.cumgas, t.cumwater});
}

void SUMROW(State& S) {
  static const Layout kSummaryRow(
      R"(1X, I5, F8.2, 2F8.1, F10.1, F8.1, F8.1, F10.5, F8.1, F10.1, F8.2, F9.4, F10.1, F7.1, F10.1)");
  // Fraction of the initial oil produced (OIPT in million STB); no initial oil gives 0.
  const float FOR = S.OIPT == 0 ? 0.0f : float((LD(S.COP) / S.OIPT) / 1000000.0f);
  S.summary().write(kSummaryRow, {S.N, S.ETI, S.PAVG, S.OPR, S.COP, S.GPR, S.CGP, FOR, S.WPR, S.CWP, S.WOR,
                          S.PVWI, S.CPOI, S.WIR, S.CWI});
  S.TSUMNEXT = float(LD(S.ETI) + S.SUMINT);
}

void BLKPRT(State& S) {
  for (int32_t k = 1; k <= S.KK; ++k)
    for (int32_t j = 1; j <= S.JJ; ++j)
      for (int32_t i = 1; i <= S.II; ++i)
        S.out().write(block_line(), {i, j, k, S.VP(i, j, k), S.CT(i, j, k), S.BOBLK(i, j, k), S.SO(i, j, k),
                                     S.BWBLK(i, j, k), S.SW(i, j, k), S.BGBLK(i, j, k), S.SG(i, j, k)});
}

void flush_reports(State& S) {
  for (auto* r : {&S.files.main, &S.files.summary, &S.files.chem})
    if (*r) (*r)->flush();
}

}  // namespace permsim
