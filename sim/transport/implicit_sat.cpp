// The implicit saturation update: water and gas balances of every block backward in time, the
// total velocity of each face and the total reservoir rate of each producing block held at the
// pressure solution's, the phases split by their upstream mobilities at the new saturations.
#include "sim/transport/implicit_sat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/parallel/parallel.h"
#include "sim/tables/tables.h"
#include "sim/transport/blocksolve.h"
#include "sim/transport/transport.h"

namespace permsim {
namespace {

constexpr int kOil = 0, kWater = 1, kGas = 2;
// The largest change of a saturation in one Newton iteration.
constexpr double kNewtonChop = 0.2;
constexpr int kBacktracks = 3;
// The shortest time over which the fluid volume beyond a block's pore volume is put back, days.
constexpr double kExcessDays = 1;
// How far below 0 an iterate's gas saturation may go.
constexpr double kGasBelowZero = 0.05;
// Linear systems are solved to this relative residual, in at most kLinearLimit iterations.
constexpr double kLinearTolerance = 1e-8;
constexpr int kLinearLimit = 200;

// A relative permeability and its slope against its saturation, from the table in double
// precision (never below 0).
struct Kr {
  double v = 0, d = 0;
};

Kr kr_of(const F1& X, const F1& Y, int32_t n, double s) {
  const TableRow r = locate(X, n, float(s));
  Kr k;
  if (!r.between) {
    k.v = Y(r.I);
  } else {
    const double x0 = X(r.I - 1), x1 = X(r.I), y0 = Y(r.I - 1), y1 = Y(r.I);
    k.d = (y1 - y0) / (x1 - x0);
    k.v = y0 + k.d * (s - x0);
  }
  if (k.v <= 0) k = {0, 0};
  return k;
}

// What the update needs of a block for the whole attempt.
struct Cell {
  bool active = false;     // holds pore volume
  bool producer = false;   // a producing completion: its total reservoir rate is held
  double vpn = 0;          // pore volume at the new pressure, ft3
  double bo = 1, bw = 1, bg = 1, rso = 0, rsw = 0;  // at the new pressure
  double water_old = 0, gas_old = 0;  // start-of-step water (ft3) and gas (SCF) at standard conditions
  double oil_old = 0;                 // and oil (ft3)
  double muo = 1, muw = 1, mug = 1;   // viscosities at the start-of-step pressure
  double qt = 0;                      // total reservoir rate of a producer, ft3/D
  double wbo = 1, wbw = 1, wbg = 1, wrso = 0, wrsw = 0;  // the weights of its phases in it
  double qo = 0, qw = 0, qg = 0;      // source terms: fixed, or a producer's at the last iterate
  float vp_old = 0;
  float pbub = 0, p = 0;
};

// Start-of-step values of a block that its faces read.
struct Old {
  float bo, bw, bg, rso, rsw, muo, muw, mug, rhoo, rhow, rhog, pcow, pcgo, kro, krw, krg;
};

// A face between a block L and its upper neighbour U (E, N or B): per phase the stock-tank
// mobility factor m (the relative permeability multiplies it), the reservoir-volume weight w, the
// head H (psi, toward L), the mean solution ratios and the total reservoir velocity U held.
struct Face {
  bool on = false;
  double m[3] = {}, w[3] = {}, H[3] = {};
  double rsom = 0, rswm = 0, U = 0;
  double x0 = 0;  // the pressure difference pU - pL of the pressure solution
};

// The flows of a face into L (stock tank: ft3/D, gas SCF/D) at an iterate: the water and gas
// balances' terms E and their derivatives by side (0: L, 1: U) and unknown (SW, SG).
struct Flow {
  double Fw = 0, Fo = 0;
  double E[2] = {};
  double dE[2][2][2] = {};
};

Flow face_terms(const Face& f, const std::array<Kr, 3>& kL, const std::array<Kr, 3>& kU, int phases,
                const bool up[3], double x);

// The upstream side of each phase (true: U) for the pressure difference x, and x itself from the
// total velocity when the phases flow from those sides: false when x then falls outside the piece.
bool piece_at(const Face& f, const std::array<Kr, 3>& kL, const std::array<Kr, 3>& kU, int phases, bool up[3],
              double& x) {
  double lam = 0, sh = 0;
  for (int p = 0; p < phases; ++p) {
    const double a = f.w[p] * f.m[p] * (up[p] ? kU[p].v : kL[p].v);
    lam += a;
    sh += a * f.H[p];
  }
  if (!(lam > 0)) return false;
  x = (f.U - sh) / lam;
  for (int p = 0; p < phases; ++p)
    if ((x + f.H[p] >= 0) != up[p]) return false;
  return true;
}

Flow face_flow(const Face& f, const std::array<Kr, 3>& kL, const std::array<Kr, 3>& kU, int phases) {
  Flow out;
  if (!f.on) return out;
  // Most faces keep the upstream sides of the pressure solution.
  bool up[3] = {false, false, false};
  for (int p = 0; p < phases; ++p) up[p] = f.x0 + f.H[p] >= 0;
  double x0;
  if (piece_at(f, kL, kU, phases, up, x0)) return face_terms(f, kL, kU, phases, up, x0);
  // g(x) = sum of w m kr(upstream) (x + H) over the phases is continuous and non-decreasing in the
  // pressure difference x = pU - pL; the phase is taken from U where x + H >= 0. Its breakpoints
  // -H in increasing order bound the pieces on which it is linear.
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return -f.H[a] < -f.H[b]; });
  auto g_at = [&](double x) {
    double g = 0;
    for (int p = 0; p < 3; ++p) g += f.w[p] * f.m[p] * (x + f.H[p] >= 0 ? kU[p].v : kL[p].v) * (x + f.H[p]);
    return g;
  };
  int piece = 3;
  for (int i = 0; i < 3; ++i)
    if (g_at(-f.H[order[i]]) >= f.U) {
      piece = i;
      break;
    }
  // On piece i (left of breakpoint i) the phases whose breakpoints lie left of it flow from U.
  for (int p = 0; p < 3; ++p) up[p] = false;
  for (int i = 0; i < piece; ++i) up[order[i]] = true;
  double lam = 0, sh = 0;
  for (int p = 0; p < 3; ++p) {
    const double a = f.w[p] * f.m[p] * (up[p] ? kU[p].v : kL[p].v);
    lam += a;
    sh += a * f.H[p];
  }
  if (!(lam > 0)) return out;
  return face_terms(f, kL, kU, phases, up, (f.U - sh) / lam);
}

// The flows and their derivatives on the piece of the upstream sides up, at x.
Flow face_terms(const Face& f, const std::array<Kr, 3>& kL, const std::array<Kr, 3>& kU, int phases,
                const bool up[3], double x) {
  Flow out;
  double kr[3] = {0, 0, 0}, a[3] = {0, 0, 0}, lam = 0;
  for (int p = 0; p < phases; ++p) {
    kr[p] = up[p] ? kU[p].v : kL[p].v;
    a[p] = f.w[p] * f.m[p] * kr[p];
    lam += a[p];
  }
  double F[3] = {0, 0, 0}, dF[3][3] = {};  // dF[p][q]: by kr of phase q
  for (int p = 0; p < phases; ++p) F[p] = f.m[p] * kr[p] * (x + f.H[p]);
  for (int q = 0; q < phases; ++q) {
    const double dx = -f.w[q] * f.m[q] * (x + f.H[q]) / lam;
    for (int p = 0; p < phases; ++p) dF[p][q] = (p == q ? f.m[p] * (x + f.H[p]) : 0.0) + f.m[p] * kr[p] * dx;
  }
  out.Fw = F[kWater];
  out.Fo = F[kOil];
  out.E[0] = F[kWater];
  out.E[1] = F[kGas] + f.rsom * F[kOil] + f.rswm * F[kWater];
  for (int q = 0; q < phases; ++q) {
    const double dEw = dF[kWater][q];
    const double dEg = dF[kGas][q] + f.rsom * dF[kOil][q] + f.rswm * dF[kWater][q];
    const Kr& k = up[q] ? kU[q] : kL[q];
    const int side = up[q] ? 1 : 0;
    // The saturation derivatives of the phase's relative permeability: oil by SO = 1 - SW - SG.
    double ds[2] = {0, 0};
    if (q == kOil) ds[0] = ds[1] = -k.d;
    if (q == kWater) ds[0] = k.d;
    if (q == kGas) ds[1] = k.d;
    for (int v = 0; v < 2; ++v) {
      out.dE[0][side][v] += dEw * ds[v];
      out.dE[1][side][v] += dEg * ds[v];
    }
  }
  return out;
}

// The blocks, faces and iterates of one attempt.
struct Work {
  std::vector<Cell> cell;
  std::vector<Old> old;
  std::array<std::vector<Face>, 3> face;  // E, N, B faces of each block
  std::array<std::vector<Flow>, 3> flow;
  std::vector<std::array<Kr, 3>> kr;
  std::vector<double> sw, sg;
  std::vector<double> sw_last, sg_last;  // the iterate of the last Newton step
  std::vector<double> res, dx;
  std::vector<double> rowmax;  // largest scaled residual of each row of blocks
  std::vector<InPlaceTerms> terms;  // of the in-place sums, by block
  std::vector<Compress> comp;
};

}  // namespace

// The implicit update's work memory in the transport's part of the store (made at its first call,
// grown with the grid, released with the store): the attempt's blocks and iterates, the Jacobian
// and the linear solver's preconditioner, for one unknown a block (no solution gas) or two.
struct ImplicitWork {
  Work work;
  StencilMatrix<1> matrix1;
  StencilMatrix<2> matrix2;
  SolveWork<1> solve1;
  SolveWork<2> solve2;
  template <int NV>
  StencilMatrix<NV>& matrix() {
    if constexpr (NV == 1) return matrix1; else return matrix2;
  }
  template <int NV>
  SolveWork<NV>& solve() {
    if constexpr (NV == 1) return solve1; else return solve2;
  }
};

namespace {

Old old_values(const State& S, std::size_t x) {
  Old o;
  const float pold = S.POLD.data()[x], pb = S.PBUB.data()[x];
  const PvtRow oil = locate_pvt(pb, S.POIL, S.NOIL, pold);
  const TableRow water = locate(S.PWAT, S.NWAT, pold);
  o.rso = pvt_value(S.RSOSLP, S.POIL, S.RSO, oil);
  o.muo = pvt_value(S.MUOSLP, S.POIL, S.MUO, oil);
  o.rsw = value_at(S.PWAT, S.RSW, water);
  o.muw = value_at(S.PWAT, S.MUW, water);
  if (S.IGEL == 1) o.muw = float(LD(o.muw) + S.DMUW.data()[x]);
  o.mug = INTERP(S.PGAS, S.MUG, S.NGAS, pold);
  o.bo = S.BOBLK.data()[x];
  o.bw = S.BWBLK.data()[x];
  o.bg = S.BGBLK.data()[x];
  o.rhoo = float((LD(o.rso) * S.RHOSCG + S.RHOSCO) / o.bo);
  o.rhow = float((LD(o.rsw) * S.RHOSCG + S.RHOSCW) / o.bw);
  o.rhog = float(LD(S.RHOSCG) / o.bg);
  const float sw = S.SWOLD.data()[x], sg = S.SGOLD.data()[x], so = S.SOOLD.data()[x];
  o.pcow = INTERP(S.SAT, S.PCOW, S.NSAT, sw);
  o.pcgo = INTERP(S.SAT, S.PCGO, S.NSAT, sg);
  o.kro = INTERP(S.SAT, S.KRO, S.NSAT, so);
  o.krw = INTERP(S.SAT, S.KRW, S.NSAT, sw);
  o.krg = INTERP(S.SAT, S.KRG, S.NSAT, sg);
  return o;
}

void setup_cell(const State& S, std::size_t x, Cell& c, const Old& o) {
  const float p = S.P.data()[x], pold = S.POLD.data()[x], pb = S.PBUB.data()[x];
  c.p = p;
  c.pbub = pb;
  const FluidProperties f = fluid_properties(S, pb, p);
  const float cr = INTERP(S.PGAS, S.CR, S.NGAS, pold);
  const float vp = S.VP.data()[x];
  c.vp_old = vp;
  c.vpn = float(((LD(p) - pold) * cr + 1) * vp);
  c.active = c.vpn > 0;
  c.bo = f.BO, c.bw = f.BW, c.bg = f.BG, c.rso = f.RSO, c.rsw = f.RSW;
  const double swold = S.SWOLD.data()[x], sgold = S.SGOLD.data()[x], soold = S.SOOLD.data()[x];
  c.water_old = double(vp) * swold / o.bw;
  c.oil_old = double(vp) * soold / o.bo;
  c.gas_old = double(vp) * (sgold / o.bg + double(o.rso) * soold / o.bo + double(o.rsw) * swold / o.bw);
  c.muo = o.muo, c.muw = o.muw, c.mug = o.mug;
  c.qo = S.QOBLK.data()[x], c.qw = S.QWBLK.data()[x], c.qg = S.QGBLK.data()[x];
  c.producer = c.qo >= 0 && c.qw >= 0 && c.qg >= 0 && (c.qo > 0 || c.qw > 0 || c.qg > 0);
  c.qt = 0;
  // The producer's total reservoir rate as the pressure equation weighed its source terms (the
  // start-of-step formation volume factors and solution ratios); its phases split by the same.
  c.wbo = o.bo, c.wbw = o.bw, c.wbg = o.bg, c.wrso = o.rso, c.wrsw = o.rsw;
  if (c.producer) {
    const double free_gas = std::max(0.0, c.qg - c.wrso * c.qo - c.wrsw * c.qw);
    c.qt = c.wbo * c.qo + c.wbw * c.qw + c.wbg * free_gas;
  }
}

void setup_face(const State& S, Face& f, const Old& L, const Old& U, float T, float eL, float eU, float pL,
                float pU) {
  f.on = T != 0;
  if (!f.on) return;
  const float g = float((LD(eL) - eU) * kHalfPsiPerFt);
  f.H[kOil] = float((LD(U.rhoo) + L.rhoo) * g);
  f.H[kWater] = float((LD(U.rhow) + L.rhow) * g + L.pcow - U.pcow);
  f.H[kGas] = float((LD(U.rhog) + L.rhog) * g + U.pcgo - L.pcgo);
  f.m[kOil] = double(T) * 4 / ((double(U.muo) + L.muo) * (double(U.bo) + L.bo));
  f.m[kWater] = double(T) * 4 / ((double(U.muw) + L.muw) * (double(U.bw) + L.bw));
  f.m[kGas] = double(T) * 4 / ((double(U.mug) + L.mug) * (double(U.bg) + L.bg));
  f.w[kOil] = (double(U.bo) + L.bo) * 0.5;
  f.w[kWater] = (double(U.bw) + L.bw) * 0.5;
  f.w[kGas] = (double(U.bg) + L.bg) * 0.5;
  f.rsom = (double(U.rso) + L.rso) * 0.5;
  f.rswm = (double(U.rsw) + L.rsw) * 0.5;
  // The total velocity of the pressure solution: start-of-step mobilities, upstream as the
  // pressure equation took them.
  const double x = double(pU) - pL;
  f.x0 = x;
  const double krL[3] = {L.kro, L.krw, L.krg}, krU[3] = {U.kro, U.krw, U.krg};
  f.U = 0;
  for (int p = 0; p < 3; ++p) f.U += f.w[p] * f.m[p] * (x + f.H[p] >= 0 ? krU[p] : krL[p]) * (x + f.H[p]);
  (void)S;
}

// The system has gas to balance: a solution ratio anywhere in the tables, free gas, or gas injected.
bool gas_present(const State& S) {
  for (int32_t i = 1; i <= S.NOIL; ++i)
    if (S.RSO(i) > 0) return true;
  for (int32_t i = 1; i <= S.NWAT; ++i)
    if (S.RSW(i) > 0) return true;
  if (S.RSOSLP > 0) return true;
  return false;
}

template <int NV>
class Update {
 public:
  Update(State& S, ImplicitWork& iw) : S_(S), iw_(iw), w_(iw.work) {}

  bool run(bool keep_last) {
    setup();
    StencilMatrix<NV>& J = iw_.matrix<NV>();
    J.resize(S_.II, S_.JJ, S_.KK);
    const std::size_t NB = w_.cell.size();
    // A Newton step that does not lower the largest residual is taken back to half its length,
    // at most kBacktracks times in a row (each an evaluation, counted as an iteration).
    double last = INFINITY;
    int backtracks = 0;
    for (int it = 0;; ++it) {
      const double norm = evaluate(J);
      if (norm <= kImplicitTolerance) break;
      if (it == kImplicitNewtonLimit || !std::isfinite(norm)) {
        ++S_.driver.implicit.failures;
        if (keep_last && std::isfinite(norm)) store();
        return false;
      }
      if (norm >= last && backtracks < kBacktracks) {
        ++backtracks;
        for (std::size_t x = 0; x < NB; ++x) {
          w_.sw[x] = (w_.sw[x] + w_.sw_last[x]) * 0.5;
          w_.sg[x] = (w_.sg[x] + w_.sg_last[x]) * 0.5;
        }
        continue;
      }
      backtracks = 0;
      last = norm;
      w_.sw_last = w_.sw;
      w_.sg_last = w_.sg;
      ++S_.driver.implicit.newton;
      for (std::size_t i = 0; i < NB * NV; ++i) w_.res[i] = -w_.res[i];
      const SolveResult r = stencil_solve<NV>(J, w_.res, w_.dx, kLinearTolerance, kLinearLimit, iw_.solve<NV>());
      S_.driver.implicit.linear += r.iterations;
      apply_change();
    }
    store();
    return true;
  }

 private:

  template <class Body>
  void rows(Body&& body) {
    const int II = S_.II, NR = S_.JJ * S_.KK;
    row_parts(block_threads(S_, long(II) * NR), NR, [&](int r0, int r1, int) {
      for (int r = r0; r < r1; ++r) body(r);
    });
  }

  void setup() {
    State& S = S_;
    const int II = S.II, JJ = S.JJ, KK = S.KK;
    const std::size_t NB = std::size_t(II) * JJ * KK;
    // Every entry read is written below: the arrays are only sized.
    w_.cell.resize(NB);
    w_.old.resize(NB);
    w_.kr.resize(NB);
    w_.sw.resize(NB);
    w_.sg.resize(NB);
    w_.res.assign(NB * NV, 0.0);
    w_.rowmax.assign(std::size_t(JJ) * KK, 0.0);
    for (int d = 0; d < 3; ++d) {
      w_.face[d].resize(NB);
      w_.flow[d].resize(NB);
    }
    rows([&](int r) {
      for (std::size_t x = std::size_t(r) * II, e = x + II; x < e; ++x) {
        w_.old[x] = old_values(S, x);
        setup_cell(S, x, w_.cell[x], w_.old[x]);
        w_.sw[x] = S.SWOLD.data()[x];
        w_.sg[x] = NV == 2 ? S.SGOLD.data()[x] : 0.0;
      }
    });
    const std::size_t row = II, layer = std::size_t(II) * JJ;
    rows([&](int r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        const std::size_t x = S.P.offset(I, J, K);
        const float* P = S.P.data();
        const float* EL = S.ELEV.data();
        if (I < II)
          setup_face(S, w_.face[0][x], w_.old[x], w_.old[x + 1], S.TX(I + 1, J, K), EL[x], EL[x + 1], P[x], P[x + 1]);
        if (J < JJ)
          setup_face(S, w_.face[1][x], w_.old[x], w_.old[x + row], S.TY(I, J + 1, K), EL[x], EL[x + row], P[x],
                     P[x + row]);
        if (K < KK)
          setup_face(S, w_.face[2][x], w_.old[x], w_.old[x + layer], S.TZ(I, J, K + 1), EL[x], EL[x + layer], P[x],
                     P[x + layer]);
      }
    });
  }

  // The relative permeabilities, face flows, residuals and Jacobian at the iterate; returns the
  // largest scaled residual.
  double evaluate(StencilMatrix<NV>& A) {
    State& S = S_;
    const int II = S.II, JJ = S.JJ, KK = S.KK;
    const std::size_t row = II, layer = std::size_t(II) * JJ;
    rows([&](int r) {
      for (std::size_t x = std::size_t(r) * II, e = x + II; x < e; ++x) {
        const double sw = w_.sw[x], sg = w_.sg[x];
        w_.kr[x][kOil] = kr_of(S.SAT, S.KRO, S.NSAT, 1 - sw - sg);
        w_.kr[x][kWater] = kr_of(S.SAT, S.KRW, S.NSAT, sw);
        w_.kr[x][kGas] = NV == 2 && sg > 0 ? kr_of(S.SAT, S.KRG, S.NSAT, sg) : Kr{};
      }
    });
    const std::size_t step[3] = {1, row, layer};
    rows([&](int r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      const bool has[3] = {false, J < JJ, K < KK};
      for (int I = 1; I <= II; ++I) {
        const std::size_t x = std::size_t(r) * II + std::size_t(I - 1);
        for (int d = 0; d < 3; ++d) {
          const bool h = d == 0 ? I < II : has[d];
          w_.flow[d][x] = h ? face_flow(w_.face[d][x], w_.kr[x], w_.kr[x + step[d]], NV + 1) : Flow{};
        }
      }
    });
    const double DT = S.DELT;
    rows([&](int r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      double big = 0;
      for (int I = 1; I <= II; ++I) {
        const std::size_t x = std::size_t(r) * II + std::size_t(I - 1);
        Cell& c = w_.cell[x];
        Block<NV>& D = A.D[x];
        D = Block<NV>{};
        for (int d = 0; d < 6; ++d) A.O[d][x] = Block<NV>{};
        double* R = &w_.res[x * NV];
        if (!c.active) {
          for (int v = 0; v < NV; ++v) {
            R[v] = 0;
            D.a[v][v] = 1;
          }
          continue;
        }
        const double sw = w_.sw[x], sg = w_.sg[x], so = 1 - sw - sg;
        double rr[2], jd[2][2];
        rr[0] = c.vpn * sw / c.bw - c.water_old;
        jd[0][0] = c.vpn / c.bw;
        jd[0][1] = 0;
        rr[1] = c.vpn * (sg / c.bg + c.rso * so / c.bo + c.rsw * sw / c.bw) - c.gas_old;
        jd[1][0] = c.vpn * (c.rsw / c.bw - c.rso / c.bo);
        jd[1][1] = c.vpn * (1 / c.bg - c.rso / c.bo);
        // Faces: the upper ones (E, N, B) hold this block as L, the lower ones as U.
        const bool has[6] = {I > 1, I < II, J > 1, J < JJ, K > 1, K < KK};
        for (int d = 0; d < 6; ++d) {
          if (!has[d]) continue;
          const int t = d / 2;
          const bool upper = d % 2 == 1;
          const Flow& f = upper ? w_.flow[t][x] : w_.flow[t][x - step[t]];
          const double sign = upper ? 1 : -1;  // into this block
          const int mine = upper ? 0 : 1, theirs = 1 - mine;
          Block<NV>& O = A.O[d][x];
          for (int e = 0; e < NV; ++e) {
            rr[e] -= DT * sign * f.E[e];
            for (int v = 0; v < NV; ++v) {
              jd[e][v] -= DT * sign * f.dE[e][mine][v];
              O.a[e][v] -= DT * sign * f.dE[e][theirs][v];
            }
          }
        }
        wells(c, w_.kr[x], DT, rr, jd);
        const double scale[2] = {c.bw / c.vpn, c.bg / c.vpn};
        for (int e = 0; e < NV; ++e) {
          R[e] = rr[e] * scale[e];
          big = std::max(big, std::fabs(R[e]));
          for (int v = 0; v < NV; ++v) D.a[e][v] = jd[e][v] * scale[e];
          for (int d = 0; d < 6; ++d)
            for (int v = 0; v < NV; ++v) A.O[d][x].a[e][v] *= scale[e];
        }
      }
      w_.rowmax[r] = big;
    });
    double big = 0;
    for (double v : w_.rowmax) big = std::max(big, v);
    return big;
  }

  // The source terms of the block at the iterate: a producer splits its total reservoir rate by
  // the phases' mobilities at its new saturations; any other block keeps its terms.
  static void wells(Cell& c, const std::array<Kr, 3>& kr, double DT, double rr[2], double jd[2][2]) {
    if (!c.producer) {
      rr[0] += DT * c.qw;
      rr[1] += DT * c.qg;
      return;
    }
    const double mu[3] = {c.muo, c.muw, c.mug};
    double lam[3], tot = 0;
    for (int p = 0; p < 3; ++p) tot += (lam[p] = kr[p].v / mu[p]);
    if (!(tot > 0)) {
      c.qo = c.qw = c.qg = 0;
      return;
    }
    const double b[3] = {c.wbo, c.wbw, c.wbg};
    double q[3];
    for (int p = 0; p < 3; ++p) q[p] = c.qt * lam[p] / tot / b[p];
    c.qo = q[kOil];
    c.qw = q[kWater];
    c.qg = q[kGas] + c.wrso * q[kOil] + c.wrsw * q[kWater];
    rr[0] += DT * c.qw;
    rr[1] += DT * c.qg;
    for (int s = 0; s < 3; ++s) {
      // By the relative permeability of phase s: d(lam_p / tot) = (delta - lam_p / tot) / (mu_s tot).
      double dq[3];
      for (int p = 0; p < 3; ++p) dq[p] = c.qt / b[p] * ((p == s ? 1.0 : 0.0) - lam[p] / tot) / (mu[s] * tot);
      const double dw = dq[kWater], dg = dq[kGas] + c.wrso * dq[kOil] + c.wrsw * dq[kWater];
      double ds[2] = {0, 0};
      if (s == kOil) ds[0] = ds[1] = -kr[s].d;
      if (s == kWater) ds[0] = kr[s].d;
      if (s == kGas) ds[1] = kr[s].d;
      for (int v = 0; v < 2; ++v) {
        jd[0][v] += DT * dw * ds[v];
        jd[1][v] += DT * dg * ds[v];
      }
    }
  }

  void apply_change() {
    const std::size_t NB = w_.cell.size();
    for (std::size_t x = 0; x < NB; ++x) {
      if (!w_.cell[x].active) continue;
      double d[2] = {w_.dx[x * NV], NV == 2 ? w_.dx[x * NV + 1] : 0.0};
      const double big = std::max(std::fabs(d[0]), std::fabs(d[1]));
      if (big > kNewtonChop) d[0] *= kNewtonChop / big, d[1] *= kNewtonChop / big;
      // The gas saturation may pass below 0 by the volume the pressure equation did not balance
      // (undersaturated oil): it is then no gas, and its relative permeability 0.
      double sw = std::clamp(w_.sw[x] + d[0], 0.0, 1.0);
      double sg = std::clamp(w_.sg[x] + d[1], -kGasBelowZero, 1.0);
      if (sw + sg > 1) sg = 1 - sw;
      w_.sw[x] = sw;
      w_.sg[x] = sg;
    }
  }

  // What SATUPD leaves: saturations, source terms, pore volumes, formation volume factors,
  // compressibilities, the in-place sums, the water velocities.
  // The oil the block loses by its faces and its source term at the solution, ft3/D.
  double oil_out(std::size_t x) const {
    const State& S = S_;
    const int II = S.II, JJ = S.JJ;
    const std::size_t step[3] = {1, std::size_t(II), std::size_t(II) * JJ};
    const int I = int(x % II) + 1, J = int((x / II) % JJ) + 1, K = int(x / step[2]) + 1;
    const bool has[6] = {I > 1, I < II, J > 1, J < JJ, K > 1, K < S.KK};
    double out = w_.cell[x].qo;
    for (int d = 0; d < 6; ++d) {
      if (!has[d]) continue;
      const int t = d / 2;
      out -= d % 2 == 1 ? w_.flow[t][x].Fo : -w_.flow[t][x - step[t]].Fo;
    }
    return out;
  }

  void store() {
    State& S = S_;
    const int II = S.II, JJ = S.JJ, KK = S.KK;
    const bool gas = NV == 2;
    const double DT = S.DELT;
    S.driver.implicit.excess.resize(w_.cell.size());
    rows([&](int r) {
      for (std::size_t x = std::size_t(r) * II, e = x + II; x < e; ++x) {
        Cell& c = w_.cell[x];
        if (!c.active) {
          S.SO.data()[x] = S.SOOLD.data()[x];
          S.SW.data()[x] = S.SWOLD.data()[x];
          S.SG.data()[x] = S.SGOLD.data()[x];
          continue;
        }
        // The oil from its own balance (the flows and source term of the solution); the gas then
        // from the gas the solution holds less that dissolved in the oil and water. Where the
        // three do not fill the pore volume, the next pressure equation takes the difference.
        const double swn = w_.sw[x], sgn = w_.sg[x], sor = 1 - swn - sgn;
        double oil = c.oil_old - DT * oil_out(x);
        if (oil < 0) oil = 0;
        const double water = c.vpn * swn / c.bw;
        const double gas_total = c.vpn * (sgn / c.bg + c.rso * sor / c.bo) + c.rsw * water;
        double sg = gas ? (gas_total - c.rso * oil - c.rsw * water) * c.bg / c.vpn : 0.0;
        // Oil holding less gas than its bubble point gives it is undersaturated oil of a lower
        // bubble point: the one of the gas it holds (its formation volume factor follows).
        if (gas && sg < 0 && oil > 0 && c.rso > 0) {
          const double rs = std::max(0.0, (gas_total - c.rsw * water) / oil);
          const float pb = std::min(c.pbub, INTERP(S.RSO, S.POIL, S.NOIL, float(rs)));
          const PressureRows rows = pressure_rows(S, pb, c.p);
          const FluidProperties f = fluid_properties(S, rows);
          c.pbub = pb;
          c.bo = f.BO;
          c.rso = f.RSO;
          S.PBUB.data()[x] = pb;
          sg = (gas_total - c.rso * oil - c.rsw * water) * c.bg / c.vpn;
        }
        // Without dissolved gas no free gas is kept, as in the explicit update.
        if (sg <= 0 || (c.rso <= 0 && c.rsw <= 0)) sg = 0;
        const float sw = float(swn), sgf = float(sg), so = float(oil * c.bo / c.vpn);
        S.SW.data()[x] = sw;
        S.SG.data()[x] = sgf;
        S.SO.data()[x] = so;
        S.driver.implicit.excess[x] = ((double(so) + sw + sgf) - 1) * c.vpn;
        if (c.producer) {
          S.QOBLK.data()[x] = float(c.qo);
          S.QWBLK.data()[x] = float(c.qw);
          S.QGBLK.data()[x] = float(c.qg);
        }
      }
    });
    store_velocities();
    // Each block's new properties on the threads; the sums in block order.
    w_.terms.resize(w_.cell.size());
    w_.comp.resize(w_.cell.size());
    rows([&](int r) {
      for (std::size_t x = std::size_t(r) * II, e = x + II; x < e; ++x) {
        const Cell& c = w_.cell[x];
        const float vpn = float(c.vpn);
        S.VP.data()[x] = vpn;
        S.BOBLK.data()[x] = float(c.bo);
        S.BWBLK.data()[x] = float(c.bw);
        S.BGBLK.data()[x] = float(c.bg);
        const float so = S.SO.data()[x], sw = S.SW.data()[x], sg = S.SG.data()[x];
        const Compress k = compressibilities(S, c.p, c.pbub, float(c.bo), float(c.bw), float(c.bg));
        w_.comp[x] = k;
        S.CT.data()[x] = float(((LD(k.cr) + LD(k.co) * so) + LD(k.cw) * sw) + LD(k.cg) * sg);
        w_.terms[x] = in_place_terms(vpn, so, sw, sg, float(c.bo), float(c.bw), float(c.bg), float(c.rso), float(c.rsw));
      }
    });
    static const textio::Layout kLine(R"L(1X, 3I3, 8E15.6)L");
    clear_in_place_sums(S);
    std::size_t x = 0;
    for (int K = 1; K <= KK; ++K)
      for (int J = 1; J <= JJ; ++J)
        for (int I = 1; I <= II; ++I, ++x) {
          S.VPSUM = float(LD(S.VPSUM) + S.VP.data()[x]);
          add_in_place(S, w_.terms[x]);
          if (S.N == S.NEXTARR) {
            const Compress& k = w_.comp[x];
            const Cell& c = w_.cell[x];
            S.out().write(kLine, {I, J, K, k.cr, k.co, float(c.rso), k.cw, float(c.rsw), k.cg});
          }
        }
  }

  // Block and face water velocities (ft/D, positive toward increasing index) from the flows of
  // the converged iterate, as the chemical transport reads them.
  void store_velocities() {
    State& S = S_;
    const int II = S.II, JJ = S.JJ, KK = S.KK;
    const std::size_t step[3] = {1, std::size_t(II), std::size_t(II) * JJ};
    rows([&](int r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        const std::size_t x = std::size_t(r) * II + std::size_t(I - 1);
        const std::size_t tl = S.TLO[0].offset(I, J, K);
        const bool has[6] = {I > 1, I < II, J > 1, J < JJ, K > 1, K < KK};
        double v[6] = {};
        for (int d = 0; d < 6; ++d) {
          if (!has[d]) continue;
          const int t = d / 2;
          const bool upper = d % 2 == 1;
          const std::size_t xn = upper ? x + step[t] : x - step[t];
          const double in = upper ? w_.flow[t][x].Fw : -w_.flow[t][x - step[t]].Fw;
          double area;
          if (t == 0) area = double(S.DY.data()[xn]) * S.DZ.data()[xn];
          else if (t == 1) area = double(S.DX.data()[xn]) * S.DZ.data()[xn];
          else area = double(S.DX.data()[xn]) * S.DY.data()[xn];
          v[d] = in / area;
        }
        auto block = [&](int lo, int hi) {
          double b = 0;
          if (has[lo]) b += v[lo] * 0.5;
          if (has[hi]) b -= v[hi] * 0.5;
          if (!has[lo] || !has[hi]) b *= 2;
          return float(b);
        };
        S.VWX.data()[x] = block(dir::W, dir::E);
        S.VWY.data()[x] = block(dir::S, dir::N);
        S.VWZ.data()[x] = block(dir::T, dir::B);
        for (int d = 0; d < 6; ++d) S.VWFACE[d].data()[tl] = has[d] ? float(d % 2 == 0 ? v[d] : -v[d]) : 0.0f;
      }
    });
  }

  State& S_;
  ImplicitWork& iw_;
  Work& w_;
};

}  // namespace

bool IMPSAT(State& S, bool keep_last) {
  if (!S.transport.implicit) S.transport.implicit = std::make_shared<ImplicitWork>();
  ImplicitWork& work = *S.transport.implicit;
  if (gas_present(S)) return Update<2>(S, work).run(keep_last);
  return Update<1>(S, work).run(keep_last);
}

}  // namespace permsim

namespace permsim {

void IMPBUB(State& S) {
  // Each block on its own values: any order.
  const int II = S.II, NR = S.JJ * S.KK;
  row_parts(block_threads(S, long(II) * NR), NR, [&S, II](int r0, int r1, int) {
    for (std::size_t x = std::size_t(r0) * II, e = std::size_t(r1) * II; x < e; ++x) {
      const float sg = S.SG.data()[x], so = S.SO.data()[x], p = S.P.data()[x], pb = S.PBUB.data()[x];
      if (!(sg > 0) || !(so > 0) || !(p > pb)) continue;
      const float vp = S.VP.data()[x];
      if (!(vp > 0)) continue;
      // Undersaturated oil beside free gas: the oil takes up gas until it is saturated at p.
      const double bo = S.BOBLK.data()[x], bg = S.BGBLK.data()[x];
      const double rso = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
      const double rsat = INTERP(S.POIL, S.RSO, S.NOIL, p);
      const double oil = double(vp) * so / bo;     // stock tank
      const double free_gas = double(vp) * sg / bg;  // SCF
      const double take = std::min(free_gas, std::max(0.0, (rsat - rso) * oil));
      if (!(take > 0)) continue;
      const float pbn = INTERP(S.RSO, S.POIL, S.NOIL, float(rso + take / oil));
      const float pbx = std::min(pbn, p);
      const double bon = INTPVT(pbx, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
      S.PBUB.data()[x] = pbx;
      S.BOBLK.data()[x] = float(bon);
      const float son = float(oil * bon / vp), sgn = float((free_gas - take) * bg / vp);
      // The oil swells by less than the gas it takes up occupied: the fluids' volume changes.
      std::vector<double>& excess = S.driver.implicit.excess;
      if (x < excess.size()) excess[x] += ((double(son) - so) + (double(sgn) - sg)) * vp;
      S.SO.data()[x] = son;
      S.SG.data()[x] = sgn;
    }
  });
}

}  // namespace permsim

namespace permsim {

void IMPVEX(State& S, float RDELT) {
  const std::vector<double>& v = S.driver.implicit.excess;
  if (v.empty()) return;
  // Over at least kExcessDays: a short step does not have to move the whole volume at once.
  const double rate = std::min(double(RDELT), 1 / kExcessDays);
  float* const B = S.B.data();
  for (std::size_t x = 0; x < v.size(); ++x)
    if (v[x] != 0) B[x] = float(LD(B[x]) - LD(v[x]) * rate);
}

}  // namespace permsim
