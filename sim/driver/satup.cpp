// Explicit saturation update of every attempt, and the free-gas and bubble-point work of an accepted step.
#include <array>

#include "sim/driver/step.h"
#include "sim/tables/tables.h"

namespace permsim {

using LD = long double;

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

}  // namespace

void SATUPD(State& S) {
  static const textio::Layout kDebugGap(R"L(/, /)L");
  static const textio::Layout kLine(R"L(1X, 3I3, 8E15.6)L");
  S.HCO = 0;
  S.HCW = 0;
  S.HCFG = 0;
  S.HCSG = 0;
  S.VPSUM = 0;
  // Blocks are visited K, J, I: neighbours at I-1, J-1, K-1 already hold their new water
  // saturations, those at I+1, J+1, K+1 the values from before this attempt.
  for (int K = 1; K <= S.KK; ++K) {
    for (int J = 1; J <= S.JJ; ++J) {
      for (int I = 1; I <= S.II; ++I) {
        const float p = S.P(I, J, K);
        const float pold = S.POLD(I, J, K);
        const float pb = S.PBUB(I, J, K);
        // Fluid properties at the new pressure; rock compressibility at the start-of-step one.
        const float rso = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
        const float rsw = INTERP(S.PWAT, S.RSW, S.NWAT, p);
        float cr = INTERP(S.PGAS, S.CR, S.NGAS, pold);
        const float bo = INTPVT(pb, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
        const float bw = INTERP(S.PWAT, S.BW, S.NWAT, p);
        const float bg = INTERP(S.PGAS, S.BG, S.NGAS, p);

        const float vp = S.VP(I, J, K);  // pore volume before this block's update
        const float vpn = float(((LD(p) - pold) * cr + 1) * vp);
        S.VPSUM = float(LD(S.VPSUM) + vpn);

        // Pressure differences to the neighbours, 0 where there is none.
        std::array<float, 6> dP{};
        for (int d = 0; d < 6; ++d)
          if (has_neighbour(S, I, J, K, d))
            dP[d] = float(LD(S.P(I + kOff[d][0], J + kOff[d][1], K + kOff[d][2])) - p);

        const auto& TLO = S.TLO;
        const auto& TLW = S.TLW;
        const float fo = float(LD(TLO[dir::W](I, J, K)) * dP[dir::W] + LD(TLO[dir::E](I, J, K)) * dP[dir::E] +
                               LD(TLO[dir::S](I, J, K)) * dP[dir::S] + LD(TLO[dir::N](I, J, K)) * dP[dir::N] +
                               LD(TLO[dir::T](I, J, K)) * dP[dir::T] + LD(TLO[dir::B](I, J, K)) * dP[dir::B]);
        const float fw = float(LD(TLW[dir::W](I, J, K)) * dP[dir::W] + LD(TLW[dir::E](I, J, K)) * dP[dir::E] +
                               LD(TLW[dir::S](I, J, K)) * dP[dir::S] + LD(TLW[dir::N](I, J, K)) * dP[dir::N] +
                               LD(TLW[dir::T](I, J, K)) * dP[dir::T] + LD(TLW[dir::B](I, J, K)) * dP[dir::B]);

        const float soold = S.SOOLD(I, J, K), swold = S.SWOLD(I, J, K), sgold = S.SGOLD(I, J, K);
        const float boblk = S.BOBLK(I, J, K), bwblk = S.BWBLK(I, J, K), bgblk = S.BGBLK(I, J, K);
        const float qo = S.QOBLK(I, J, K), qw = S.QWBLK(I, J, K);
        const float gfo = S.GFO(I, J, K), gfw = S.GFW(I, J, K);

        // Water from its volume balance; immobile water keeps its saturation.
        S.SW(I, J, K) = float(((LD(vp) * swold) / bwblk + ((LD(fw) + gfw) - qw) * S.DELT) * bw / vpn);
        if (INTERP(S.SAT, S.KRW, S.NSAT, S.SW(I, J, K)) <= 0) S.SW(I, J, K) = swold;
        // Oil likewise; oil immobile at the start of the step keeps its saturation.
        const float so = float(((LD(vp) * soold) / boblk + ((LD(fo) + gfo) - qo) * S.DELT) * bo / vpn);
        S.SO(I, J, K) = so;
        if (INTERP(S.SAT, S.KRO, S.NSAT, soold) <= 0) S.SO(I, J, K) = soold;
        S.SG(I, J, K) = float((1 - LD(S.SO(I, J, K))) - S.SW(I, J, K));

        // No dissolved gas in the system, or negative gas: no free gas, and the mobile liquid
        // takes the rest.
        if ((rso <= 0 && rsw <= 0) || S.SG(I, J, K) <= 0) {
          S.SG(I, J, K) = 0;
          if (INTERP(S.SAT, S.KRO, S.NSAT, S.SO(I, J, K)) <= 0)
            S.SW(I, J, K) = float(1 - LD(S.SO(I, J, K)));
          else
            S.SO(I, J, K) = float(1 - LD(S.SW(I, J, K)));
        }

        // Gravity-capillary heads toward the neighbours, psi.
        const float rhob = float((LD(rsw) * S.RHOSCG + S.RHOSCW) / bw);
        const float cb = INTERP(S.SAT, S.PCOW, S.NSAT, S.SW(I, J, K));
        std::array<float, 6> h{};
        for (int d = 0; d < 6; ++d) {
          if (!has_neighbour(S, I, J, K, d)) continue;
          const int In = I + kOff[d][0], Jn = J + kOff[d][1], Kn = K + kOff[d][2];
          const float pn = S.P(In, Jn, Kn);
          const float swn = S.SW(In, Jn, Kn);
          const float rhon = float((LD(INTERP(S.PWAT, S.RSW, S.NWAT, pn)) * S.RHOSCG + S.RHOSCW) /
                                   INTERP(S.PWAT, S.BW, S.NWAT, pn));
          const float cn = INTERP(S.SAT, S.PCOW, S.NSAT, swn);
          h[d] = float(((LD(S.ELEV(In, Jn, Kn)) - S.ELEV(I, J, K)) * ((LD(rhon) + rhob) * kHalfPsiPerFt) - cb) + cn);
        }

        // Water velocities: each face flow divided by the cross-section of the neighbouring block.
        auto flow = [&](int d) { return (LD(dP[d]) - h[d]) * TLW[d](I, J, K); };
        S.VWX(I, J, K) = 0;
        if (I > 1) S.VWX(I, J, K) = float(LD(S.VWX(I, J, K)) + (flow(dir::W) / S.DY(I - 1, J, K) / S.DZ(I - 1, J, K)) * 0.5L);
        if (I < S.II) S.VWX(I, J, K) = float(LD(S.VWX(I, J, K)) + (flow(dir::E) / S.DY(I + 1, J, K) / S.DZ(I + 1, J, K)) * -0.5L);
        if (I == 1 || I == S.II) S.VWX(I, J, K) = float(LD(S.VWX(I, J, K)) * 2);
        S.VWY(I, J, K) = 0;
        if (J > 1) S.VWY(I, J, K) = float(LD(S.VWY(I, J, K)) + (flow(dir::S) / S.DX(I, J - 1, K) / S.DZ(I, J - 1, K)) * 0.5L);
        if (J < S.JJ) S.VWY(I, J, K) = float(LD(S.VWY(I, J, K)) + (flow(dir::N) / S.DX(I, J + 1, K) / S.DZ(I, J + 1, K)) * -0.5L);
        if (J == 1 || J == S.JJ) S.VWY(I, J, K) = float(LD(S.VWY(I, J, K)) * 2);
        S.VWZ(I, J, K) = 0;
        if (K > 1) S.VWZ(I, J, K) = float(LD(S.VWZ(I, J, K)) + (flow(dir::T) / S.DY(I, J, K - 1) / S.DX(I, J, K - 1)) * 0.5L);
        if (K < S.KK) S.VWZ(I, J, K) = float(LD(S.VWZ(I, J, K)) + (flow(dir::B) / S.DY(I, J, K + 1) / S.DX(I, J, K + 1)) * -0.5L);
        if (K == 1 || K == S.KK) S.VWZ(I, J, K) = float(LD(S.VWZ(I, J, K)) * 2);

        auto& VF = S.VWFACE;
        VF[dir::W](I, J, K) = I > 1 ? float(flow(dir::W) / S.DY(I - 1, J, K) / S.DZ(I - 1, J, K)) : 0.0f;
        VF[dir::E](I, J, K) = I < S.II ? float(-(flow(dir::E) / S.DY(I + 1, J, K) / S.DZ(I + 1, J, K))) : 0.0f;
        VF[dir::S](I, J, K) = J > 1 ? float(flow(dir::S) / S.DX(I, J - 1, K) / S.DZ(I, J - 1, K)) : 0.0f;
        VF[dir::N](I, J, K) = J < S.JJ ? float(-(flow(dir::N) / S.DX(I, J + 1, K) / S.DZ(I, J + 1, K))) : 0.0f;
        VF[dir::T](I, J, K) = K > 1 ? float(flow(dir::T) / S.DX(I, J, K - 1) / S.DY(I, J, K - 1)) : 0.0f;
        VF[dir::B](I, J, K) = K < S.KK ? float(-(flow(dir::B) / S.DX(I, J, K + 1) / S.DY(I, J, K + 1))) : 0.0f;

        const float SOn = S.SO(I, J, K), SWn = S.SW(I, J, K), SGn = S.SG(I, J, K);
        if (S.IDEBUG != 0) {
          auto& o = S.out();
          o.write(kDebugGap);
          o.write(kLine, {I, J, K, p, SOn, soold, SWn, swold, SGn, sgold, vpn});
          o.write(kLine, {I, J, K, gfo, qo, gfw, qw});
          o.write(kLine, {I, J, K, fo, fw, S.DELT});
          // Stock-tank volume now, at the start of the step, and their difference (one expression).
          const LD ao = LD(vpn) * SOn / bo, ao0 = LD(vp) * soold / boblk;
          o.write(kLine, {I, J, K, float(ao), float(ao0), float(ao - ao0)});
          const LD aw = LD(vpn) * SWn / bw, aw0 = LD(vp) * swold / bwblk;
          o.write(kLine, {I, J, K, float(aw), float(aw0), float(aw - aw0)});
          const LD ag = LD(vpn) * SGn / bg, ag0 = LD(vp) * sgold / bgblk;
          o.write(kLine, {I, J, K, float(ag), float(ag0), float(ag - ag0), S.GFG(I, J, K), S.QGBLK(I, J, K)});
        }

        // Store the new block state and add it to the in-place sums.
        S.VP(I, J, K) = vpn;
        S.BOBLK(I, J, K) = bo;
        S.BWBLK(I, J, K) = bw;
        S.BGBLK(I, J, K) = bg;
        S.HCO = float(LD(vpn) * (LD(SOn) / bo) + S.HCO);
        S.HCW = float(LD(vpn) * (LD(SWn) / bw) + S.HCW);
        S.HCFG = float((LD(vpn) * SGn) / bg + S.HCFG);
        S.HCSG = float((LD(rsw) * (LD(SWn) / bw) + LD(rso) * (LD(SOn) / bo)) * vpn + S.HCSG);

        // Total compressibility at the new pressure for the next pressure equation.
        const Compress c = compressibilities(S, p, pb, bo, bw, bg);
        cr = c.cr;
        S.CT(I, J, K) = float(((LD(cr) + LD(c.co) * SOn) + LD(c.cw) * SWn) + LD(c.cg) * SGn);
        if (S.N == S.NEXTARR) S.out().write(kLine, {I, J, K, cr, c.co, rso, c.cw, rsw, c.cg});
      }
    }
  }
}

void GASCLEAN(State& S) {
  // A block whose pressure did not rise and stays above its bubble point, with no gas around it
  // at the start of the step, holds no free gas.
  for (int I = 1; I <= S.II; ++I)
    for (int J = 1; J <= S.JJ; ++J)
      for (int K = 1; K <= S.KK; ++K) {
        const float p = S.P(I, J, K);
        if (!(p <= S.POLD(I, J, K) && p >= S.PBUB(I, J, K))) continue;
        bool gas_near = false;
        for (int d = 0; d < 6 && !gas_near; ++d)
          if (has_neighbour(S, I, J, K, d))
            gas_near = S.SGOLD(I + kOff[d][0], J + kOff[d][1], K + kOff[d][2]) > 0.0001f;
        if (!gas_near) S.SG(I, J, K) = 0;
      }
}

void PBUPDATE(State& S) {
  for (int I = 1; I <= S.II; ++I)
    for (int J = 1; J <= S.JJ; ++J)
      for (int K = 1; K <= S.KK; ++K) {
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
        S.PBUB(I, J, K) = INTERP(S.RSO, S.POIL, S.NOIL, rsx);
      }
}

void PUBLISH(State& S) {
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I)
        for (int d = 0; d < 6; ++d)
          S.UWFACE[d](I, J, K) = has_neighbour(S, I, J, K, d) ? S.VWFACE[d](I, J, K) : 0.0f;
}

}  // namespace permsim
