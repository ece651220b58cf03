// Pressure equation: the seven-point implicit-pressure equation of every block, the face
// coefficients and the gravity-capillary flux sums left for the saturation update.
#include <array>
#include <vector>

#include "sim/flow/flow.h"
#include "sim/store/parallel.h"
#include "sim/tables/tables.h"

namespace permsim {
namespace {

// Fluid properties of one block at its own pressure and bubble point.
struct BlockProps {
  float RSO, MUO, RSW, MUW, MUG, PCOW, PCGO;
  float RHOO, RHOW, RHOG;  // densities at reservoir conditions, lb/ft3
  float BO, BW, BG;        // block formation volume factors as last set by the saturation update
};

// sw and sg: the rows of the block's water and gas saturations in the saturation table.
BlockProps props(const State& S, int I, int J, int K, const TableRow& sw, const TableRow& sg) {
  BlockProps b;
  const float p = S.P(I, J, K);
  const float pb = S.PBUB(I, J, K);
  const PvtRow oil = locate_pvt(pb, S.POIL, S.NOIL, p);
  const TableRow water = locate(S.PWAT, S.NWAT, p);
  b.RSO = pvt_value(S.RSOSLP, S.POIL, S.RSO, oil);
  b.MUO = pvt_value(S.MUOSLP, S.POIL, S.MUO, oil);
  b.RSW = value_at(S.PWAT, S.RSW, water);
  b.MUW = value_at(S.PWAT, S.MUW, water);
  if (S.IGEL == 1) b.MUW = float(LD(b.MUW) + S.DMUW(I, J, K));
  b.MUG = INTERP(S.PGAS, S.MUG, S.NGAS, p);
  b.PCOW = value_at(S.SAT, S.PCOW, sw);
  b.PCGO = value_at(S.SAT, S.PCGO, sg);
  b.BO = S.BOBLK(I, J, K);
  b.BW = S.BWBLK(I, J, K);
  b.BG = S.BGBLK(I, J, K);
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
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        BlockValues& b = v_[std::size_t(r) * II + std::size_t(I - 1)];
        const TableRow sw = locate(S.SAT, S.NSAT, S.SW(I, J, K));
        const TableRow sg = locate(S.SAT, S.NSAT, S.SG(I, J, K));
        b.props = props(S, I, J, K, sw, sg);
        b.KRO = INTERP(S.SAT, S.KRO, S.NSAT, S.SO(I, J, K));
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

// The slot of face d of block (I,J,K) at pressure p with values b: heads, upstream
// mobilities (lam), face coefficients and the off-diagonal coefficient.
Slot face_slot(const State& S, const Values& V, float GRAVF, int I, int J, int K, float p, const BlockValues& bv,
               const Neighbour& nb, Mobilities& lam) {
  const int in = nb.i, jn = nb.j, kn = nb.k;
  const BlockProps& b = bv.props;
  const BlockValues& nv = V(in, jn, kn);
  const BlockProps& n = nv.props;
  const float g = float((LD(S.ELEV(I, J, K)) - S.ELEV(in, jn, kn)) * GRAVF);
  Slot s;
  s.HO = float((LD(n.RHOO) + b.RHOO) * g);
  s.HW = float((LD(n.RHOW) + b.RHOW) * g + b.PCOW - n.PCOW);
  s.HG = float((LD(n.RHOG) + b.RHOG) * g + n.PCGO - b.PCGO);
  const float dp = float(LD(S.P(in, jn, kn)) - p);
  const float DPO = float(LD(dp) + s.HO);
  const float DPW = float(LD(dp) + s.HW);
  const float DPG = float(LD(dp) + s.HG);
  // The upstream block gives the relative permeability; a zero difference takes the neighbour.
  const float kro = DPO >= 0 ? nv.KRO : bv.KRO;
  const float krw = DPW >= 0 ? nv.KRW : bv.KRW;
  const float krg = DPG >= 0 ? nv.KRG : bv.KRG;
  lam.LO = float(LD(kro) * 4 / ((LD(n.MUO) + b.MUO) * (LD(n.BO) + b.BO)));
  lam.LW = float(LD(krw) * 4 / ((LD(n.MUW) + b.MUW) * (LD(n.BW) + b.BW)));
  lam.LG = float(LD(krg) * 4 / ((LD(n.MUG) + b.MUG) * (LD(n.BG) + b.BG)));
  s.TO = float(LD(nb.T) * lam.LO);
  s.TW = float(LD(nb.T) * lam.LW);
  s.TG = float(LD(nb.T) * lam.LG);
  s.RSOM = float((LD(n.RSO) + b.RSO) * 0.5f);
  s.RSWM = float((LD(n.RSW) + b.RSW) * 0.5f);
  s.A = float(LD(b.BG) * s.TG + (((LD(n.RSW) - b.RSW) * (LD(b.BG) * 0.5f) + b.BW) * s.TW +
                                 ((LD(n.RSO) - b.RSO) * (LD(b.BG) * 0.5f) + b.BO) * s.TO));
  return s;
}

// The equation of block (I,J,K): face terms, flux sums, off-diagonal coefficients, diagonal and
// right side.
// The mobility factors of the faces the block has go to lam; the others are left as they are.
void assemble_block(State& S, const Values& V, float RDELT, float GRAVF, int I, int J, int K,
                    std::array<Mobilities, 6>& lam) {
  const BlockValues& bv = V(I, J, K);
  const BlockProps& b = bv.props;
  const float p = S.P(I, J, K);  // block pressure, psi
  const std::array<Neighbour, 6> nb = neighbours(S, I, J, K);

  std::array<Slot, 6> sl{};
  for (int d = 0; d < 6; ++d) {
    // A missing neighbour contributes nothing.
    if (nb[d].exists) sl[d] = face_slot(S, V, GRAVF, I, J, K, p, bv, nb[d], lam[d]);
  }

  for (int d = 0; d < 6; ++d) {
    S.TLO[d](I, J, K) = sl[d].TO;
    S.TLW[d](I, J, K) = sl[d].TW;
  }

  LD gfo = 0, gfw = 0, gfg = 0;
  for (const Slot& s : sl) gfo += LD(s.TO) * s.HO;
  for (const Slot& s : sl) gfw += LD(s.TW) * s.HW;
  for (const Slot& s : sl) gfg += LD(s.TG) * s.HG;
  for (const Slot& s : sl) gfg += LD(s.RSOM) * (LD(s.TO) * s.HO);
  for (const Slot& s : sl) gfg += LD(s.RSWM) * (LD(s.TW) * s.HW);
  const float GFO = float(gfo), GFW = float(gfw), GFG = float(gfg);
  S.GFO(I, J, K) = GFO;
  S.GFW(I, J, K) = GFW;
  S.GFG(I, J, K) = GFG;

  S.BQ(I, J, K) = float((LD(S.QGBLK(I, J, K)) - GFG) * b.BG +
                        ((LD(S.QWBLK(I, J, K)) - GFW) * (LD(b.BW) - LD(b.BG) * b.RSW) +
                         (LD(S.QOBLK(I, J, K)) - GFO) * (LD(b.BO) - LD(b.BG) * b.RSO)));

  S.AW(I, J, K) = sl[dir::W].A;
  S.AE(I, J, K) = sl[dir::E].A;
  S.AS(I, J, K) = sl[dir::S].A;
  S.AN(I, J, K) = sl[dir::N].A;
  S.AT(I, J, K) = sl[dir::T].A;
  S.AB(I, J, K) = sl[dir::B].A;

  // Accumulation term, diagonal and right side.
  const float ASUM = float(LD(S.AW(I, J, K)) + S.AE(I, J, K) + S.AS(I, J, K) + S.AN(I, J, K) + S.AT(I, J, K) +
                           S.AB(I, J, K));
  const float ACC = float(LD(S.VP(I, J, K)) * S.CT(I, J, K) * RDELT);
  S.E(I, J, K) = float(-(LD(ACC) + ASUM));
  S.B(I, J, K) = float(LD(S.BQ(I, J, K)) - LD(ACC) * p);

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

void SOLMAT(State& S, float RDELT, float GRAVF, int32_t N) {
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  // The per-block dump is written block by block in order, on one thread.
  const int threads = S.IDEBUG != 0 ? 1 : block_threads(long(II) * NR);
  // Kept from call to call, named outside the parallel loops (each thread has its own
  // thread_local copy).
  static thread_local Values values;
  Values& V = values;
  V.evaluate(S, threads);

  // The mobility factors a block leaves in the flow's state are those of the last block before
  // it (in order) that has each face; the dump shows them.
  FlowOwn& F = S.flow;
  if (threads == 1) {
    std::array<Mobilities, 6> lam;
    for (int d = 0; d < 6; ++d) lam[d] = {F.LAMO[d], F.LAMW[d], F.LAMG[d]};
    for (int K = 1; K <= S.KK; ++K)
      for (int J = 1; J <= JJ; ++J)
        for (int I = 1; I <= II; ++I) assemble_block(S, V, RDELT, GRAVF, I, J, K, lam);
    for (int d = 0; d < 6; ++d) {
      F.LAMO[d] = lam[d].LO;
      F.LAMW[d] = lam[d].LW;
      F.LAMG[d] = lam[d].LG;
    }
  } else {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int r = 0; r < NR; ++r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      std::array<Mobilities, 6> lam;
      for (int I = 1; I <= II; ++I) assemble_block(S, V, RDELT, GRAVF, I, J, K, lam);
    }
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
      face_slot(S, V, GRAVF, I, J, K, S.P(I, J, K), V(I, J, K), nb[d], m);
      F.LAMO[d] = m.LO;
      F.LAMW[d] = m.LW;
      F.LAMG[d] = m.LG;
    }
  }

  if (S.INTMAT != 0 && (N == 1 || N == S.NMAX || N == S.NEXTMAT)) write_coefficients(S);
}

}  // namespace permsim
