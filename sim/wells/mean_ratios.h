// The solution gas-oil and gas-water ratios of a completion's block averaged over the step (the
// start-of-step pressure and the new one), as the implicit well terms convert the reservoir rates.
#pragma once
#include "sim/store/state.h"
#include "sim/tables/tables.h"

namespace permsim {

struct MeanRatios {
  float RSOM, RSWM;  // SCF/STB
};

inline MeanRatios mean_ratios(const State& S, int32_t i, int32_t j, int32_t k, float p) {
  const float pold = S.POLD(i, j, k), pb = S.PBUB(i, j, k);
  const float rso_old = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, pold);
  const float rso_new = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
  const float RSOM = float((LD(rso_new) + rso_old) * 0.5f);
  const float rsw_old = INTERP(S.PWAT, S.RSW, S.NWAT, pold);
  const float rsw_new = INTERP(S.PWAT, S.RSW, S.NWAT, p);
  const float RSWM = float((LD(rsw_new) + rsw_old) * 0.5f);
  return {RSOM, RSWM};
}

}  // namespace permsim
