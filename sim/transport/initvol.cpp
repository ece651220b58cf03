// Initial fluids in place: pore volumes, formation volume factors, compressibilities, layer and total volumes.
#include <vector>

#include "sim/transport/transport.h"
#include "sim/tables/tables.h"

namespace permsim {

// Computes the fluids in place that the material balance starts from, and supplies the
// compressibility and in-place helpers that the saturation update shares. INITVOL walks the blocks
// in order, looks up fluid properties at each block's pressure, and feeds both the running sums in
// the state and separate layer figures for the report. The running sums must be cleared before a
// pass and converted by volumes_from_sums after it. They are rounded to float after each block, so
// block order can affect the last digits.
Compress compressibilities(const State& S, float p, float pb, float bo, float bw, float bg, const PressureRows& r) {
  float dbo, drso;
  if (p > pb) {
    // Above the bubble point the oil follows the undersaturated slopes.
    dbo = S.BOSLP;
    drso = S.RSOSLP;
  } else {
    // The slopes at p itself (the oil rows are the bubble point's only above it, or for a pressure
    // that compares with nothing).
    const TableRow oil = r.oil.under ? locate(S.POIL, S.NOIL, p) : r.oil.row;
    dbo = value_at(S.POIL, S.DBODP, oil);
    drso = value_at(S.POIL, S.DRSODP, oil);
  }
  const float dbw = value_at(S.PWAT, S.DBWDP, r.water);
  const float drsw = value_at(S.PWAT, S.DRSWDP, r.water);
  const float dbg = value_at(S.PGAS, S.DBGDP, r.gas);
  Compress c{};
  // Gas dissolving as pressure rises removes free-gas volume, so it offsets the oil's swelling.
  // With dbo 5e-5, bg 0.005, drso 0.1 and bo 1.2, the result is -(5e-5 - 5e-4) / 1.2 = 3.75e-4.
  c.co = float(-((LD(dbo) - LD(bg) * drso) / bo));
  c.cw = float(-((LD(dbw) - LD(bg) * drsw) / bw));
  c.cg = float(-(LD(dbg) / bg));
  // Rock compressibility is tabulated against the gas pressures, so the gas row serves here too.
  c.cr = value_at(S.PGAS, S.CR, r.gas);
  return c;
}

Compress compressibilities(const State& S, float p, float pb, float bo, float bw, float bg) {
  return compressibilities(S, p, pb, bo, bw, bg, pressure_rows(S, pb, p));
}

// VPSUM is reset here as well, but add_in_place does not refill it; the caller adds each pore
// volume itself.
void clear_in_place_sums(State& S) {
  S.VPSUM = 0;
  S.HCO = 0;
  S.HCW = 0;
  S.HCFG = 0;
  S.HCSG = 0;
}

// Kept apart from the summing so that SATUPD can compute terms on several threads and still add
// them in block order. The formation volume factors are divisors and must not be zero.
InPlaceTerms in_place_terms(float vp, float so, float sw, float sg, float bo, float bw, float bg, float rso,
                            float rsw) {
  InPlaceTerms t;
  t.oil = LD(vp) * (LD(so) / bo);
  t.water = LD(vp) * (LD(sw) / bw);
  t.free_gas = (LD(vp) * sg) / bg;
  t.solution_gas = (LD(rsw) * (LD(sw) / bw) + LD(rso) * (LD(so) / bo)) * vp;
  return t;
}

void add_in_place(State& S, const InPlaceTerms& t) {
  S.HCO = float(t.oil + S.HCO);
  S.HCW = float(t.water + S.HCW);
  S.HCFG = float(t.free_gas + S.HCFG);
  S.HCSG = float(t.solution_gas + S.HCSG);
}

void add_in_place(State& S, float vp, float so, float sw, float sg, float bo, float bw, float bg, float rso,
                  float rsw) {
  add_in_place(S, in_place_terms(vp, so, sw, sg, bo, bw, bg, rso, rsw));
}

void volumes_from_sums(State& S) {
  S.OIP = float(LD(S.HCO) * kCuFtToBbl);
  S.WIP = float(LD(S.HCW) * kCuFtToBbl);
  S.FGIP = float(LD(S.HCFG) * kScfToMscf);
  S.SGIP = float(LD(S.HCSG) * kScfToMscf);
}

// Must run once per porosity input: PHI and VP share storage, so a second call would multiply pore
// volumes by the block dimensions again.
void INITVOL(State& S) {
  static const textio::Layout kBlock(R"L(1X, 3I3, 8E15.6)L");
  static const textio::Layout kLayer(
      R"L(/, 1X, "LAYER", I3, " INITIAL FLUID VOLUMES:", /, 10X, "OIL IN PLACE (MILLION STB)", T60, F10.4, /, 10X, "WATER IN PLACE (MILLION STB)", T60, F10.4, /, 10X, "SOLUTION GAS IN PLACE (BILLION SCF)", T60, F10.4, /, 10X, "FREE GAS IN PLACE (BILLION SCF)", T60, F10.4, /)L");
  static const textio::Layout kTotal(
      R"L(/, 1X, "TOTAL INITIAL FLUID VOLUMES IN RESERVOIR:", /, 10X, "OIL IN PLACE (MILLION STB)", T60, F10.4, /, 10X, "WATER IN PLACE (MILLION STB)", T60, F10.4, /, 10X, "SOLUTION GAS IN PLACE (BILLION SCF)", T60, F10.4, /, 10X, "FREE GAS IN PLACE (BILLION SCF)", T60, F10.4, /)L");

  clear_in_place_sums(S);
  std::vector<float> oipk(S.KK + 1), wipk(S.KK + 1), sgipk(S.KK + 1), fgipk(S.KK + 1);
  for (int K = 1; K <= S.KK; ++K) {
    oipk[K] = wipk[K] = sgipk[K] = fgipk[K] = 0;
    for (int J = 1; J <= S.JJ; ++J) {
      for (int I = 1; I <= S.II; ++I) {
        const float p = S.P(I, J, K);
        const float pb = S.PBUB(I, J, K);
        // Porosity becomes pore volume, ft3, in the same storage.
        S.VP(I, J, K) = float(((LD(S.PHI(I, J, K)) * S.DX(I, J, K)) * S.DY(I, J, K)) * S.DZ(I, J, K));
        const float vp = S.VP(I, J, K);
        S.VPSUM = float(LD(S.VPSUM) + vp);
        // Above the bubble point the lookup continues from pb along the given slope: BO 1.2 at pb
        // 1500 with slope -1e-5 gives 1.195 at 2000 psi.
        const float rso = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
        const float rsw = INTERP(S.PWAT, S.RSW, S.NWAT, p);
        S.BOBLK(I, J, K) = INTPVT(pb, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
        S.BWBLK(I, J, K) = INTERP(S.PWAT, S.BW, S.NWAT, p);
        S.BGBLK(I, J, K) = INTERP(S.PGAS, S.BG, S.NGAS, p);
        const float bo = S.BOBLK(I, J, K), bw = S.BWBLK(I, J, K), bg = S.BGBLK(I, J, K);
        const float so = S.SO(I, J, K), sw = S.SW(I, J, K), sg = S.SG(I, J, K);
        // These sums use the current saturations, so OIP can differ from the printed OIPT when SO
        // and SOOLD differ.
        add_in_place(S, vp, so, sw, sg, bo, bw, bg, rso, rsw);

        const Compress c = compressibilities(S, p, pb, bo, bw, bg);
        S.CT(I, J, K) = float(((LD(c.cr) + LD(c.co) * so) + LD(c.cw) * sw) + LD(c.cg) * sg);

        // Layer volumes come from the start-of-step saturations.
        const float soold = S.SOOLD(I, J, K), swold = S.SWOLD(I, J, K), sgold = S.SGOLD(I, J, K);
        // In millions of STB: 20000 ft3 at saturation 0.8 and bo 1.2 adds about 0.0023746.
        oipk[K] = float((((LD(kCuFtToBbl) * 0.000001f) * soold) * vp) / bo + oipk[K]);
        wipk[K] = float((((LD(kCuFtToBbl) * 0.000001f) * swold) * vp) / bw + wipk[K]);
        sgipk[K] = float(((LD(rsw) * swold * vp) / bw + (LD(rso) * soold * vp) / bo) * 0.000000001f + sgipk[K]);
        fgipk[K] = float(((LD(sgold) * 0.000000001f) * vp) / bg + fgipk[K]);

        if (S.INTARR != 0)
          S.out().write(kBlock, {I, J, K, vp, S.CT(I, J, K), bo, so, bw, sw, bg, sg});
      }
    }
    S.out().write(kLayer, {K, oipk[K], wipk[K], sgipk[K], fgipk[K]});
  }
  S.OIPT = 0;
  S.WIPT = 0;
  S.SGIPT = 0;
  S.FGIPT = 0;
  for (int K = 1; K <= S.KK; ++K) {
    S.OIPT = float(LD(S.OIPT) + oipk[K]);
    S.WIPT = float(LD(S.WIPT) + wipk[K]);
    S.SGIPT = float(LD(S.SGIPT) + sgipk[K]);
    S.FGIPT = float(LD(S.FGIPT) + fgipk[K]);
  }
  S.out().write(kTotal, {S.OIPT, S.WIPT, S.SGIPT, S.FGIPT});

  volumes_from_sums(S);
  // MATBAL subtracts the step's production from these figures to get the amount expected in place.
  S.OIPOLD = S.OIP;
  S.WIPOLD = S.WIP;
  S.TGIP = float(LD(S.FGIP) + S.SGIP);
  S.TGIPOLD = S.TGIP;
  S.transport.OIPINIT = S.OIP;
  S.transport.WIPINIT = S.WIP;
  S.transport.TGIPINIT = S.TGIP;
  // No gas at all: the gas balance error starts at 0.
  if (S.TGIPOLD <= 0.0000001f && S.TGIP <= 0.0000001f) S.MBG = 0;
}

}  // namespace permsim
