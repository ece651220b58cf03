// Well rates: completion mobilities and the block source terms of rate-specified and explicit
// pressure-specified wells for one attempt of a time step.
#include <cstddef>
#include <vector>

#include "sim/tables/tables.h"
#include "sim/wells/wells.h"

namespace permsim {
namespace {

// Fluid properties of a completion block at one pressure.
using Pvt = FluidProperties;

Pvt pvt_at(const State& S, int32_t i, int32_t j, int32_t k, float p) { return fluid_properties(S, S.PBUB(i, j, k), p); }

// Phase mobilities (relative permeability / viscosity) of completion (n, k) in block (i, j, k).
void store_mobilities(State& S, int32_t n, int32_t i, int32_t j, int32_t k) {
  const float p = S.P(i, j, k);
  const float MUO = INTPVT(S.PBUB(i, j, k), S.MUOSLP, S.POIL, S.MUO, S.NOIL, p);
  float MUW = INTERP(S.PWAT, S.MUW, S.NWAT, p);
  if (S.IGEL == 1) MUW = float(LD(MUW) + S.DMUW(i, j, k));
  const float MUG = INTERP(S.PGAS, S.MUG, S.NGAS, p);
  const float KRO = INTERP(S.SAT, S.KRO, S.NSAT, S.SO(i, j, k));
  const float KRW = INTERP(S.SAT, S.KRW, S.NSAT, S.SW(i, j, k));
  const float KRG = INTERP(S.SAT, S.KRG, S.NSAT, S.SG(i, j, k));
  S.WMOBW(n, k) = float(LD(KRW) / MUW);
  S.WMOBO(n, k) = float(LD(KRO) / MUO);
  S.WMOBG(n, k) = float(LD(KRG) / MUG);
}

// Explicit pressure-specified completion: rates from the block pressure and the specified BHFP.
void explicit_rates(State& S, int32_t n, int32_t i, int32_t j, int32_t k, float R, const Pvt& f) {
  const int32_t kind = S.WKIND(n);
  const float p = S.P(i, j, k), PI = S.PID(n, k), pw = S.BHFP(n, k);
  const float mo = S.WMOBO(n, k), mw = S.WMOBW(n, k), mg = S.WMOBG(n, k);
  if (kind == -1) {
    S.QOBLK(i, j, k) = float(((LD(p) - pw) * (LD(PI) * kBblToCuFt * mo / R)) / f.BO);
    if (p <= pw) S.QOBLK(i, j, k) = 0;
    S.QWBLK(i, j, k) = float(LD(S.QOBLK(i, j, k)) * mw * f.BO / (LD(f.BW) * mo));
    S.QGBLK(i, j, k) = float(LD(S.QWBLK(i, j, k)) * f.RSW +
                             (LD(f.RSO) + LD(mg) * f.BO / (LD(f.BG) * mo)) * S.QOBLK(i, j, k));
  } else if (kind == -2 || kind == -3) {
    const LD drive = (LD(p) - pw) * (((LD(mo) + mw) + mg) * (LD(PI) / R * kBblToCuFt));
    if (kind == -2) {
      S.QWBLK(i, j, k) = float(drive / f.BW);
      if (p >= pw) S.QWBLK(i, j, k) = 0;
    } else {
      S.QGBLK(i, j, k) = float(drive / f.BG);
      if (p >= pw) S.QGBLK(i, j, k) = 0;
    }
  }
}

// Flowing pressure at the top completion of a rate-specified well, psia; false for a positive
// kind without a rate path.
bool top_pressure(const State& S, int32_t n, float SUMA, float SUMB, float& top) {
  switch (S.WKIND(n)) {
    case 1:
      top = float((LD(SUMB) - (S.QTSP(n) != 0 ? S.QTSP(n) : S.QOSP(n))) / SUMA);
      return true;
    case 2:
      top = float((LD(SUMB) - S.QWSP(n)) / SUMA);
      return true;
    case 3:
      top = float((LD(S.QGSP(n)) * kMscfToScf * (-kCuFtToBbl) + SUMB) / SUMA);
      return true;
    default:
      return false;
  }
}

// Draw-up of completion (n, k) at the well's flowing pressure top at its top completion: the
// block pressure less the completion's flowing pressure, times its productivity, ft3/D per
// unit mobility.
float draw_up(const State& S, int32_t n, int32_t k, float top, float& bhfpc) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n);
  bhfpc = float(LD(top) + S.GHEAD(n, k));
  return float((LD(S.P(i, j, k)) - bhfpc) * (LD(S.PID(n, k)) * kBblToCuFt) / S.RRF(i, j, k));
}

// Second pass of a rate-specified well: the top flowing pressure, the pressure of each completion
// below it, and the rates allocated by the completions' factors TMOB. A completion marked in
// left_out (an injector's completion that would produce) gets no rate.
void allocate_rates(State& S, int32_t n, float SUMA, float SUMB, const std::vector<bool>& left_out) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n), kind = S.WKIND(n), top_k = S.KWELL(n);
  const bool damp = S.NREPEAT > 0 && S.IWCHG == 0;
  for (int32_t k = top_k; k <= top_k + S.NLAYW(n) - 1; ++k) {
    float top = 0;
    const bool rated = top_pressure(S, n, SUMA, SUMB, top);
    if (rated) S.BHFPC(n, top_k) = top;
    S.BHFPC(n, k) = float(LD(S.BHFPC(n, top_k)) + S.GHEAD(n, k));
    if (!rated) continue;
    if (!left_out.empty() && left_out[std::size_t(k - top_k)]) {
      if (kind == 2) S.QWBLK(i, j, k) = 0;
      if (kind == 3) S.QGBLK(i, j, k) = 0;
      continue;
    }
    const float p = S.P(i, j, k), R = S.RRF(i, j, k);
    const float DQ = float((LD(p) - S.BHFPC(n, k)) * (LD(S.PID(n, k)) * kBblToCuFt) / R);
    const Pvt f = pvt_at(S, i, j, k, S.POLD(i, j, k));
    const float T = S.TMOB(n, k);
    if (kind == 2) {
      S.QWBLK(i, j, k) = float(LD(T) * DQ / f.BW);
      if (damp) S.QWBLK(i, j, k) = float((LD(S.QWBLK(i, j, k)) + S.QWPREV(i, j, k)) * 0.5f);
    } else if (kind == 3) {
      S.QGBLK(i, j, k) = float(LD(T) * DQ / f.BG);
      if (damp) S.QGBLK(i, j, k) = float((LD(S.QGBLK(i, j, k)) + S.QGPREV(i, j, k)) * 0.5f);
    } else {
      S.QOBLK(i, j, k) = float(LD(S.WMOBO(n, k)) / f.BO * DQ);
      S.QWBLK(i, j, k) = float(LD(S.WMOBW(n, k)) / f.BW * DQ);
      S.QGBLK(i, j, k) = float(LD(f.RSW) * S.QWBLK(i, j, k) +
                               (LD(f.RSO) * S.QOBLK(i, j, k) + LD(S.WMOBG(n, k)) / f.BG * DQ));
      if (damp) {
        S.QOBLK(i, j, k) = float((LD(S.QOBLK(i, j, k)) + S.QOPREV(i, j, k)) * 0.5f);
        S.QWBLK(i, j, k) = float((LD(S.QWBLK(i, j, k)) + S.QWPREV(i, j, k)) * 0.5f);
        S.QGBLK(i, j, k) = float((LD(S.QGBLK(i, j, k)) + S.QGPREV(i, j, k)) * 0.5f);
      }
    }
  }
}

// A rate-specified injector (kind 2 or 3) never produces: a completion whose draw-up at the
// well's flowing pressure has the producing sign (and a mobility to produce with) is left out,
// and the flowing pressure found again from the sums of the others, until none would produce.
// SUMA and SUMB are the sums of the first pass and become those of the completions kept; false
// when none is left, or their sum is 0: the well has no flow for the attempt.
bool leave_out_backflow(const State& S, int32_t n, float& SUMA, float& SUMB, std::vector<bool>& left_out) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n), top_k = S.KWELL(n), layers = S.NLAYW(n);
  left_out.assign(std::size_t(layers > 0 ? layers : 0), false);
  for (;;) {
    float top = 0;
    top_pressure(S, n, SUMA, SUMB, top);
    bool found = false;
    for (int32_t k = top_k; k <= top_k + layers - 1; ++k) {
      if (left_out[std::size_t(k - top_k)]) continue;
      float bhfpc = 0;
      const float DQ = draw_up(S, n, k, top, bhfpc);
      if (LD(S.TMOB(n, k)) * DQ > 0) left_out[std::size_t(k - top_k)] = found = true;
    }
    if (!found) return true;
    // The sums of the first pass over the completions kept, in order.
    SUMA = 0, SUMB = 0;
    for (int32_t k = top_k; k <= top_k + layers - 1; ++k) {
      if (left_out[std::size_t(k - top_k)]) continue;
      const float p = S.P(i, j, k), R = S.RRF(i, j, k);
      const float PIR = float(LD(S.PID(n, k)) / R);
      if (PIR <= 0.0001f) continue;
      SUMA = float(LD(SUMA) + LD(S.TMOB(n, k)) * PIR);
      SUMB = float(LD(SUMB) + (LD(p) - S.GHEAD(n, k)) * (LD(S.TMOB(n, k)) * PIR));
    }
    if (SUMA == 0) return false;
  }
}

// A rate-specified well none of whose completions takes part (SUMA = 0) has no flowing pressure:
// it gets no rate this attempt, and its completions show 0 as calculated pressure.
void shut_rate_well(State& S, int32_t n) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n), kind = S.WKIND(n);
  for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k) {
    S.BHFPC(n, k) = 0;
    if (kind == 1 || kind == 2) S.QWBLK(i, j, k) = 0;
    if (kind == 1 || kind == 3) S.QGBLK(i, j, k) = 0;
    if (kind == 1) S.QOBLK(i, j, k) = 0;
  }
}

}  // namespace

void QRATE(State& S, int32_t NWELL) {
  float rho = 0;  // density of the hydrostatic head, lb/ft3: kept from an earlier well for other kinds
  for (int32_t n = 1; n <= NWELL; ++n) {
    const int32_t i = S.IWELL(n), j = S.JWELL(n), kind = S.WKIND(n), top_k = S.KWELL(n);
    if (SWITCHING(kind)) {  // their rates come with the pressure solution (WELLSOLVE)
      for (int32_t k = top_k; k <= top_k + S.NLAYW(n) - 1; ++k) store_mobilities(S, n, i, j, k);
      continue;
    }
    float SUMA = 0, SUMB = 0, D0 = 0;
    if (kind == 1) rho = S.RHOSCO;
    if (kind == 2) rho = S.RHOSCW;
    if (kind == 3) rho = S.RHOSCG;
    for (int32_t k = top_k; k <= top_k + S.NLAYW(n) - 1; ++k) {
      S.BHFPC(n, k) = -1.0f;
      store_mobilities(S, n, i, j, k);
      const float p = S.P(i, j, k), R = S.RRF(i, j, k);
      const Pvt f = pvt_at(S, i, j, k, p);
      if (kind >= 0) {
        if (k == top_k) D0 = S.ELEV(i, j, k);
        S.BHFPC(n, k) = 0.0f;
        const float PIR = float(LD(S.PID(n, k)) / R);
        if (PIR <= 0.0001f) continue;
        if (kind == 1 && S.QTSP(n) == 0)
          S.TMOB(n, k) = float(LD(S.WMOBO(n, k)) / f.BO);
        else
          S.TMOB(n, k) = float(LD(S.WMOBG(n, k)) / f.BG + (LD(S.WMOBW(n, k)) / f.BW + LD(S.WMOBO(n, k)) / f.BO));
        S.GHEAD(n, k) = float((LD(S.ELEV(i, j, k)) - D0) * rho / kSqInPerSqFt);
        SUMA = float(LD(SUMA) + LD(S.TMOB(n, k)) * PIR);
        SUMB = float(LD(SUMB) + (LD(p) - S.GHEAD(n, k)) * (LD(S.TMOB(n, k)) * PIR));
      } else {
        explicit_rates(S, n, i, j, k, R, f);
      }
    }
    if (kind <= 0) continue;
    std::vector<bool> left_out;
    if (SUMA != 0 && (kind == 2 || kind == 3) && !leave_out_backflow(S, n, SUMA, SUMB, left_out)) SUMA = 0;
    if (SUMA == 0 && (kind == 1 || kind == 2 || kind == 3))
      shut_rate_well(S, n);
    else
      allocate_rates(S, n, SUMA, SUMB, left_out);
  }
}

}  // namespace permsim
