// Creation and sizing of the simulator's store.
#include "sim/store/state.h"

#include <string>

namespace permsim {

// Arrays of fewer indices pass 0 for those they lack, so a bad Array1 index 41 reads (41,0,0).
void index_fault(const char* what, long i, long j, long k) {
  throw IndexFault(std::string("internal error: ") + what + " index (" + std::to_string(i) + "," +
                   std::to_string(j) + "," + std::to_string(k) + ") outside the array");
}

// Sizes only what does not depend on the deck; grid arrays stay empty until size_grid, well arrays
// until size_wells.
State::State() {
  for (F1* c : {&SAT, &KRO, &KRW, &KRG, &PCOW, &PCGO, &POIL, &MUO, &BO, &DBODP, &RSO, &DRSODP, &PWAT,
                &MUW, &BW, &DBWDP, &RSW, &DRSWDP, &PGAS, &MUG, &BG, &DBGDP, &CR})
    c->resize(kTableRows);
  for (F1* c : {&ADSA, &ADSB, &CL, &GAMMA, &CMAX}) c->resize(kComponents);
  TITLE.assign(80, ' ');
}

// The deck must already be open, since its name, unit and current line go into the text; a null
// diagnostics stream falls back to stderr.
void warn(State& S, const std::string& description) {
  const textio::Deck& d = S.deck();
  textio::put_line(S.limits.diagnostics ? S.limits.diagnostics : stderr,
                   textio::warning_line(description, d.name(), d.unit(), d.line()));
}

// Resizing overwrites every element, so a later call would wipe the stored fields. VP needs no
// entry because it refers to PHI.
void State::size_grid() {
  const int i = II, j = JJ, k = KK;
  for (F3* a : {&DX, &DY, &DZ, &ELEV, &PHI, &PHIO, &KX, &KY, &KZ, &P, &POLD, &SO, &SW, &SG, &SOOLD,
                &SWOLD, &SGOLD, &PBUB, &CT, &BOBLK, &BWBLK, &BGBLK, &VWX, &VWY, &VWZ, &QOBLK, &QWBLK,
                &QGBLK, &QOPREV, &QWPREV, &QGPREV, &AW, &AE, &AS, &AN, &AT, &AB, &E, &B, &BQ, &GFO,
                &GFW, &GFG, &DMUW, &RXMAX, &VSINK})
    a->resize(i, j, k);
  RRF.resize(i, j, k, 1.0f);
  IWBLK.resize(i, j, k);
  for (auto* set : {&VWFACE, &UWFACE, &TLO, &TLW})
    for (F3& a : *set) a.resize(i + 1, j + 1, k + 1);
  TX.resize(i + 1, j, k);
  TY.resize(i, j + 1, k);
  TZ.resize(i, j, k + 1);
  // Components are stacked along the third index as comp_layer gives it: with KK = 3, component 5
  // in layer 3 is (5 - 1) * 3 + 3 = 15, the last one.
  for (F3* a : {&CONC, &CONCN, &ADSOLD, &ADSRATE}) a->resize(i, j, kComponents * k);
  IPV.resize(k, kComponents);
}

void State::size_wells(int32_t nwell, int32_t layers) {
  if (layers < 0) layers = KK;
  if (nwell <= well_capacity && layers <= layer_capacity) return;
  // Neither extent shrinks: with room for 4 wells and 2 layers, a request for 2 and 5 gives 4 and
  // 5. The copy loops below rely on this, as they run over the old size.
  if (nwell < well_capacity) nwell = well_capacity;
  if (layers < layer_capacity) layers = layer_capacity;
  // Growing keeps every value stored so far: the cumulatives belong to their (well, layer) slot
  // for the whole run.
  {
    Array1<std::string> g;
    g.resize(nwell, std::string(5, ' '));
    for (int n = 1; n <= WELLID.size(); ++n) g(n) = WELLID(n);
    WELLID = std::move(g);
  }
  for (I1* a : {&IWELL, &JWELL, &KWELL, &NLAYW, &WKIND, &WCTRL}) {
    I1 g;
    g.resize(nwell);
    for (int n = 1; n <= a->size(); ++n) g(n) = (*a)(n);
    *a = std::move(g);
  }
  for (F1* a : {&QOSP, &QWSP, &QGSP, &QTSP}) {
    F1 g;
    g.resize(nwell);
    for (int n = 1; n <= a->size(); ++n) g(n) = (*a)(n);
    *a = std::move(g);
  }
  // A new well count shifts the storage offsets (well 1, layer 2 moves from 2 to 5 when 2 wells
  // become 5), so grow copies by index pair.
  for (F2* a : {&PID, &BHFP, &BHFPC, &BHFPR, &WMOBO, &WMOBW, &WMOBG, &TMOB, &GHEAD, &CUMOC, &CUMWC, &CUMGC})
    a->grow(nwell, layers);
  CINJ.grow(nwell, kComponents);
  well_capacity = nwell;
  layer_capacity = layers;
}

}  // namespace permsim
