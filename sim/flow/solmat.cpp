// Pressure equation: the seven-point implicit-pressure equation of every block, the face
// coefficients and the gravity-capillary flux sums left for the saturation update.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "sim/flow/flow.h"
#include "sim/parallel/parallel.h"
#include "sim/tables/tables.h"

namespace permsim {
namespace {

// Fluid properties of one block at its own pressure and bubble point.
struct BlockProps {
  float RSO, MUO, RSW, MUW, MUG, PCOW, PCGO;
  float RHOO, RHOW, RHOG;  // densities at reservoir conditions, lb/ft3
  float BO, BW, BG;        // block formation volume factors as last set by the saturation update
};

// The block at offset x of the block arrays; sw and sg: the rows of its water and gas saturations
// in the saturation table.
BlockProps props(const State& S, std::size_t x, const TableRow& sw, const TableRow& sg) {
  BlockProps b;
  const float p = S.P.data()[x];
  const float pb = S.PBUB.data()[x];
  const PvtRow oil = locate_pvt(pb, S.POIL, S.NOIL, p);
  const TableRow water = locate(S.PWAT, S.NWAT, p);
  b.RSO = pvt_value(S.RSOSLP, S.POIL, S.RSO, oil);
  b.MUO = pvt_value(S.MUOSLP, S.POIL, S.MUO, oil);
  b.RSW = value_at(S.PWAT, S.RSW, water);
  b.MUW = value_at(S.PWAT, S.MUW, water);
  if (S.IGEL == 1) b.MUW = float(LD(b.MUW) + S.DMUW.data()[x]);
  b.MUG = INTERP(S.PGAS, S.MUG, S.NGAS, p);
  b.PCOW = value_at(S.SAT, S.PCOW, sw);
  b.PCGO = value_at(S.SAT, S.PCGO, sg);
  b.BO = S.BOBLK.data()[x];
  b.BW = S.BWBLK.data()[x];
  b.BG = S.BGBLK.data()[x];
  b.RHOO = float((LD(b.RSO) * S.RHOSCG + S.RHOSCO) / b.BO);
  b.RHOW = float((LD(b.RSW) * S.RHOSCG + S.RHOSCW) / b.BW);
  b.RHOG = float(LD(S.RHOSCG) / b.BG);
  return b;
}

// What one neighbour slot contributes to the block's equation.
struct Slot {
  float TO = 0, TW = 0, TG = 0;  // face coefficients
  float HO = 0, HW = 0, HG = 0;  // gravity (and capillary) heads, psi
  float RSOM = 0, RSWM = 0;      // face-mean solution ratios
  float A = 0;                   // off-diagonal coefficient
};

void write_dump(State& S, int I, int J, int K, const std::array<Slot, 6>& sl, const BlockProps& b) {
  static const textio::Layout kDumpGap(R"(/, /)");
  static const textio::Layout kDumpLine(R"(1X, 3I3, 8E15.6)");
  const FlowOwn& F = S.flow;  // the mobility factors as the assembly left them
  auto line = [&](std::vector<textio::Value> v) { S.out().write(kDumpLine, v); };
  S.out().write(kDumpGap);
  line({I, J, K, F.LAMO[0], F.LAMO[1], F.LAMO[2], F.LAMO[3], F.LAMO[4], F.LAMO[5]});
  line({I, J, K, F.LAMW[0], F.LAMW[1], F.LAMW[2], F.LAMW[3], F.LAMW[4], F.LAMW[5]});
  line({I, J, K, F.LAMG[0], F.LAMG[1], F.LAMG[2], F.LAMG[3], F.LAMG[4], F.LAMG[5]});
  line({I, J, K, sl[0].TO, sl[1].TO, sl[2].TO, sl[3].TO, sl[4].TO, sl[5].TO, b.BO, b.RSO});
  line({I, J, K, sl[0].TW, sl[1].TW, sl[2].TW, sl[3].TW, sl[4].TW, sl[5].TW, b.BW, b.RSW});
  line({I, J, K, sl[0].TG, sl[1].TG, sl[2].TG, sl[3].TG, sl[4].TG, sl[5].TG, b.BG});
  line({I, J, K, S.GFO(I, J, K), S.QOBLK(I, J, K), S.GFW(I, J, K), S.QWBLK(I, J, K), S.GFG(I, J, K),
        S.QGBLK(I, J, K), S.BQ(I, J, K)});
}

// A neighbour of the block across one face and the transmissibility of that face.
struct Neighbour {
  bool exists;
  int i, j, k;
  float T;
};

// Neighbours in the order W, E, S, N, T, B.
std::array<Neighbour, 6> neighbours(const State& S, int I, int J, int K) {
  return {{
      {I > 1, I - 1, J, K, S.TX(I, J, K)},
      {I < S.II, I + 1, J, K, S.TX(I + 1, J, K)},
      {J > 1, I, J - 1, K, S.TY(I, J, K)},
      {J < S.JJ, I, J + 1, K, S.TY(I, J + 1, K)},
      {K > 1, I, J, K - 1, S.TZ(I, J, K)},
      {K < S.KK, I, J, K + 1, S.TZ(I, J, K + 1)},
  }};
}

// A block's fluid properties and its oil, water and gas relative permeabilities at its own
// saturations: evaluated once per call, read by the block and by each of its neighbours.
struct BlockValues {
  BlockProps props;
  float KRO, KRW, KRG;
};

// Every block's values, in storage order.
class Values {
 public:
  void evaluate(const State& S, [[maybe_unused]] int threads) {
    const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
    v_.resize(std::size_t(II) * std::size_t(NR));
    ii_ = II;
    jj_ = JJ;
#pragma omp parallel for num_threads(threads) if (threads > 1) schedule(static)
    for (int r = 0; r < NR; ++r) {
      // The row's blocks are at offsets r * II to r * II + II - 1 of the block arrays.
      for (std::size_t x = std::size_t(r) * II, end = x + II; x < end; ++x) {
        BlockValues& b = v_[x];
        const TableRow sw = locate(S.SAT, S.NSAT, S.SW.data()[x]);
        const TableRow sg = locate(S.SAT, S.NSAT, S.SG.data()[x]);
        b.props = props(S, x, sw, sg);
        b.KRO = INTERP(S.SAT, S.KRO, S.NSAT, S.SO.data()[x]);
        b.KRW = value_at(S.SAT, S.KRW, sw);
        b.KRG = value_at(S.SAT, S.KRG, sg);
      }
    }
  }
  const BlockValues& operator()(int I, int J, int K) const {
    return v_[std::size_t(I - 1) + std::size_t(ii_) * (std::size_t(J - 1) + std::size_t(jj_) * std::size_t(K - 1))];
  }

 private:
  std::vector<BlockValues> v_;
  int ii_ = 0, jj_ = 0;
};

// The mobility factors of a face: oil, water, gas.
struct Mobilities {
  float LO = 0, LW = 0, LG = 0;
};

// What a face's terms computed from its lower block (W, S or T of the other) give the upper
// block: its face coefficients, mobility factors and mean solution ratios are the same from both
// sides whenever the same block is upstream for the phase, since they are formed from the two
// blocks' values by sums and products that do not depend on the order of the two blocks.
struct FaceShare {
  float TO, TW, TG;
  Mobilities lam;
  float RSOM, RSWM;
  bool upO, upW, upG;  // the upper block gave the phase's relative permeability
};

// The face terms of block b (values bv, pressure p, elevation eb) toward neighbour n (values nv,
// pressure pn, elevation en) across a face of transmissibility T: heads, upstream mobilities
// (lam), face coefficients and the off-diagonal coefficient. For a face toward a lower neighbour,
// other is what the neighbour left of the face (or null); for one toward an upper neighbour, mine
// gets what the neighbour may take.
Slot face_slot(const BlockValues& bv, const BlockValues& nv, float GRAVF, float eb, float en, float p, float pn,
               float T, Mobilities& lam, const FaceShare* other, FaceShare* mine) {
  // Every value is formed in a named local and the slot written once at the end: a field written
  // and read back through memory in pieces of another width would stall the loads.
  const BlockProps& b = bv.props;
  const BlockProps& n = nv.props;
  const float g = float((LD(eb) - en) * GRAVF);
  const float HO = float((LD(n.RHOO) + b.RHOO) * g);
  const float HW = float((LD(n.RHOW) + b.RHOW) * g + b.PCOW - n.PCOW);
  const float HG = float((LD(n.RHOG) + b.RHOG) * g + n.PCGO - b.PCGO);
  const float dp = float(LD(pn) - p);
  const float DPO = float(LD(dp) + HO);
  const float DPW = float(LD(dp) + HW);
  const float DPG = float(LD(dp) + HG);
  // The upstream block gives the relative permeability; a zero difference takes the neighbour.
  const bool nO = DPO >= 0, nW = DPW >= 0, nG = DPG >= 0;
  // From the lower block's side, the upper one was upstream when `up`: the same block is upstream
  // from this side when this block's neighbour (the lower one) is upstream exactly when the
  // upper one was not.
  float LO, LW, LG, TO, TW, TG, RSOM, RSWM;
  if (other != nullptr && nO != other->upO) {
    LO = other->lam.LO;
    TO = other->TO;
  } else {
    const float kro = nO ? nv.KRO : bv.KRO;
    LO = float(LD(kro) * 4 / ((LD(n.MUO) + b.MUO) * (LD(n.BO) + b.BO)));
    TO = float(LD(T) * LO);
  }
  if (other != nullptr && nW != other->upW) {
    LW = other->lam.LW;
    TW = other->TW;
  } else {
    const float krw = nW ? nv.KRW : bv.KRW;
    LW = float(LD(krw) * 4 / ((LD(n.MUW) + b.MUW) * (LD(n.BW) + b.BW)));
    TW = float(LD(T) * LW);
  }
  if (other != nullptr && nG != other->upG) {
    LG = other->lam.LG;
    TG = other->TG;
  } else {
    const float krg = nG ? nv.KRG : bv.KRG;
    LG = float(LD(krg) * 4 / ((LD(n.MUG) + b.MUG) * (LD(n.BG) + b.BG)));
    TG = float(LD(T) * LG);
  }
  if (other != nullptr) {
    RSOM = other->RSOM;
    RSWM = other->RSWM;
  } else {
    RSOM = float((LD(n.RSO) + b.RSO) * 0.5f);
    RSWM = float((LD(n.RSW) + b.RSW) * 0.5f);
  }
  const float A = float(LD(b.BG) * TG + (((LD(n.RSW) - b.RSW) * (LD(b.BG) * 0.5f) + b.BW) * TW +
                                         ((LD(n.RSO) - b.RSO) * (LD(b.BG) * 0.5f) + b.BO) * TO));
  lam.LO = LO;
  lam.LW = LW;
  lam.LG = LG;
  if (mine != nullptr) {
    mine->TO = TO;
    mine->TW = TW;
    mine->TG = TG;
    mine->lam.LO = LO;
    mine->lam.LW = LW;
    mine->lam.LG = LG;
    mine->RSOM = RSOM;
    mine->RSWM = RSWM;
    mine->upO = nO;
    mine->upW = nW;
    mine->upG = nG;
  }
  Slot s;
  s.TO = TO;
  s.TW = TW;
  s.TG = TG;
  s.HO = HO;
  s.HW = HW;
  s.HG = HG;
  s.RSOM = RSOM;
  s.RSWM = RSWM;
  s.A = A;
  return s;
}

// The faces the blocks of the rows being assembled leave for their upper neighbours: the east
// face of the block before in the row, and the north and bottom faces of every block by offset.
struct Shares {
  std::vector<FaceShare> N, B;
  void size(std::size_t nb) {
    N.resize(nb);
    B.resize(nb);
  }
};

// Offsets of a block (I,J,K) in the block arrays, the three transmissibility arrays and the
// face-coefficient arrays.
struct Offsets {
  std::size_t x, tx, ty, tz, tl;
};

// The face of block (I,J,K) in slot d, its neighbour existing.
Slot face_of(const State& S, const Values& V, float GRAVF, int I, int J, int K, int d, Mobilities& lam) {
  const std::array<Neighbour, 6> nb = neighbours(S, I, J, K);
  const Neighbour& f = nb[d];
  return face_slot(V(I, J, K), V(f.i, f.j, f.k), GRAVF, S.ELEV(I, J, K), S.ELEV(f.i, f.j, f.k), S.P(I, J, K),
                   S.P(f.i, f.j, f.k), f.T, lam, nullptr, nullptr);
}

// The source term bq of the block at offset x with the shrinkage its fluids owe since the last
// bubble-point update, taken out over the step.
float with_shrinkage(const State& S, std::size_t x, float bq) {
  const float vsink = S.VSINK.data()[x];
  return vsink == 0 ? bq : float(LD(bq) + LD(vsink) / S.DELT);
}

// The equation of block (I,J,K): face terms, flux sums, off-diagonal coefficients, diagonal and
// right side.
// The mobility factors of the faces the block has go to lam; the others are left as they are.
// west: what the block before in the row left of their face (null when the block has none or it
// was not assembled before); south, top: whether the blocks of the row before and of the layer
// above were assembled before on this thread.
void assemble_block(State& S, const Values& V, Shares& sh, float RDELT, float GRAVF, int I, int J, int K,
                    const Offsets& o, FaceShare& east, const FaceShare* west, bool south, bool top,
                    std::array<Mobilities, 6>& lam) {
  const int II = S.II, JJ = S.JJ;
  const std::size_t x = o.x, row = std::size_t(II), layer = std::size_t(II) * std::size_t(JJ);
  const BlockValues* const v = &V(1, 1, 1);
  const float* const P = S.P.data();
  const float* const EL = S.ELEV.data();
  const BlockValues& bv = v[x];
  const BlockProps& b = bv.props;
  const float p = P[x];  // block pressure, psi
  const float eb = EL[x];

  std::array<Slot, 6> sl{};
  // A missing neighbour contributes nothing.
  if (I > 1)
    sl[dir::W] = face_slot(bv, v[x - 1], GRAVF, eb, EL[x - 1], p, P[x - 1], S.TX.data()[o.tx], lam[dir::W], west,
                           nullptr);
  if (I < II)
    sl[dir::E] = face_slot(bv, v[x + 1], GRAVF, eb, EL[x + 1], p, P[x + 1], S.TX.data()[o.tx + 1], lam[dir::E],
                           nullptr, &east);
  if (J > 1)
    sl[dir::S] = face_slot(bv, v[x - row], GRAVF, eb, EL[x - row], p, P[x - row], S.TY.data()[o.ty], lam[dir::S],
                           south ? &sh.N[x - row] : nullptr, nullptr);
  if (J < JJ)
    sl[dir::N] = face_slot(bv, v[x + row], GRAVF, eb, EL[x + row], p, P[x + row], S.TY.data()[o.ty + row],
                           lam[dir::N], nullptr, &sh.N[x]);
  if (K > 1)
    sl[dir::T] = face_slot(bv, v[x - layer], GRAVF, eb, EL[x - layer], p, P[x - layer], S.TZ.data()[o.tz],
                           lam[dir::T], top ? &sh.B[x - layer] : nullptr, nullptr);
  if (K < S.KK)
    sl[dir::B] = face_slot(bv, v[x + layer], GRAVF, eb, EL[x + layer], p, P[x + layer], S.TZ.data()[o.tz + layer],
                           lam[dir::B], nullptr, &sh.B[x]);

  for (int d = 0; d < 6; ++d) {
    S.TLO[d].data()[o.tl] = sl[d].TO;
    S.TLW[d].data()[o.tl] = sl[d].TW;
  }

  LD gfo = 0, gfw = 0, gfg = 0;
  for (const Slot& s : sl) gfo += LD(s.TO) * s.HO;
  for (const Slot& s : sl) gfw += LD(s.TW) * s.HW;
  for (const Slot& s : sl) gfg += LD(s.TG) * s.HG;
  for (const Slot& s : sl) gfg += LD(s.RSOM) * (LD(s.TO) * s.HO);
  for (const Slot& s : sl) gfg += LD(s.RSWM) * (LD(s.TW) * s.HW);
  const float GFO = float(gfo), GFW = float(gfw), GFG = float(gfg);
  S.GFO.data()[x] = GFO;
  S.GFW.data()[x] = GFW;
  S.GFG.data()[x] = GFG;

  float BQ = float((LD(S.QGBLK.data()[x]) - GFG) * b.BG +
                         ((LD(S.QWBLK.data()[x]) - GFW) * (LD(b.BW) - LD(b.BG) * b.RSW) +
                          (LD(S.QOBLK.data()[x]) - GFO) * (LD(b.BO) - LD(b.BG) * b.RSO)));
  BQ = with_shrinkage(S, x, BQ);
  S.BQ.data()[x] = BQ;

  S.AW.data()[x] = sl[dir::W].A;
  S.AE.data()[x] = sl[dir::E].A;
  S.AS.data()[x] = sl[dir::S].A;
  S.AN.data()[x] = sl[dir::N].A;
  S.AT.data()[x] = sl[dir::T].A;
  S.AB.data()[x] = sl[dir::B].A;

  // Accumulation term, diagonal and right side.
  const float ASUM = float(LD(sl[dir::W].A) + sl[dir::E].A + sl[dir::S].A + sl[dir::N].A + sl[dir::T].A +
                           sl[dir::B].A);
  const float ACC = float(LD(S.VP.data()[x]) * S.CT.data()[x] * RDELT);
  S.E.data()[x] = float(-(LD(ACC) + ASUM));
  S.B.data()[x] = float(LD(BQ) - LD(ACC) * p);

  if (S.IDEBUG != 0) {
    // The dump prints the mobility factors of all six slots; a slot whose neighbour is missing
    // shows the value an earlier block left in it.
    FlowOwn& F = S.flow;
    for (int d = 0; d < 6; ++d) {
      F.LAMO[d] = lam[d].LO;
      F.LAMW[d] = lam[d].LW;
      F.LAMG[d] = lam[d].LG;
    }
    write_dump(S, I, J, K, sl, b);
  }
}

// The rows r0..r1-1 (row r = (J-1) + JJ*(K-1)) assembled in order, on one thread.
void assemble_rows(State& S, const Values& V, Shares& sh, float RDELT, float GRAVF, int r0, int r1,
                   std::array<Mobilities, 6>& lam) {
  const int II = S.II, JJ = S.JJ;
  for (int r = r0; r < r1; ++r) {
    const int J = r % JJ + 1, K = r / JJ + 1;
    const bool south = r - 1 >= r0, top = r - JJ >= r0;
    Offsets o{S.P.offset(1, J, K), S.TX.offset(1, J, K), S.TY.offset(1, J, K), S.TZ.offset(1, J, K),
              S.TLO[0].offset(1, J, K)};
    FaceShare east[2];
    for (int I = 1; I <= II; ++I) {
      assemble_block(S, V, sh, RDELT, GRAVF, I, J, K, o, east[I & 1], I > 1 ? &east[(I - 1) & 1] : nullptr, south,
                     top, lam);
      ++o.x, ++o.tx, ++o.ty, ++o.tz, ++o.tl;
    }
  }
}

void write_coefficients(State& S) {
  static const textio::Layout kCoefficientHead(
      R"L(/, /, T3, "NODE      AT(I,J,K)     AS(I,J,K)      AW(I,J,K)", "      E(I,J,K)     AE(I,J,K)      AN(I,J,K)      AB(I,J,K)", "      B(I,J,K)", /)L");
  static const textio::Layout kCoefficientLine(R"(1X, 3I3, 8E15.6)");
  S.out().write(kCoefficientHead);
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I)
        S.out().write(kCoefficientLine, {I, J, K, S.AT(I, J, K), S.AS(I, J, K), S.AW(I, J, K), S.E(I, J, K),
                            S.AE(I, J, K), S.AN(I, J, K), S.AB(I, J, K), S.B(I, J, K)});
}

}  // namespace

// The assembly's work memory, kept in the flow's part of the store from call to call.
struct SolmatWork {
  Values values;
  Shares shares;
};

void SOLMAT(State& S, float RDELT, float GRAVF, int32_t N) {
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  // The per-block dump is written block by block in order, on one thread.
  const int threads = S.IDEBUG != 0 ? 1 : block_threads(S, long(II) * NR);
  FlowOwn& F = S.flow;
  if (!F.solmat) F.solmat = std::make_shared<SolmatWork>();
  Values& V = F.solmat->values;
  Shares& sh = F.solmat->shares;
  V.evaluate(S, threads);
  sh.size(std::size_t(II) * std::size_t(NR));

  // The mobility factors a block leaves in the flow's state are those of the last block before
  // it (in order) that has each face; the dump shows them.
  if (threads == 1) {
    std::array<Mobilities, 6> lam;
    for (int d = 0; d < 6; ++d) lam[d] = {F.LAMO[d], F.LAMW[d], F.LAMG[d]};
    assemble_rows(S, V, sh, RDELT, GRAVF, 0, NR, lam);
    for (int d = 0; d < 6; ++d) {
      F.LAMO[d] = lam[d].LO;
      F.LAMW[d] = lam[d].LW;
      F.LAMG[d] = lam[d].LG;
    }
  } else {
    row_parts(threads, NR, [&](int r0, int r1, int) {
      std::array<Mobilities, 6> lam;
      assemble_rows(S, V, sh, RDELT, GRAVF, r0, r1, lam);
    });
    // The last block with each face sets that slot (the last row with it, at its last block
    // with it), as the blocks in order would.
    const int KK = S.KK;
    const std::array<std::array<int, 3>, 6> last{{
        {II, JJ, KK}, {II - 1, JJ, KK}, {II, JJ, KK}, {II, JJ - 1, KK}, {II, JJ, KK}, {II, JJ, KK - 1}}};
    for (int d = 0; d < 6; ++d) {
      const int I = last[d][0], J = last[d][1], K = last[d][2];
      if (I < 1 || J < 1 || K < 1) continue;  // no block has this face
      const std::array<Neighbour, 6> nb = neighbours(S, I, J, K);
      if (!nb[d].exists) continue;
      Mobilities m;
      face_of(S, V, GRAVF, I, J, K, d, m);
      F.LAMO[d] = m.LO;
      F.LAMW[d] = m.LW;
      F.LAMG[d] = m.LG;
    }
  }

  if (S.INTMAT != 0 && (N == 1 || N == S.NMAX || N == S.NEXTMAT)) write_coefficients(S);
}

}  // namespace permsim
