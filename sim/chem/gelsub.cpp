// The chemical step of a long flow step (the implicit saturation update) in sub-steps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sim/chem/chem.h"

namespace permsim {

namespace {

// Courant number a sub-step keeps to for the upwind convection, and the dispersion number.
constexpr double kCourant = 0.5;
constexpr double kDiffusion = 0.25;
constexpr int32_t kMostSubsteps = 1000;

// Sub-steps the step DELT needs: the largest convective Courant number of any block (face water
// velocities over its accessible water per length) and the dispersion numbers, against their limits.
int32_t substeps(const State& S) {
  double most = 0, disp = 0;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) {
        const double water = double(S.PHIO(I, J, K)) * std::min(S.SWOLD(I, J, K), S.SW(I, J, K));
        if (!(water > 0)) continue;
        const auto& U = S.UWFACE;
        const double flow = (std::fabs(U[dir::W](I, J, K)) + std::fabs(U[dir::E](I, J, K))) / S.DX(I, J, K) +
                            (std::fabs(U[dir::S](I, J, K)) + std::fabs(U[dir::N](I, J, K))) / S.DY(I, J, K) +
                            (std::fabs(U[dir::T](I, J, K)) + std::fabs(U[dir::B](I, J, K))) / S.DZ(I, J, K);
        most = std::max(most, flow / water);
        const double d = S.DISPX / (double(S.DX(I, J, K)) * S.DX(I, J, K)) +
                         S.DISPY / (double(S.DY(I, J, K)) * S.DY(I, J, K)) +
                         S.DISPZ / (double(S.DZ(I, J, K)) * S.DZ(I, J, K));
        disp = std::max(disp, d);
      }
  const double n = std::max({1.0, std::ceil(most * S.DELT / kCourant), std::ceil(disp * S.DELT / kDiffusion)});
  return n >= kMostSubsteps ? kMostSubsteps : int32_t(n);
}

}  // namespace

int32_t GELSUB(State& S) {
  const int32_t n = substeps(S);
  if (n == 1) {
    GELSTEP(S, true);
    return 1;
  }
  // The end-of-step pressures and water saturations, the start-of-step ones and DELT are put back
  // after the sub-steps.
  const std::size_t nb = std::size_t(S.II) * std::size_t(S.JJ) * std::size_t(S.KK);
  const std::vector<float> p1(S.P.data(), S.P.data() + nb), p0(S.POLD.data(), S.POLD.data() + nb);
  const std::vector<float> s1(S.SW.data(), S.SW.data() + nb), s0(S.SWOLD.data(), S.SWOLD.data() + nb);
  const float delt = S.DELT;
  S.DELT = float(LD(delt) / n);
  auto at = [n](const std::vector<float>& a, const std::vector<float>& b, std::size_t x, int32_t m) {
    return float(LD(a[x]) + (LD(b[x]) - a[x]) * m / n);
  };
  for (int32_t m = 1; m <= n; ++m) {
    for (std::size_t x = 0; x < p1.size(); ++x) {
      S.POLD.data()[x] = at(p0, p1, x, m - 1);
      S.P.data()[x] = m == n ? p1[x] : at(p0, p1, x, m);
      S.SWOLD.data()[x] = at(s0, s1, x, m - 1);
      S.SW.data()[x] = m == n ? s1[x] : at(s0, s1, x, m);
    }
    GELSTEP(S, m == n);
  }
  std::copy(p0.begin(), p0.end(), S.POLD.data());
  std::copy(s0.begin(), s0.end(), S.SWOLD.data());
  S.DELT = delt;
  return n;
}

}  // namespace permsim
