// Effects of the treatment on water flow: adsorption and the residual resistance factor (RFACTOR),
// and the increase of water viscosity by polymer and gel (DELTMUW).
#include <cmath>

#include "sim/chem/chem.h"
#include "sim/tables/tables.h"

namespace permsim {

void RFACTOR(State& S) {
  // The chemical step sets the recomputation flag to 1 and never raises it, so the
  // transmissibilities keep their start-up values: the resistance factors reach the flow only
  // through the well terms and the water viscosity.
  S.RRFMAX = 1.0f;
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        S.RRF(I, J, K) = 1.0f;
        for (int32_t c = 1; c <= kComponents; ++c) {
          const int32_t L = S.comp_layer(c, K);
          const float C = S.CONC(I, J, L);
          // Langmuir isotherm; the adsorbed amount never decreases.
          float G = float((LD(S.ADSB(c)) * C) / (LD(S.ADSA(c)) * C + 1.0f));
          if (G < S.ADSOLD(I, J, L)) G = S.ADSOLD(I, J, L);
          if (G > S.GAMMA(c)) S.RRF(I, J, K) = float((LD(G) - S.GAMMA(c)) * S.CL(c) + S.RRF(I, J, K));
          S.ADSRATE(I, J, L) = float((LD(G) - S.ADSOLD(I, J, L)) / S.DELT);
          S.ADSOLD(I, J, L) = G;
        }
      }
}

namespace {

// Shear rate of the water in the block from its centre velocities, permeabilities and mobility.
float shear_rate(State& S, int32_t I, int32_t J, int32_t K) {
  const float VX = S.VWX(I, J, K), VY = S.VWY(I, J, K), VZ = S.VWZ(I, J, K);
  const float U = float(std::sqrt(LD(VZ) * VZ + (LD(VY) * VY + LD(VX) * VX)));
  if (U == 0) return 0.0f;
  const float R = S.RRF(I, J, K);
  // A direction without flow adds nothing, also where its permeability is 0 (no 0/0).
  LD kinv = 0;
  if (VY != 0) kinv = ((LD(VY) / U) * (LD(VY) / U) / S.KY(I, J, K)) / R;
  if (VX != 0) kinv = kinv + ((LD(VX) / U) * (LD(VX) / U) / S.KX(I, J, K)) / R;
  const float KINV = float(kinv);
  if (KINV <= 1.0E-10f) return 0.0f;
  const float KEFF = float(1 / LD(KINV));
  const float krw = INTERP(S.SAT, S.KRW, S.NSAT, S.SW(I, J, K));
  if (krw <= 0) return 0.0f;
  return float(std::sqrt(LD(S.PHIO(I, J, K)) * S.SW(I, J, K) / KEFF / krw) * (LD(U) * 268.4f));
}

// Polymer contribution, shear-thinning above the critical shear rate.
float polymer_viscosity(State& S, int32_t I, int32_t J, int32_t K, float Cp) {
  const LD c = Cp;
  const float MU0 = float(c * c * c * S.ALPHA3 + (c * c * S.ALPHA2 + LD(S.ALPHA1) * Cp));
  const float LAM = float(c * c * c * S.GAMMA3 + (c * c * S.GAMMA2 + (LD(S.GAMMA1) * Cp + S.GAMMA0)));
  const float GC = float(std::pow(c, LD(S.SHEARB)) * S.SHEARA);
  const float SHR = shear_rate(S, I, J, K);
  // No flow, or no positive critical shear rate: the power has no value; the polymer acts with
  // its zero-shear viscosity.
  if (SHR == 0 || !(GC > 0)) return MU0;
  return float(LD(MU0) / (std::pow(LD(SHR) / GC, LD(LAM) - 1.0f) + 1.0f));
}

}  // namespace

void DELTMUW(State& S) {
  const int32_t KK = S.KK;
  for (int32_t K = 1; K <= KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        const float Cp = S.CONC(I, J, S.comp_layer(kPolymer, K));
        const float MUP = Cp > 0.0001f ? polymer_viscosity(S, I, J, K, Cp) : 0.0f;
        float Cg = S.CONC(I, J, S.comp_layer(kGel, K));
        if (Cg <= 0) {
          S.CONC(I, J, S.comp_layer(kGel, K)) = 0.0f;
          Cg = 0.0f;
        }
        S.DMUW(I, J, K) = float(LD(Cg) * Cg * S.BETA2 + (LD(S.BETA1) * Cg + MUP));
        if (Cg > S.CCRIT) {
          const LD d = LD(Cg) - S.CCRIT;
          S.DMUW(I, J, K) = float(d * d * d * S.BETA3 + S.DMUW(I, J, K));
        }
      }
}

}  // namespace permsim
