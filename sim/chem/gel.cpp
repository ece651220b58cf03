// Chemical transport step: advances the five components over one accepted time step by dispersion,
// upwind convection, reaction, adsorption, wells and the change of water content, then updates the
// resistance factor and the water viscosity and writes the chemical report.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/chem/chem.h"

namespace permsim {

namespace {

constexpr float kCw = 3.05E-06f;  // water compressibility of the chemical model, 1/psi

// Widest stencil half-width any block can use: min(I - 1, n - I) over the grid, and NDIFF.
int32_t widest_stencil(const State& S) {
  const int32_t n = std::max({S.II, S.JJ, S.KK});
  return std::max<int32_t>(1, std::min<int32_t>(S.NDIFF, (n - 1) / 2));
}

// Weights of the central differences of order 2m: A(1,1) = 1, A(m,1) = 2m / (m + 1),
// A(m,j) = (m - j + 1) A(m,j-1) / (m + j). Rows beyond the widest usable stencil would never be
// read, so the table stops there (a large NDIFF costs nothing).
void difference_coefficients(State& S) {
  F2& A = S.chem.DIFCOEF;
  const int32_t rows = widest_stencil(S);
  if (A.size1() != rows) A.resize(rows, rows);
  A(1, 1) = 1.0f;
  for (int32_t m = 2; m <= rows; ++m) {
    A(m, 1) = float(LD(2 * m) / (m + 1));
    for (int32_t j = 2; j <= m; ++j) A(m, j) = float(LD(m - j + 1) * A(m, j - 1) / (m + j));
  }
}

struct Derivatives {
  float d1 = 0, d2 = 0;  // first and second derivative
};

// Derivatives of f along one direction at position i of n positions, spacing d: central
// differences of half-width min(i - 1, n - i, NDIFF), one-sided at the ends of the grid.
template <class F>
Derivatives derivatives(const State& S, int32_t i, int32_t n, float d, F f) {
  const F2& A = S.chem.DIFCOEF;
  const int32_t m = std::min({i - 1, n - i, S.NDIFF});
  Derivatives r;
  if (m >= 1) {
    LD s1 = 0, s2 = 0;
    for (int32_t j = 1; j <= m; ++j) {
      const LD a = (j % 2 == 1 ? 1 : -1) * LD(A(m, j));
      s1 = s1 + a * (LD(f(i + j)) - f(i - j)) / (LD(2 * j) * d);
      s2 = s2 + a * (LD(f(i + j)) - LD(2) * f(i) + f(i - j)) / ((LD(j) * d) * (LD(j) * d));
    }
    r.d1 = float(s1);
    r.d2 = float(s2);
  } else if (m == 0 && n == 2) {
    r.d1 = float((LD(f(2)) - f(1)) / d);
  } else if (m == 0 && n >= 3 && i == 1) {
    r.d1 = float((LD(-3) * f(1) + LD(4) * f(2) - f(3)) / (LD(2) * d));
    r.d2 = float((LD(f(1)) - LD(2) * f(2) + f(3)) / (LD(d) * d));
  } else if (m == 0 && n >= 3 && i == n) {
    r.d1 = float((LD(3) * f(n) - LD(4) * f(n - 1) + f(n - 2)) / (LD(2) * d));
    r.d2 = float((LD(f(n)) - LD(2) * f(n - 1) + f(n - 2)) / (LD(d) * d));
  }
  // Otherwise (one position, NDIFF = 0 in the interior, NDIFF < 0): no derivative.
  return r;
}

// Difference of a block field along X or Y: central inside, second-order one-sided at the ends.
// With two blocks the one difference there is; with one block none.
template <class F>
LD plane_difference(int32_t i, int32_t n, float d, F f) {
  if (n == 1) return 0;
  if (n == 2) return (LD(f(2)) - f(1)) / d;
  if (i == 1) return (LD(-3) * f(1) + LD(4) * f(2) - f(3)) / (LD(2) * d);
  if (i == n) return (LD(3) * f(n) - LD(4) * f(n - 1) + f(n - 2)) / (LD(2) * d);
  return (LD(f(i + 1)) - f(i - 1)) / (LD(2) * d);
}

// Difference of a block field along Z: first-order at the top and bottom layers.
template <class F>
LD layer_difference(int32_t k, int32_t n, float d, F f) {
  if (n == 1) return 0;
  if (k == 1) return (LD(f(k + 1)) - f(k)) / d;
  if (k == n) return (LD(f(k)) - f(k - 1)) / d;
  return (LD(f(k + 1)) - f(k - 1)) / (LD(2) * d);
}

// Upwind convection through the two faces of a block along one direction: uPlus is the velocity
// of the face toward i + 1, uMinus that of the face toward i - 1 (positive toward increasing index).
template <class F>
float upwind(int32_t i, int32_t n, float d, float uMinus, float uPlus, F f) {
  if (n == 1) return 0.0f;
  const float cPlus = i < n ? (uPlus >= 0 ? f(i) : f(i + 1)) : 0.0f;
  const float cMinus = i > 1 ? (uMinus >= 0 ? f(i - 1) : f(i)) : 0.0f;
  if (i == 1) return float(LD(uPlus) * cPlus / d);
  if (i == n) return float(-(LD(uMinus) * cMinus) / d);
  return float((LD(uPlus) * cPlus - LD(uMinus) * cMinus) / d);
}

// Gradient term of one direction: the change of porosity, pressure and saturation of the water
// along it, for the inaccessible pore volume factor ipv.
float gradient(const State& S, LD dphi, LD dp, LD dsw, int32_t I, int32_t J, int32_t K, float ipv) {
  const float phio = S.PHIO(I, J, K), swold = S.SWOLD(I, J, K), rhow = S.RHOSCW;
  return float((dphi * (LD(rhow) * swold) + dp * ((LD(phio) * kCw) * swold) + dsw * (LD(phio) * rhow)) * ipv);
}

// Gradient terms of the water content along X, Y and Z.
struct Gradients {
  float GX, GY, GZ;
};

Gradients water_content_gradients(const State& S, int32_t I, int32_t J, int32_t K, float ipv) {
  const int32_t II = S.II, JJ = S.JJ, KK = S.KK;
  const float dx = S.DX(I, J, K), dy = S.DY(I, J, K), dz = S.DZ(I, J, K);
  Gradients g;
  g.GX = gradient(S, plane_difference(I, II, dx, [&](int32_t i) { return S.PHIO(i, J, K); }),
                  plane_difference(I, II, dx, [&](int32_t i) { return S.POLD(i, J, K); }),
                  plane_difference(I, II, dx, [&](int32_t i) { return S.SWOLD(i, J, K); }), I, J, K, ipv);
  g.GY = gradient(S, plane_difference(J, JJ, dy, [&](int32_t j) { return S.PHIO(I, j, K); }),
                  plane_difference(J, JJ, dy, [&](int32_t j) { return S.POLD(I, j, K); }),
                  plane_difference(J, JJ, dy, [&](int32_t j) { return S.SWOLD(I, j, K); }), I, J, K, ipv);
  g.GZ = gradient(S, layer_difference(K, KK, dz, [&](int32_t k) { return S.PHIO(I, J, k); }),
                  layer_difference(K, KK, dz, [&](int32_t k) { return S.POLD(I, J, k); }),
                  layer_difference(K, KK, dz, [&](int32_t k) { return S.SWOLD(I, J, k); }), I, J, K, ipv);
  return g;
}

// The terms of a block's equation that do not change while its concentration is integrated.
struct BlockTerms {
  float T0 = 0;                    // dispersion, second derivatives
  float TX1 = 0, TY1 = 0, TZ1 = 0;  // dispersion, first derivatives with the water-content gradients
  float CR = 0;                    // convection less reaction
  float ADS = 0;                   // adsorption
  float DEN = 0;                   // accessible water of the block
};

// Dispersion terms; dispersion only across a block open on both faces of a direction.
void dispersion(const State& S, int32_t I, int32_t J, int32_t K, float ipv, const Derivatives& dcx,
                const Derivatives& dcy, const Derivatives& dcz, BlockTerms& t) {
  const float phio = S.PHIO(I, J, K), swold = S.SWOLD(I, J, K), rhow = S.RHOSCW;
  const bool openX = S.TX(I, J, K) != 0 && S.TX(I + 1, J, K) != 0;
  const bool openY = S.TY(I, J, K) != 0 && S.TY(I, J + 1, K) != 0;
  const bool openZ = S.TZ(I, J, K) != 0 && S.TZ(I, J, K + 1) != 0;
  LD disp2 = 0;
  if (openX) disp2 = LD(S.DISPX) * dcx.d2;
  if (openY) disp2 = disp2 + LD(S.DISPY) * dcy.d2;
  if (openZ) disp2 = disp2 + LD(S.DISPZ) * dcz.d2;
  const float DISP2 = float(disp2);
  t.T0 = float(LD(phio) * ipv * rhow * swold * DISP2);
  // Gradient terms of the water content.
  const Gradients g = water_content_gradients(S, I, J, K, ipv);
  t.TX1 = openX ? float(LD(S.DISPX) * g.GX * dcx.d1) : 0.0f;
  t.TY1 = openY ? float(LD(S.DISPY) * g.GY * dcy.d1) : 0.0f;
  t.TZ1 = openZ ? float(LD(S.DISPZ) * g.GZ * dcz.d1) : 0.0f;
}

// Rate of change of the concentration at concentration Cs: dispersion, convection, reaction,
// the well, the change of water content and adsorption over the accessible water.
float slope(const State& S, int32_t c, int32_t I, int32_t J, int32_t K, float ipv, const BlockTerms& t, float Cs) {
  const float phio = S.PHIO(I, J, K), swold = S.SWOLD(I, J, K), rhow = S.RHOSCW;
  const float dx = S.DX(I, J, K), dy = S.DY(I, J, K), dz = S.DZ(I, J, K);
  const float q = S.QWBLK(I, J, K);
  const float p = S.P(I, J, K), sw = S.SW(I, J, K), delt = S.DELT;
  const float ACC = float(((LD(p) - S.POLD(I, J, K)) * (LD(swold) * kCw) + (LD(sw) - swold) * rhow) *
                          (LD(phio) * ipv * Cs));
  float WELL = 0;
  if (q < 0)
    WELL = float(LD(q) * S.CINJ(S.IWBLK(I, J, K), c) * rhow / (LD(dx) * dy * dz));
  else if (q > 0)
    WELL = float(LD(q) * Cs * rhow / (LD(dx) * dy * dz));
  return float((LD(t.T0) + t.TX1 + t.TY1 + t.TZ1 - t.CR - WELL - LD(ACC) / delt - t.ADS) / t.DEN);
}

// New concentration of component c in block (I, J, K).
float advance_block(State& S, int32_t c, int32_t I, int32_t J, int32_t K, float s) {
  const int32_t II = S.II, JJ = S.JJ, KK = S.KK;
  const int32_t L = S.comp_layer(c, K);
  const float dx = S.DX(I, J, K), dy = S.DY(I, J, K), dz = S.DZ(I, J, K);
  const float C = S.CONC(I, J, L);
  const float ipv = S.IPV(K, c);
  const float phio = S.PHIO(I, J, K), swold = S.SWOLD(I, J, K), rhow = S.RHOSCW;

  // Concentrations along the three lines through the block.
  auto cx = [&](int32_t i) { return S.CONC(i, J, L); };
  auto cy = [&](int32_t j) { return S.CONC(I, j, L); };
  auto cz = [&](int32_t k) { return S.CONC(I, J, S.comp_layer(c, k)); };
  const Derivatives dcx = derivatives(S, I, II, dx, cx);
  const Derivatives dcy = derivatives(S, J, JJ, dy, cy);
  const Derivatives dcz = derivatives(S, K, KK, dz, cz);

  // Convection with the face velocities published by the previous accepted step.
  const auto& U = S.UWFACE;
  const float UX = upwind(I, II, dx, U[dir::W](I, J, K), U[dir::E](I, J, K), cx);
  const float UY = upwind(J, JJ, dy, U[dir::S](I, J, K), U[dir::N](I, J, K), cy);
  const float UZ = upwind(K, KK, dz, U[dir::T](I, J, K), U[dir::B](I, J, K), cz);
  const float CONV = float((LD(UX) + UY + UZ) * rhow);

  BlockTerms t;
  dispersion(S, I, J, K, ipv, dcx, dcy, dcz, t);

  // Reaction, adsorption and the water content of the block.
  S.ICHEM = I;
  S.JCHEM = J;
  S.KCHEM = K;
  float R = 0;
  RXRATE(S, c, R);
  t.CR = float(LD(CONV) - LD(rhow) * phio * swold * R);
  t.ADS = float((1 - LD(phio)) * S.RHOROCK * S.ADSRATE(I, J, L));
  t.DEN = float(LD(phio) * ipv * rhow * swold);
  // A block without accessible water carries no chemical this step: it keeps its concentration.
  if (t.DEN == 0) return C;

  const float delt = S.DELT;
  auto f = [&](float Cs) { return slope(S, c, I, J, K, ipv, t, Cs); };
  float CN;
  const float k1 = f(C);
  if (S.QWBLK(I, J, K) != 0) {
    // A block with a well: one Euler step.
    CN = float(LD(C) + LD(k1) * delt);
  } else {
    // Runge-Kutta-Gill.
    const float k2 = f(float(LD(C) + (LD(k1) * 0.5f) * delt));
    const float k3 = f(float(LD(C) + ((1 - LD(s)) * k2 + (LD(s) - 0.5f) * k1) * delt));
    const float k4 = f(float(LD(C) + ((1 + LD(s)) * k3 - LD(s) * k2) * delt));
    CN = float(LD(C) + (((2 * (1 + LD(s))) * k3 + ((2 * (1 - LD(s))) * k2 + k1)) + k4) * delt / 6);
  }
  if (CN > S.CMAX(c)) CN = S.CMAX(c);
  if (CN < 0) CN = 0.0f;
  return CN;
}

// One row of blocks of a map on the chemical report.
void write_row(State& S, const F3& A, int32_t J, int32_t L) {
  static const textio::Layout kMapRow(R"(1X, 11E11.3)");
  std::vector<textio::Value> row;
  for (int32_t I = 1; I <= S.II; ++I) row.emplace_back(A(I, J, L));
  S.chemrep().write(kMapRow, row);
}

void write_component_map(State& S, int32_t c) {
  static const textio::Layout kMapTime(R"(/, /, T5, F15.3, " DAYS")");
  static const textio::Layout kMapComponent(R"(/, T5, "    COMPONENT =", I3)");
  if (c == 1) S.chemrep().write(kMapTime, {S.ETI});
  S.chemrep().write(kMapComponent, {c});
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J) write_row(S, S.CONCN, J, S.comp_layer(c, K));
}

// Map of a block array, layer by layer.
void write_block_map(State& S, const F3& A) {
  static const textio::Layout kMapLayer(R"(/, /, 1X, "K =", I2, /)");
  for (int32_t K = 1; K <= S.KK; ++K) {
    S.chemrep().write(kMapLayer, {K});
    for (int32_t J = 1; J <= S.JJ; ++J) write_row(S, A, J, K);
  }
}

void write_effect_maps(State& S) {
  static const textio::Layout kResistanceHead(R"(/, T5, "  RESIDUAL RESISTANCE FACTOR :")");
  static const textio::Layout kViscosityHead(R"(/, T5, "  INCREASE IN WATER VISCOSITY IN CENTIPOISES :")");
  S.chemrep().write(kResistanceHead);
  write_block_map(S, S.RRF);
  S.chemrep().write(kViscosityHead);
  write_block_map(S, S.DMUW);
}

}  // namespace

void GEL(State& S) { GELSTEP(S, true); }

void GELSTEP(State& S, bool reports) {
  difference_coefficients(S);
  const float s = float(1 / std::sqrt(LD(2)));
  for (int32_t c = 1; c <= kComponents; ++c) {
    for (int32_t K = 1; K <= S.KK; ++K)
      for (int32_t J = 1; J <= S.JJ; ++J)
        for (int32_t I = 1; I <= S.II; ++I) S.CONCN(I, J, S.comp_layer(c, K)) = advance_block(S, c, I, J, K, s);
    if (S.N == 1) S.TCHEMNEXT = S.CHEMINT;
    if (reports && S.ETI >= S.TCHEMNEXT) write_component_map(S, c);
  }

  for (int32_t L = 1; L <= kComponents * S.KK; ++L)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) S.CONC(I, J, L) = S.CONCN(I, J, L);
  RFACTOR(S);
  DELTMUW(S);

  if (reports && S.ETI >= S.TCHEMNEXT) {
    write_effect_maps(S);
    // Maps written at the start of the run (a chemical interval of 0 or less) keep the next time.
    if (S.ETI != 0) S.TCHEMNEXT = float(LD(S.ETI) + S.CHEMINT);
  }
}

}  // namespace permsim
