// Face transmissibilities from block sizes and permeabilities, with the size correction of unequal
// neighbours and the residual resistance factor; then their node modifications and distributions.
//
// TRAN1 runs once, at start-up. The transmissibilities it leaves stay in force for the whole run:
// the run's residual resistance factors reach the flow through the well terms and the water
// viscosity only, never through TX, TY, TZ, and nothing recomputes them during the run.
#include <string>

#include "sim/grid/grid.h"
#include "sim/grid/grid_common.h"

namespace permsim {
namespace {

using textio::Layout;

constexpr float kTransConst = 0.012656f;  // twice md ft / cp -> ft3/D/psi (half-block lengths)

std::string section(const std::string& s) { return s + " in the transmissibility section"; }

// Own size over the weighted mean (2 x own + both neighbours) / 4 of the sizes along the line.
float size_factor(float lo, float own, float hi) {
  return float((LD(4.0f) * own) / ((LD(2.0f) * own + hi) + lo));
}

void block_conductances(State& S) {
  GridOwn& G = S.grid;
  G.A1.resize(S.II, S.JJ, S.KK);
  G.A2.resize(S.II, S.JJ, S.KK);
  G.A3.resize(S.II, S.JJ, S.KK);
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        float FX = 1, FY = 1, FZ = 1;
        if (1 < I && I < S.II) FX = size_factor(S.DX(I - 1, J, K), S.DX(I, J, K), S.DX(I + 1, J, K));
        if (1 < J && J < S.JJ) FY = size_factor(S.DY(I, J - 1, K), S.DY(I, J, K), S.DY(I, J + 1, K));
        if (1 < K && K < S.KK) FZ = size_factor(S.DZ(I, J, K - 1), S.DZ(I, J, K), S.DZ(I, J, K + 1));
        G.A1(I, J, K) = float(((LD(FX) * S.KX(I, J, K)) * S.DY(I, J, K)) * S.DZ(I, J, K));
        G.A2(I, J, K) = float(((LD(FY) * S.KY(I, J, K)) * S.DX(I, J, K)) * S.DZ(I, J, K));
        G.A3(I, J, K) = float(((LD(FZ) * S.KZ(I, J, K)) * S.DX(I, J, K)) * S.DY(I, J, K));
        const float rrf = S.RRF(I, J, K);
        if (rrf > 1.0f) {
          G.A1(I, J, K) = float(LD(G.A1(I, J, K)) / rrf);
          G.A2(I, J, K) = float(LD(G.A2(I, J, K)) / rrf);
          G.A3(I, J, K) = float(LD(G.A3(I, J, K)) / rrf);
        }
      }
}

// Harmonic combination of the conductances a (low side, size dlo) and b (high side, size dhi).
// Without conductance on either side (zero denominator) the face carries nothing.
float face(float a, float b, float dlo, float dhi) {
  const LD den = LD(dhi) * a + LD(dlo) * b;
  if (den == 0) return 0.0f;
  return float(((LD(a) * kTransConst) * b) / den);
}

void transmissibilities(State& S) {
  const GridOwn& G = S.grid;
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 2; I <= S.II; ++I)
        S.TX(I, J, K) = face(G.A1(I - 1, J, K), G.A1(I, J, K), S.DX(I - 1, J, K), S.DX(I, J, K));
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 2; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I)
        S.TY(I, J, K) = face(G.A2(I, J - 1, K), G.A2(I, J, K), S.DY(I, J - 1, K), S.DY(I, J, K));
  for (int32_t K = 2; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I)
        S.TZ(I, J, K) = face(G.A3(I, J, K - 1), G.A3(I, J, K), S.DZ(I, J, K - 1), S.DZ(I, J, K));
}

struct FaceLayouts {
  Layout mods, dist;
};

const FaceLayouts& face_layouts(int d) {
  static const std::vector<FaceLayouts> L = [] {
    std::vector<FaceLayouts> v;
    for (const char* n : {"TX", "TY", "TZ"}) {
      const std::string t = std::string("**********TRANSMISSIBILITY (") + n + ")";
      v.push_back({Layout("/, /, T15, \"" + t + R"( NODE MODIFICATIONS", "**********", /, /, T15, "     I    J    K         NEW )" +
                          n + " VALUE\""),
                   Layout("/, /, T15, \"" + t + R"( DISTRIBUTION", "**********", /)")});
    }
    return v;
  }();
  return L[static_cast<std::size_t>(d)];
}

// Modification records and, when MODPRT = 1, the distribution of each face array (the rows show
// for each block the face on its low side, K = 1..KK, J = 1..JJ, I = 1..II).
void read_face_mods(State& S) {
  int32_t count[3] = {0, 0, 0};  // NTXMOD, NTYMOD, NTZMOD
  int32_t MODPRT = 0;
  S.deck().title(section("the title line before NTXMOD, NTYMOD, NTZMOD, MODPRT"));
  S.deck().read({count[0], count[1], count[2], MODPRT}, section("NTXMOD, NTYMOD, NTZMOD, MODPRT"));
  static const Layout kTransmissibilityRow(R"(1X, 20F6.1)");
  F3* arrays[3] = {&S.TX, &S.TY, &S.TZ};
  const char* names[3] = {"TX", "TY", "TZ"};
  gridio::ModIndex at;
  for (int d = 0; d < 3; ++d) {
    F3& A = *arrays[d];
    const std::string n = names[d];
    gridio::ModTarget t{A,
                        A.size1(),
                        A.size2(),
                        A.size3(),
                        "a " + n + " modification record in the transmissibility section",
                        "I, J, K, new " + n + " value",
                        true,
                        d};
    gridio::read_modifications(S, count[d], face_layouts(d).mods, t, at);
    if (MODPRT == 1) gridio::write_distribution(S, face_layouts(d).dist, kTransmissibilityRow, A, S.II, S.JJ, S.KK);
  }
}

}  // namespace

void TRAN1(State& S) {
  block_conductances(S);
  transmissibilities(S);
  read_face_mods(S);
}

}  // namespace permsim
