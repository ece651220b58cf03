// The run's periodic reports written by the time-step loop after an accepted step: the arrays
// print, the well pass with its per-completion cumulatives, the summary rows, the block prints.
#include "sim/printout/reports.h"
#include "sim/tables/tables.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>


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

// The real fields of a summary row after the step number, as F w.d.
constexpr std::array<std::array<int, 2>, 14> kSummaryFields{{{8, 2}, {8, 1}, {8, 1}, {10, 1}, {8, 1}, {8, 1},
                                                             {10, 5}, {8, 1}, {10, 1}, {8, 2}, {9, 4}, {10, 1},
                                                             {7, 1}, {10, 1}}};

// A summary row with a value too wide for its F field: the layout with each such field (w >= 7) in
// the form E w.(w-6), made once for each set of such fields; null when every value fits.
const Layout* wide_summary_row(std::span<const textio::Value> row) {
  static std::map<uint32_t, Layout> layouts;
  static const std::vector<Layout> fields = [] {
    std::vector<Layout> v;
    for (const auto& [w, d] : kSummaryFields) v.emplace_back("F" + std::to_string(w) + "." + std::to_string(d));
    return v;
  }();
  uint32_t wide = 0;
  for (std::size_t f = 0; f < kSummaryFields.size(); ++f) {
    if (kSummaryFields[f][0] < 7) continue;
    const std::string text = textio::format(fields[f], {row[f + 1]});
    if (text.find('*') != std::string::npos) wide |= 1u << f;
  }
  if (wide == 0) return nullptr;
  auto it = layouts.find(wide);
  if (it == layouts.end()) {
    std::string text = "1X, I5";
    for (std::size_t f = 0; f < kSummaryFields.size(); ++f) {
      const auto [w, d] = kSummaryFields[f];
      text += (wide & (1u << f)) ? ", E" + std::to_string(w) + "." + std::to_string(w - 6)
                                 : ", F" + std::to_string(w) + "." + std::to_string(d);
    }
    it = layouts.emplace(wide, Layout(text)).first;
  }
  return &it->second;
}

// The calculated flowing pressure the well report prints for completion (n, k). For a rate gas
// injector (kind 3) the allocation's flowing pressure carries the draw-up times BG; the report
// prints the pressure that delivers the completion's rate instead (its block's start-of-step
// pressure less the rate over the completion's total mobility and productivity, BG at that
// pressure). A completion without mobility or productivity prints the allocation's value.
float printed_bhfp(const State& S, int32_t n, int32_t k) {
  if (S.WKIND(n) != 3) return S.BHFPC(n, k);
  const int32_t i = S.IWELL(n), j = S.JWELL(n);
  const float pold = S.POLD(i, j, k);
  const float bg = INTERP(S.PGAS, S.BG, S.NGAS, pold);
  const LD flow = ((LD(S.WMOBO(n, k)) + S.WMOBW(n, k)) + S.WMOBG(n, k)) *
                  ((LD(S.PID(n, k)) / S.RRF(i, j, k)) * kBblToCuFt);
  if (flow == 0) return S.BHFPC(n, k);
  return float(LD(pold) - (LD(S.QGBLK(i, j, k)) * bg) / flow);
}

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
      // The flowing pressure the well report shows (and the VTK wells carry), printed or not.
      S.BHFPR(n, k) = printed_bhfp(S, n, k);
      if (!report) continue;

      if (n == 1 && l == 0) well_header(S);
      if (qo != 0) {
        g = float((LD(qg) * kMscfToScf) / qo);
        w = float(LD(qw) / qo);
      }
      // A well that switches between its rate and its pressure shows the control it is on.
      const int32_t control = S.WCTRL(n);
      const bool marked = control == 1 || control == 2;
      std::vector<textio::Value> v{S.WELLID(n), i, j, k, S.BHFPR(n, k), S.BHFP(n, k), S.PID(n, k), qo, qg, qw, g,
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
  const std::array<textio::Value, 15> row{S.N, S.ETI, S.PAVG, S.OPR, S.COP, S.GPR, S.CGP, FOR, S.WPR, S.CWP, S.WOR,
                                          S.PVWI, S.CPOI, S.WIR, S.CWI};
  const Layout* layout = wide_summary_row(row);
  S.summary().write(layout ? *layout : kSummaryRow, row);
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
