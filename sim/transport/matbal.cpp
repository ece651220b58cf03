// Material balance of an accepted step: volumes produced and injected, cumulatives, field rates,
// producing ratios, average pressures and the oil, water and gas balance errors.
#include <cstddef>

#include "sim/transport/transport.h"

namespace permsim {
namespace {

// Balance error in percent; an expected amount below 1e-7 leaves the previous figure.
void balance(float& MB, float inplace, float expected) {
  if (expected >= 1e-7f) MB = float((LD(inplace) / expected - 1) * 100);
}

// q / r, or 0 when the divisor is zero.
float ratio_or_zero(float q, float r) { return r == 0 ? 0.0f : float(LD(q) / r); }

}  // namespace

void MATBAL(State& S, float DT, float C) {
  const float F = float(LD(C) * DT);
  float SP = 0, SPOLD = 0, POLYINJ = 0, POLYPROD = 0;
  S.OPROD = S.WPROD = S.GPROD = S.WINJ = S.GINJ = 0;

  // Blocks in order, by their offset x in the block arrays.
  std::size_t x = 0;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I, ++x) {
        const float vp = S.VP.data()[x];
        SP = float(LD(SP) + LD(S.P.data()[x]) * vp);
        SPOLD = float(LD(SPOLD) + LD(S.POLD.data()[x]) * vp);
        const float qo = S.QOBLK.data()[x], qw = S.QWBLK.data()[x], qg = S.QGBLK.data()[x];
        S.OPROD = float(LD(S.OPROD) + LD(qo) * F);
        if (qw > 0) {
          S.WPROD = float(LD(S.WPROD) + LD(qw) * F);
          const float cpoly = S.CONC(I, J, S.comp_layer(kPolymer, K));
          POLYPROD = float(LD(POLYPROD) + LD(qw) * cpoly * DT * S.RHOSCW);
        }
        if (qw < 0) {
          S.WINJ = float(LD(S.WINJ) - LD(qw) * F);
          const float cinj = S.CINJ(S.IWBLK.data()[x], kPolymer);
          POLYINJ = float(LD(POLYINJ) - LD(qw) * cinj * DT * S.RHOSCW);
        }
        if (qg > 0) S.GPROD = float(LD(S.GPROD) + LD(qg) * DT);
        if (qg < 0) S.GINJ = float(LD(S.GINJ) + LD(qg) * DT);
      }

  // Cumulatives of the run.
  S.COP = float(LD(S.COP) + S.OPROD);
  S.CWP = float(LD(S.CWP) + S.WPROD);
  S.CGP = float(LD(S.CGP) + LD(S.GPROD) * kScfToMscf);
  S.CWI = float(LD(S.CWI) + S.WINJ);
  S.CPOI = float(LD(S.CPOI) + LD(POLYINJ) * 1e-6f);
  S.CPOP = float(LD(S.CPOP) + LD(POLYPROD) * 1e-6f);
  S.PVWI = S.PVTOT == 0 ? 0.0f : float(LD(S.CWI) * kBblToCuFt / S.PVTOT);
  S.CGI = float(LD(S.CGI) + LD(S.GINJ) * kScfToMscf);

  // The step's gas in MSCF.
  S.GPROD = float(LD(S.GPROD) * kScfToMscf);
  S.GINJ = float(LD(S.GINJ) * kScfToMscf);

  // Rates of the step.
  const float R = float(1 / LD(DT));
  S.OPR = float(LD(R) * S.OPROD);
  S.WPR = float(LD(S.WPROD) * R);
  S.GPR = float(LD(S.GPROD) * R);
  S.WIR = float(LD(S.WINJ) * R);
  S.POLYIR = float(LD(POLYINJ) * R * 1e-6f);
  S.GIR = float(LD(S.GINJ) * R);

  // Pore-volume-weighted average pressures; an empty pore volume gives 0.
  S.PAVG = ratio_or_zero(SP, S.VPSUM);
  S.PAVGOLD = ratio_or_zero(SPOLD, S.VPSUM);

  const float expo = float(LD(S.OIPOLD) - S.OPROD);
  balance(S.MBO, S.OIP, expo);
  const float expw = float(LD(S.WIPOLD) - S.WPROD + S.WINJ);
  balance(S.MBW, S.WIP, expw);
  const float expg = float(LD(S.TGIPOLD) - S.GPROD - S.GINJ);
  balance(S.MBG, S.TGIP, expg);

  // Producing ratios of the step and of the run.
  S.GOR = ratio_or_zero(S.GPROD, S.OPROD);
  S.WOR = ratio_or_zero(S.WPROD, S.OPROD);
  if (S.COP == 0) {
    S.GORCUM = 0;
    S.WORCUM = 0;
  } else {
    S.GORCUM = float(LD(S.CGP) / S.COP * kMscfToScf);
    S.WORCUM = float(LD(S.CWP) / S.COP);
  }
}

}  // namespace permsim
