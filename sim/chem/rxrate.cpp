// Reaction rates: chromate with thiourea to chromium(III), chromium(III) cross-linking polymer to gel.
// The rate of one component in the block (ICHEM, JCHEM, KCHEM) the chemical step is advancing.
#include "sim/chem/chem.h"

namespace permsim {

namespace {
constexpr float kNoLimit = 1000000.0f;      // RXMAX of a block whose reactants are not used up
constexpr float kFiveEighteenths = 0.27777779f;
constexpr float kThirteenFiftyFourths = 0.24074075f;
}  // namespace

void RXRATE(State& S, int32_t c, float& R) {
  const int32_t I = S.ICHEM, J = S.JCHEM, K = S.KCHEM;
  // Start-of-step concentrations of components 1 to 4.
  const float C1 = S.CONC(I, J, S.comp_layer(kChromate, K)), C2 = S.CONC(I, J, S.comp_layer(kThiourea, K)),
              C3 = S.CONC(I, J, S.comp_layer(kChromium, K)), C4 = S.CONC(I, J, S.comp_layer(kPolymer, K));
  // Cross-linking term (C3 x C4) squared.
  const LD X = LD(C3) * C4;
  switch (c) {
    case 1:
      R = float(-(LD(S.K1) * C1 * C2));
      break;
    case 2:
      R = float(((LD(S.K1) * 6) * C1 * C2) * (-kFiveEighteenths));
      break;
    case 3: {
      // New chromate and thiourea of this step: a reactant used up caps the production.
      const float CN1 = S.CONCN(I, J, S.comp_layer(kChromate, K)), CN2 = S.CONCN(I, J, S.comp_layer(kThiourea, K));
      float L1 = kNoLimit, L2 = kNoLimit;
      if (CN1 == 0) L1 = float((LD(C1) + C1) / S.DELT);
      if (CN2 == 0) L2 = float((LD(C2) / S.DELT) * 1.2f);
      S.RXMAX(I, J, K) = L1 < L2 ? L1 : L2;
      const float RX = S.RXMAX(I, J, K);
      if (RX == kNoLimit)
        R = float((X * X * (LD(S.NRX) * S.K2)) / (-100000) + ((LD(S.K1) * 2) * C1 * C2) * kThirteenFiftyFourths);
      else
        R = float((X * X * (LD(S.NRX) * S.K2)) / (-100000) + LD(RX) * kThirteenFiftyFourths);
      break;
    }
    case 4:
    case 5: {
      // Once chromium(III) is used up, polymer and gel follow from what was produced and present.
      const float CN3 = S.CONCN(I, J, S.comp_layer(kChromium, K));
      const float RX = S.RXMAX(I, J, K);
      const LD scale = LD(100000) / S.NRX;
      if (c == 4) {
        if (CN3 > 0)
          R = float(-(X * X * S.K2));
        else if (RX == kNoLimit)
          R = float(((LD(S.K1) + S.K1) * C1 * C2 * (-kThirteenFiftyFourths) - LD(C3) / S.DELT) * scale);
        else
          R = float((LD(RX) * (-kThirteenFiftyFourths) - LD(C3) / S.DELT) * scale);
      } else {
        if (CN3 > 0)
          R = float((LD(S.NRX) / 100000 + 1.0f) * (X * X * S.K2));
        else if (RX == kNoLimit)
          R = float(((LD(S.K1) + S.K1) * C1 * C2 * kThirteenFiftyFourths + LD(C3) / S.DELT) * scale);
        else
          R = float((LD(RX) * kThirteenFiftyFourths + LD(C3) / S.DELT) * scale);
      }
      break;
    }
    default:
      break;  // not a component: R is left as it was
  }
}

}  // namespace permsim
