// Initial state: starting pressures (equilibrium about the contacts, by block or by layer),
// saturations (one set, by block or by layer), bubble points and the start-of-step copies.
#include <string>
#include <vector>

#include "sim/init/init.h"
#include "sim/tables/tables.h"

namespace permsim {

namespace {

// Reads one value per block of every layer, one record per row J: layer by layer, row by row.
void read_blocks(State& S, F3& A, const char* name) {
  std::vector<textio::Item> row;
  row.reserve(static_cast<std::size_t>(S.II));
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J) {
      row.clear();
      for (int32_t I = 1; I <= S.II; ++I) row.emplace_back(A(I, J, K));
      S.deck().read(row, std::string(name) + " of row J=" + std::to_string(J) + " of layer K=" +
                             std::to_string(K) + " in the initial-state section");
    }
}

// Reads one record of KK values, one per layer.
std::vector<float> read_layers(State& S, const char* what) {
  std::vector<float> v(static_cast<std::size_t>(S.KK), 0.0f);
  std::vector<textio::Item> items(v.begin(), v.end());
  S.deck().read(items, what);
  return v;
}

// Hydrostatic equilibrium about the two contacts. Each zone has one density, taken at its contact
// pressure (PWOC for oil and water, PGOC for gas); a block exactly at a contact is in the oil zone.
// The zones are tested gas first: with GOC deeper than WOC a block between them is in the gas zone.
void equilibrium(State& S) {
  float PWOC = 0, PGOC = 0, WOC = 0, GOC = 0;
  S.deck().read({PWOC, PGOC, WOC, GOC}, "PWOC, PGOC, WOC, GOC in the initial-state section");
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        const float E = S.ELEV(I, J, K);
        if (E < GOC) {
          const float BG = INTERP(S.PGAS, S.BG, S.NGAS, PGOC);
          const float RHOG = float(LD(S.RHOSCG) / BG);
          S.POLD(I, J, K) = float(((LD(E) - GOC) * RHOG) / kSqInPerSqFt + PGOC);
        } else if (E <= WOC) {
          const float PB = S.PBUB(I, J, K);
          const float BO = INTPVT(PB, S.BOSLP, S.POIL, S.BO, S.NOIL, PWOC);
          const float RSO = INTPVT(PB, S.RSOSLP, S.POIL, S.RSO, S.NOIL, PWOC);
          const float RHOO = float((LD(RSO) * S.RHOSCG + S.RHOSCO) / BO);
          S.POLD(I, J, K) = float(((LD(E) - WOC) * RHOO) / kSqInPerSqFt + PWOC);
        } else {
          const float BW = INTERP(S.PWAT, S.BW, S.NWAT, PWOC);
          const float RSW = INTERP(S.PWAT, S.RSW, S.NWAT, PWOC);
          const float RHOW = float((LD(RSW) * S.RHOSCG + S.RHOSCW) / BW);
          S.POLD(I, J, K) = float(((LD(E) - WOC) * RHOW) / kSqInPerSqFt + PWOC);
        }
      }
}

void pressures(State& S) {
  if (S.PINIOPT == 0) {
    equilibrium(S);
  } else if (S.PINIOPT == 1) {
    read_blocks(S, S.POLD, "the block pressures");
  } else {
    const std::vector<float> PL = read_layers(S, "the layer pressures (one per layer) in the initial-state section");
    for (int32_t K = 1; K <= S.KK; ++K)
      for (int32_t J = 1; J <= S.JJ; ++J)
        for (int32_t I = 1; I <= S.II; ++I) S.POLD(I, J, K) = PL[static_cast<std::size_t>(K - 1)];
  }
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) S.P(I, J, K) = S.POLD(I, J, K);
}

// The three options treat an oil and water sum above 1 differently: option 0 clamps the gas
// saturation but keeps the unclamped start-of-step value, option 1 clamps both, any other option
// clamps neither.
void saturations(State& S) {
  if (S.SINIOPT == 0) {
    float SOI = 0, SWI = 0, unused = 0;
    S.deck().read({SOI, SWI, unused}, "SOI, SWI and the gas saturation in the initial-state section");
    const float SG = float(1.0L - SOI - SWI);
    for (int32_t K = 1; K <= S.KK; ++K)
      for (int32_t J = 1; J <= S.JJ; ++J)
        for (int32_t I = 1; I <= S.II; ++I) {
          S.SO(I, J, K) = S.SOOLD(I, J, K) = SOI;
          S.SW(I, J, K) = S.SWOLD(I, J, K) = SWI;
          S.SGOLD(I, J, K) = SG;
          S.SG(I, J, K) = SG < 0 ? 0.0f : SG;
        }
  } else if (S.SINIOPT == 1) {
    read_blocks(S, S.SO, "the block oil saturations");
    read_blocks(S, S.SW, "the block water saturations");
    for (int32_t K = 1; K <= S.KK; ++K)
      for (int32_t J = 1; J <= S.JJ; ++J)
        for (int32_t I = 1; I <= S.II; ++I) {
          float SG = float(1.0L - S.SO(I, J, K) - S.SW(I, J, K));
          if (SG < 0) SG = 0;
          S.SG(I, J, K) = SG;
          S.SOOLD(I, J, K) = S.SO(I, J, K);
          S.SWOLD(I, J, K) = S.SW(I, J, K);
          S.SGOLD(I, J, K) = SG;
        }
  } else {
    const std::vector<float> SOL =
        read_layers(S, "the layer oil saturations (one per layer) in the initial-state section");
    const std::vector<float> SWL =
        read_layers(S, "the layer water saturations (one per layer) in the initial-state section");
    for (int32_t K = 1; K <= S.KK; ++K) {
      const float so = SOL[static_cast<std::size_t>(K - 1)], sw = SWL[static_cast<std::size_t>(K - 1)];
      const float sg = float(1.0L - so - sw);
      for (int32_t J = 1; J <= S.JJ; ++J)
        for (int32_t I = 1; I <= S.II; ++I) {
          S.SO(I, J, K) = S.SOOLD(I, J, K) = so;
          S.SW(I, J, K) = S.SWOLD(I, J, K) = sw;
          S.SG(I, J, K) = S.SGOLD(I, J, K) = sg;
        }
    }
  }
}

}  // namespace

void UINIT1(State& S) {
  S.MBO = S.MBW = S.MBG = 0;
  S.PBUB.fill(S.PBINIT);
  S.deck().title("the title line of the initial-state section");
  S.deck().read({S.PINIOPT, S.SINIOPT}, "PINIOPT, SINIOPT in the initial-state section");
  pressures(S);
  saturations(S);
}

}  // namespace permsim
