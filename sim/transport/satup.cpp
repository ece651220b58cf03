// Explicit saturation update of every attempt, and the free-gas and bubble-point work of an accepted step.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/transport/transport.h"
#include "sim/parallel/parallel.h"
#include "sim/tables/tables.h"

namespace permsim {

namespace {

// Neighbour offsets in direction order W, E, S, N, T, B.
constexpr std::array<std::array<int, 3>, 6> kOff = {{{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}};

bool has_neighbour(const State& S, int I, int J, int K, int d) {
  switch (d) {
    case dir::W: return I > 1;
    case dir::E: return I < S.II;
    case dir::S: return J > 1;
    case dir::N: return J < S.JJ;
    case dir::T: return K > 1;
    default: return K < S.KK;
  }
}

using Faces = std::array<float, 6>;  // one value per face, by dir::

// Fluid properties of a block at its new pressure p; rock compressibility at the start-of-step
// pressure pold.
struct BlockFluids {
  float rso, rsw;  // solution gas-oil and gas-water ratios, MSCF/STB
  float cr;        // rock compressibility, 1/psi
  float bo, bw, bg;
};

BlockFluids block_fluids(const State& S, float pold, const PressureRows& rows) {
  BlockFluids f;
  const FluidProperties t = fluid_properties(S, rows);
  f.rso = t.RSO, f.rsw = t.RSW;
  f.cr = INTERP(S.PGAS, S.CR, S.NGAS, pold);
  f.bo = t.BO, f.bw = t.BW, f.bg = t.BG;
  return f;
}

// The same saturation: equal bits (a lookup at either gives the same row).
bool same_value(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// A block by its offset x in the block arrays and tl in the face arrays, with its neighbours: the
// offset of the neighbour across each face from x, and whether there is one.
struct Around {
  std::size_t x, tl;
  std::array<bool, 6> has;
  std::array<std::ptrdiff_t, 6> off;
};

Around around(const State& S, int I, int J, int K) {
  const std::ptrdiff_t row = S.II, layer = std::ptrdiff_t(S.II) * S.JJ;
  return {S.P.offset(I, J, K),
          S.TLO[0].offset(I, J, K),
          {I > 1, I < S.II, J > 1, J < S.JJ, K > 1, K < S.KK},
          {-1, 1, -row, row, -layer, layer}};
}

// Calls fn(a) for each block of the rows [r0, r1) (row r = (J - 1) + JJ * (K - 1)), in order.
template <class Fn>
void each_block(const State& S, int r0, int r1, Fn&& fn) {
  const int II = S.II, JJ = S.JJ;
  for (int r = r0; r < r1; ++r) {
    Around a = around(S, 1, r % JJ + 1, r / JJ + 1);
    for (int I = 1; I <= II; ++I, ++a.x, ++a.tl) {
      a.has[dir::W] = I > 1;
      a.has[dir::E] = I < II;
      fn(a);
    }
  }
}

// Pressure differences to the neighbours, 0 where there is none.
Faces pressure_differences(const State& S, const Around& a, float p) {
  const float* const P = S.P.data();
  Faces dP{};
  for (int d = 0; d < 6; ++d)
    if (a.has[d]) dP[d] = float(LD(P[std::ptrdiff_t(a.x) + a.off[d]]) - p);
  return dP;
}

// Flow sum of one phase: its face coefficients times the pressure differences, over the six faces.
float flow_sum(const std::array<F3, 6>& TL, std::size_t tl, const Faces& dP) {
  return float(LD(TL[dir::W].data()[tl]) * dP[dir::W] + LD(TL[dir::E].data()[tl]) * dP[dir::E] +
               LD(TL[dir::S].data()[tl]) * dP[dir::S] + LD(TL[dir::N].data()[tl]) * dP[dir::N] +
               LD(TL[dir::T].data()[tl]) * dP[dir::T] + LD(TL[dir::B].data()[tl]) * dP[dir::B]);
}

// Saturation of a phase immobile at the start of the step, whose volume balance gave s: the
// balance where it gains, its start-of-step amount (pore volume vp, saturation sold, formation
// volume factor bold) at the new pressure (bnew, vpn) where it would lose.
float held_saturation(float vp, float sold, float bold, float bnew, float vpn, float s) {
  const float sx = float(((LD(vp) * sold) / bold * bnew) / vpn);
  return s < sx ? sx : s;
}

// New saturations of the block from the oil and water volume balances (pore volume vp before,
// vpn after the update; flow sums fo, fw). sw0 is the row of the block's water saturation before
// the update in the saturation table; the row of the water saturation after it is returned.
TableRow update_saturations(State& S, std::size_t x, float vp, float vpn, const BlockFluids& f, float fo, float fw,
                            const TableRow& sw0) {
  float* const SO = S.SO.data();
  float* const SW = S.SW.data();
  float* const SG = S.SG.data();
  const float soold = S.SOOLD.data()[x], swold = S.SWOLD.data()[x];
  // A block without pore volume (porosity 0: an inactive layer, a shale barrier) holds no fluid
  // to balance; it keeps its saturations and adds nothing to the in-place sums.
  if (vpn == 0) {
    SO[x] = soold;
    SW[x] = swold;
    SG[x] = S.SGOLD.data()[x];
    return same_value(swold, sw0.V) ? sw0 : locate(S.SAT, S.NSAT, swold);
  }
  const float boblk = S.BOBLK.data()[x], bwblk = S.BWBLK.data()[x];
  const float qo = S.QOBLK.data()[x], qw = S.QWBLK.data()[x];
  const float gfo = S.GFO.data()[x], gfw = S.GFW.data()[x];

  // Water from its volume balance. Water immobile at the start of the step keeps what flowed in,
  // and cannot lose any of what it held: at least its start-of-step amount at the new pressure.
  const float sw = float(((LD(vp) * swold) / bwblk + ((LD(fw) + gfw) - qw) * S.DELT) * f.bw / vpn);
  SW[x] = sw;
  const TableRow sw1 = locate(S.SAT, S.NSAT, sw);
  const TableRow swr0 = same_value(swold, sw0.V) ? sw0 : locate(S.SAT, S.NSAT, swold);
  if (value_at(S.SAT, S.KRW, swr0) <= 0) SW[x] = held_saturation(vp, swold, bwblk, f.bw, vpn, sw);
  // Oil likewise.
  const float so = float(((LD(vp) * soold) / boblk + ((LD(fo) + gfo) - qo) * S.DELT) * f.bo / vpn);
  SO[x] = so;
  const TableRow so0 = locate(S.SAT, S.NSAT, soold);
  if (value_at(S.SAT, S.KRO, so0) <= 0) SO[x] = held_saturation(vp, soold, boblk, f.bo, vpn, so);
  SG[x] = float((1 - LD(SO[x])) - SW[x]);

  // No dissolved gas in the system, or negative gas: no free gas, and the mobile liquid
  // takes the rest.
  if ((f.rso <= 0 && f.rsw <= 0) || SG[x] <= 0) {
    SG[x] = 0;
    const float sox = SO[x];
    const TableRow sor = same_value(sox, soold) ? so0 : locate(S.SAT, S.NSAT, sox);
    if (value_at(S.SAT, S.KRO, sor) <= 0)
      SW[x] = float(1 - LD(SO[x]));
    else
      SO[x] = float(1 - LD(SW[x]));
  }
  const float swn = SW[x];
  if (same_value(swn, sw)) return sw1;
  if (same_value(swn, sw0.V)) return sw0;
  return locate(S.SAT, S.NSAT, swn);
}

// What a block's neighbours read of it for their water heads: its water density at its new
// pressure, and its capillary pressure at its water saturation before and after its update.
struct WaterSide {
  float rhow;    // lb/ft3
  float pc_old;  // before the update
  float pc_new;  // after
};

// Water gravity-capillary heads toward the neighbours, psi (the block's new water saturation;
// neighbours before it in the sweep order, W, S and T, with theirs already updated, those after
// it with the values from before this attempt).
Faces water_heads(const State& S, const Around& a, const std::vector<WaterSide>& ws) {
  const float* const EL = S.ELEV.data();
  const WaterSide& b = ws[a.x];
  const float rhob = b.rhow;
  const float cb = b.pc_new;
  Faces h{};
  for (int d = 0; d < 6; ++d) {
    if (!a.has[d]) continue;
    const std::size_t xn = std::size_t(std::ptrdiff_t(a.x) + a.off[d]);
    const WaterSide& n = ws[xn];
    const bool updated = d == dir::W || d == dir::S || d == dir::T;
    const float rhon = n.rhow;
    const float cn = updated ? n.pc_new : n.pc_old;
    h[d] = float(((LD(EL[xn]) - EL[a.x]) * ((LD(rhon) + rhob) * kHalfPsiPerFt) - cb) + cn);
  }
  return h;
}

// Water velocity into the block through face d: the face flow divided by the cross-section of
// the neighbouring block across that face, its two sides taken in the order given.
LD inflow_velocity(const State& S, const Around& a, int d, const Faces& dP, const Faces& h, const F3& side1,
                   const F3& side2) {
  const std::size_t xn = std::size_t(std::ptrdiff_t(a.x) + a.off[d]);
  return (LD(dP[d]) - h[d]) * S.TLW[d].data()[a.tl] / side1.data()[xn] / side2.data()[xn];
}

// Water velocity of a block along one line from the inflow velocities of its lower face (vlo)
// and upper face (vhi): their mean toward increasing index; a block at an end of the line
// doubles the half of the one face it has.
float block_velocity(bool has_lo, LD vlo, bool has_hi, LD vhi) {
  float v = 0;
  if (has_lo) v = float(LD(v) + vlo * 0.5L);
  if (has_hi) v = float(LD(v) + vhi * -0.5L);
  if (!has_lo || !has_hi) v = float(LD(v) * 2);
  return v;
}

// Block and face water velocities of the attempt, positive toward increasing index.
void water_velocities(State& S, const Around& a, const Faces& dP, const Faces& h) {
  const bool w = a.has[dir::W], e = a.has[dir::E], s = a.has[dir::S], n = a.has[dir::N], t = a.has[dir::T],
             b = a.has[dir::B];
  auto v = [&](bool has, int d, const F3& side1, const F3& side2) {
    return has ? inflow_velocity(S, a, d, dP, h, side1, side2) : 0.0L;
  };
  const LD vw = v(w, dir::W, S.DY, S.DZ), ve = v(e, dir::E, S.DY, S.DZ);
  const LD vs = v(s, dir::S, S.DX, S.DZ), vn = v(n, dir::N, S.DX, S.DZ);
  // The block velocity and the face velocities divide by the layer faces' sides in opposite
  // orders.
  const LD vt = v(t, dir::T, S.DY, S.DX), vb = v(b, dir::B, S.DY, S.DX);
  const LD vt_face = v(t, dir::T, S.DX, S.DY), vb_face = v(b, dir::B, S.DX, S.DY);
  S.VWX.data()[a.x] = block_velocity(w, vw, e, ve);
  S.VWY.data()[a.x] = block_velocity(s, vs, n, vn);
  S.VWZ.data()[a.x] = block_velocity(t, vt, b, vb);

  auto& VF = S.VWFACE;
  VF[dir::W].data()[a.tl] = w ? float(vw) : 0.0f;
  VF[dir::E].data()[a.tl] = e ? float(-ve) : 0.0f;
  VF[dir::S].data()[a.tl] = s ? float(vs) : 0.0f;
  VF[dir::N].data()[a.tl] = n ? float(-vn) : 0.0f;
  VF[dir::T].data()[a.tl] = t ? float(vt_face) : 0.0f;
  VF[dir::B].data()[a.tl] = b ? float(-vb_face) : 0.0f;
}

// Debug lines of one block: saturations, flow terms and its stock-tank volumes before and after.
void write_block_debug(State& S, int I, int J, int K, float p, float vp, float vpn, const BlockFluids& f, float fo,
                       float fw) {
  static const textio::Layout kDebugGap(R"L(/, /)L");
  static const textio::Layout kLine(R"L(1X, 3I3, 8E15.6)L");
  const float soold = S.SOOLD(I, J, K), swold = S.SWOLD(I, J, K), sgold = S.SGOLD(I, J, K);
  const float boblk = S.BOBLK(I, J, K), bwblk = S.BWBLK(I, J, K), bgblk = S.BGBLK(I, J, K);
  const float SOn = S.SO(I, J, K), SWn = S.SW(I, J, K), SGn = S.SG(I, J, K);
  auto& o = S.out();
  o.write(kDebugGap);
  o.write(kLine, {I, J, K, p, SOn, soold, SWn, swold, SGn, sgold, vpn});
  o.write(kLine, {I, J, K, S.GFO(I, J, K), S.QOBLK(I, J, K), S.GFW(I, J, K), S.QWBLK(I, J, K)});
  o.write(kLine, {I, J, K, fo, fw, S.DELT});
  // Stock-tank volume now, at the start of the step, and their difference (one expression).
  const LD ao = LD(vpn) * SOn / f.bo, ao0 = LD(vp) * soold / boblk;
  o.write(kLine, {I, J, K, float(ao), float(ao0), float(ao - ao0)});
  const LD aw = LD(vpn) * SWn / f.bw, aw0 = LD(vp) * swold / bwblk;
  o.write(kLine, {I, J, K, float(aw), float(aw0), float(aw - aw0)});
  const LD ag = LD(vpn) * SGn / f.bg, ag0 = LD(vp) * sgold / bgblk;
  o.write(kLine, {I, J, K, float(ag), float(ag0), float(ag - ag0), S.GFG(I, J, K), S.QGBLK(I, J, K)});
}

}  // namespace

// A block's results of the update that the sums and the reports take in block order.
struct BlockUpdate {
  BlockFluids f;
  float vp, vpn;  // pore volume before and after the update
  float fo, fw;   // oil and water flow sums
  Compress c;
  InPlaceTerms in_place;  // the block's terms of the in-place sums
};

// The update's work memory, kept in the transport's part of the store from call to call.
struct SatupWork {
  std::vector<BlockUpdate> u;
  std::vector<WaterSide> ws;
};

// The block's new pore volume and formation volume factors.
void store_block(State& S, std::size_t x, const BlockUpdate& u) {
  S.VP.data()[x] = u.vpn;
  S.BOBLK.data()[x] = u.f.bo;
  S.BWBLK.data()[x] = u.f.bw;
  S.BGBLK.data()[x] = u.f.bg;
}

namespace {

// One block's fluids, flow sums, new saturations and compressibility, from its own values and its
// neighbours' pressures; the water side keeps what the velocities of its neighbours need.
void update_block(State& S, const Around& a, BlockUpdate& u, WaterSide& w) {
  const std::size_t x = a.x;
  const float p = S.P.data()[x];
  const float pold = S.POLD.data()[x];
  const float pb = S.PBUB.data()[x];
  const PressureRows rows = pressure_rows(S, pb, p);
  u.f = block_fluids(S, pold, rows);
  const BlockFluids& f = u.f;
  u.vp = S.VP.data()[x];  // pore volume before this block's update
  u.vpn = float(((LD(p) - pold) * f.cr + 1) * u.vp);

  const Faces dP = pressure_differences(S, a, p);
  u.fo = flow_sum(S.TLO, a.tl, dP);
  u.fw = flow_sum(S.TLW, a.tl, dP);
  const TableRow sw0 = locate(S.SAT, S.NSAT, S.SW.data()[x]);
  w.pc_old = value_at(S.SAT, S.PCOW, sw0);
  const TableRow sw1 = update_saturations(S, x, u.vp, u.vpn, f, u.fo, u.fw, sw0);
  w.pc_new = value_at(S.SAT, S.PCOW, sw1);
  w.rhow = float((LD(f.rsw) * S.RHOSCG + S.RHOSCW) / f.bw);

  // Total compressibility at the new pressure for the next pressure equation.
  u.c = compressibilities(S, p, pb, f.bo, f.bw, f.bg, rows);
  const float SOn = S.SO.data()[x], SWn = S.SW.data()[x], SGn = S.SG.data()[x];
  S.CT.data()[x] = float(((LD(u.c.cr) + LD(u.c.co) * SOn) + LD(u.c.cw) * SWn) + LD(u.c.cg) * SGn);
  u.in_place = in_place_terms(u.vpn, SOn, SWn, SGn, f.bo, f.bw, f.bg, f.rso, f.rsw);
}

// The pore volume and in-place sums of the blocks in block order, with the block reports (the debug
// lines and the compressibility lines of a block-print step) beside them.
void sums_with_block_reports(State& S, const std::vector<BlockUpdate>& U) {
  static const textio::Layout kLine(R"L(1X, 3I3, 8E15.6)L");
  const int JJ = S.JJ, II = S.II;
  for (int K = 1; K <= S.KK; ++K) {
    for (int J = 1; J <= JJ; ++J) {
      for (int I = 1; I <= II; ++I) {
        const BlockUpdate& u = U[S.P.offset(I, J, K)];
        const BlockFluids& f = u.f;
        S.VPSUM = float(LD(S.VPSUM) + u.vpn);
        if (S.IDEBUG != 0) {
          write_block_debug(S, I, J, K, S.P(I, J, K), u.vp, u.vpn, f, u.fo, u.fw);
          store_block(S, S.P.offset(I, J, K), u);
        }
        add_in_place(S, u.in_place);
        if (S.N == S.NEXTARR) S.out().write(kLine, {I, J, K, u.c.cr, u.c.co, f.rso, u.c.cw, f.rsw, u.c.cg});
      }
    }
  }
}

}  // namespace

void SATUPD(State& S) {
  const int II = S.II, NR = S.JJ * S.KK;
  const std::size_t NB = std::size_t(II) * std::size_t(NR);
  [[maybe_unused]] const int threads = block_threads(S, long(NB));  // read by the OpenMP loops
  // Work arrays kept from call to call in the transport's part of the store.
  TransportOwn& T = S.transport;
  if (!T.satup) T.satup = std::make_shared<SatupWork>();
  std::vector<BlockUpdate>& U = T.satup->u;
  std::vector<WaterSide>& WS = T.satup->ws;
  U.resize(NB);
  WS.resize(NB);

  // Each block's update (update_block), from its own values and its neighbours' pressures.
  auto update = [&](int r0, int r1) {
    each_block(S, r0, r1, [&](const Around& a) { update_block(S, a, U[a.x], WS[a.x]); });
  };

  // Water heads and velocities, with the neighbours' saturations as the blocks in order see them.
  auto velocities = [&](int r0, int r1) {
    each_block(S, r0, r1, [&](const Around& a) {
      const Faces dP = pressure_differences(S, a, S.P.data()[a.x]);
      water_velocities(S, a, dP, water_heads(S, a, WS));
      // The debug lines show the values from before the update: they are stored after them.
      if (S.IDEBUG == 0) store_block(S, a.x, U[a.x]);
    });
  };

  // The pore volume and in-place sums of the blocks in order.
  auto sums = [&](int r0, int r1) {
    for (std::size_t x = std::size_t(r0) * II, end = std::size_t(r1) * II; x < end; ++x) {
      S.VPSUM = float(LD(S.VPSUM) + U[x].vpn);
      add_in_place(S, U[x].in_place);
    }
  };

  // With block reports the sums are made with them, in order on this thread; otherwise each
  // thread adds its own rows' terms to the sums in turn.
  const bool reports = S.IDEBUG != 0 || S.N == S.NEXTARR;
  clear_in_place_sums(S);
  if (threads > 1) {
    std::atomic<int> turn{0};
    row_parts(threads, NR, [&](int r0, int r1, int part) {
      update(r0, r1);
#pragma omp barrier
      velocities(r0, r1);
      if (!reports) {
        wait_turn(turn, part);
        sums(r0, r1);
        end_turn(turn, part);
      }
    });
  } else {
    update(0, NR);
    velocities(0, NR);
    if (!reports) sums(0, NR);
  }
  if (!reports) return;

  sums_with_block_reports(S, U);
}

void GASCLEAN(State& S) {
  // A block at or above its bubble point that took no injected gas in the step, with no gas
  // around it at the start of the step, holds no free gas: what the saturation update left as gas
  // is its volume error, given back to the liquid as the gas correction of the update does.
  // Each block reads only its own values and its neighbours' start-of-step gas: any order.
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  row_parts(block_threads(S, long(II) * NR), NR, [&S, II, JJ](int r0, int r1, int) {
    for (int r = r0; r < r1; ++r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        if (!(S.QGBLK(I, J, K) >= 0 && S.P(I, J, K) >= S.PBUB(I, J, K))) continue;
        if (S.SG(I, J, K) == 0) continue;
        bool gas_near = false;
        for (int d = 0; d < 6 && !gas_near; ++d)
          if (has_neighbour(S, I, J, K, d))
            gas_near = S.SGOLD(I + kOff[d][0], J + kOff[d][1], K + kOff[d][2]) > 0.0001f;
        if (gas_near) continue;
        S.SG(I, J, K) = 0;
        if (INTERP(S.SAT, S.KRO, S.NSAT, S.SO(I, J, K)) <= 0)
          S.SW(I, J, K) = float(1 - LD(S.SO(I, J, K)));
        else
          S.SO(I, J, K) = float(1 - LD(S.SW(I, J, K)));
      }
    }
  });
}

namespace {

// Volume by which the fluids of block (I,J,K) shrink when its bubble point moves from pb1 to pb2
// at its pressure: the gas the oil dissolves (or gives off) leaves the free gas, whose volume the
// next saturation update does not see go; the oil swells (or shrinks) the while.
float shrinkage(const State& S, int I, int J, int K, float pb1, float pb2) {
  const float p = S.P(I, J, K);
  const float r1 = INTPVT(pb1, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
  const float b1 = INTPVT(pb1, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
  const float r2 = INTPVT(pb2, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
  const float b2 = INTPVT(pb2, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
  return float(((LD(S.VP(I, J, K)) * S.SO(I, J, K)) / S.BOBLK(I, J, K)) *
               ((LD(r2) - r1) * S.BGBLK(I, J, K) - (LD(b2) - b1)));
}

}  // namespace

void PBUPDATE(State& S) {
  // Each block on its own values: any order. VSINK: the shrinkage of each block's fluids that the
  // next pressure equation takes as a sink.
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  row_parts(block_threads(S, long(II) * NR), NR, [&S, II, JJ](int r0, int r1, int) {
    for (int r = r0; r < r1; ++r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        S.VSINK(I, J, K) = 0;
        const float sg = S.SG(I, J, K);
        if (!(sg > 0.0001f)) continue;
        float px = S.P(I, J, K);
        if (px > S.PBUB(I, J, K)) px = S.PBUB(I, J, K);
        const float bo = INTERP(S.POIL, S.BO, S.NOIL, px);
        const float rso = INTERP(S.POIL, S.RSO, S.NOIL, px);
        const float bg = INTERP(S.PGAS, S.BG, S.NGAS, px);
        const float so = S.SO(I, J, K);
        if (so == 0) continue;
        // The solution ratio the oil would have with the block's free gas dissolved in it.
        const float rsx = float((LD(sg) * bo) / (LD(so) * bg) + rso);
        const float pb1 = S.PBUB(I, J, K);
        S.PBUB(I, J, K) = INTERP(S.RSO, S.POIL, S.NOIL, rsx);
        S.VSINK(I, J, K) = shrinkage(S, I, J, K, pb1, S.PBUB(I, J, K));
      }
    }
  });
}

void PUBLISH(State& S) {
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  row_parts(block_threads(S, long(II) * NR), NR, [&S, II, JJ](int r0, int r1, int) {
    for (int r = r0; r < r1; ++r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I)
        for (int d = 0; d < 6; ++d)
          S.UWFACE[d](I, J, K) = has_neighbour(S, I, J, K, d) ? S.VWFACE[d](I, J, K) : 0.0f;
    }
  });
}

}  // namespace permsim
