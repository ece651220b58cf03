// Implicit pressure-specified wells: their terms in the pressure equation, and their block source
// terms from the solved pressures.
#include "sim/tables/tables.h"
#include "sim/wells/mean_ratios.h"
#include "sim/wells/wells.h"

namespace permsim {
namespace {

bool implicit_kind(int32_t kind) { return kind < -10; }

}  // namespace

// The well term is the reservoir volume per psi of drawdown of the source terms PRATEO gives the
// completion, weighted as the pressure equation weights its sources (oil by BO - BG*RSO, water by
// BW - BG*RSW, gas by BG). For a producer or a gas injector the dissolved gas produced with the
// oil and water makes the weights add up to the total mobility; a water injector carries only
// water, weighted by (BW - BG*RSW)/BW at the start-of-step pressure.
void PRATEI(State& S, int32_t NWELL) {
  for (int32_t n = 1; n <= NWELL; ++n) {
    const int32_t kind = S.WKIND(n);
    if (!implicit_kind(kind)) continue;
    const int32_t i = S.IWELL(n), j = S.JWELL(n);
    for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k) {
      const float PIW = float(LD(S.PID(n, k)) * kBblToCuFt / S.RRF(i, j, k));
      const LD mobility = (LD(S.WMOBO(n, k)) + S.WMOBW(n, k)) + S.WMOBG(n, k);
      float CTOT;
      if (kind == -12) {
        const float pold = S.POLD(i, j, k);
        const float BW = INTERP(S.PWAT, S.BW, S.NWAT, pold);
        const float RSW = INTERP(S.PWAT, S.RSW, S.NWAT, pold);
        const float BG = INTERP(S.PGAS, S.BG, S.NGAS, pold);
        CTOT = float((mobility * PIW * (LD(BW) - LD(BG) * RSW)) / BW);
      } else {
        CTOT = float(mobility * PIW);
      }
      S.B(i, j, k) = float(LD(S.B(i, j, k)) - LD(CTOT) * S.BHFP(n, k));
      S.E(i, j, k) = float(LD(S.E(i, j, k)) - CTOT);
    }
  }
}

void PRATEO(State& S, int32_t NWELL) {
  for (int32_t n = 1; n <= NWELL; ++n) {
    const int32_t kind = S.WKIND(n);
    if (!implicit_kind(kind)) continue;
    const int32_t i = S.IWELL(n), j = S.JWELL(n);
    for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k) {
      const float p = S.P(i, j, k);
      const auto [RSOM, RSWM] = mean_ratios(S, i, j, k, p);
      const float DQ = float(((LD(p) - S.BHFP(n, k)) * (LD(S.PID(n, k)) * kBblToCuFt)) / S.RRF(i, j, k));
      const float mo = S.WMOBO(n, k), mw = S.WMOBW(n, k), mg = S.WMOBG(n, k);
      const LD mobility = (LD(mo) + mw) + mg;
      if (kind == -13) {
        S.QGBLK(i, j, k) = float((mobility / S.BGBLK(i, j, k)) * DQ);
        continue;
      }
      S.QWBLK(i, j, k) = float((LD(mw) / S.BWBLK(i, j, k)) * DQ);
      if (kind == -12) {
        S.QWBLK(i, j, k) = float((mobility / S.BWBLK(i, j, k)) * DQ);
        continue;
      }
      S.QOBLK(i, j, k) = float((LD(mo) / S.BOBLK(i, j, k)) * DQ);
      if (DQ <= 0) S.QOBLK(i, j, k) = 0;
      S.QGBLK(i, j, k) = float(LD(RSWM) * S.QWBLK(i, j, k) +
                               (LD(RSOM) * S.QOBLK(i, j, k) + (LD(mg) / S.BGBLK(i, j, k)) * DQ));
    }
  }
}

}  // namespace permsim
