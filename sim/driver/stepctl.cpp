// Step control of the implicit saturation update.
#include "sim/driver/stepctl.h"

#include <algorithm>
#include <string>

#include "sim/transport/implicit_sat.h"

namespace permsim {

namespace {
// A change equal to its target gives a factor of 1 whatever w is; a larger w allows more growth
// and softens the cuts.
constexpr double kWeight = 1;         // w: the growth at no change is 1 + w
// With w = 1 this takes hold once a change exceeds 19 times its target: 2 / (19 + 1) = 0.1.
constexpr double kLeastFactor = 0.1;  // the shortest next step, as a fraction of the last
}  // namespace

// A target of zero or less yields the full growth of 2, so the other target decides. With DSMAX
// 0.1 and DSSTEP 0.3 the factor is 0.2 / 0.4 = 0.5. Keeping the upper bound at 1 or more also
// keeps the clamp's bounds in order.
float implicit_next_step(const State& S) {
  auto toward = [](double target, double change) {
    if (!(target > 0)) return 1 + kWeight;
    return (1 + kWeight) * target / (change + kWeight * target);
  };
  double f = std::min(toward(S.DSMAX, S.DSSTEP), toward(S.DPMAX, S.DPSTEP));
  const double most = S.FACINC >= 1 ? double(S.FACINC) : 1.0;
  f = std::clamp(f, kLeastFactor, most);
  return float(double(S.DELT) * f);
}

// The factor stays strictly between 0 and 1, so each repetition shortens DELT until the loop's
// shortest step ends them.
float implicit_retry_factor(const State& S) { return S.FACDEC > 0 && S.FACDEC < 1 ? S.FACDEC : 0.5f; }

// Failures include the unconverged ones: 5 with 2 unconverged reads as 3 repeated.
std::string implicit_scheme_note(const State& S) {
  if (!implicit_saturations(S)) return "";
  const auto& m = S.driver.implicit;
  std::string s = "; scheme: implicit saturations, pressure by ";
  s += multigrid_pressure(S) ? "the multigrid solver (METHOD 14)" : "line relaxation (METHOD 12)";
  s += ", " + std::to_string(m.newton) + " Newton iterations, " + std::to_string(m.linear) + " linear iterations";
  if (m.failures > m.unconverged) s += ", " + std::to_string(m.failures - m.unconverged) + " failed Newton iterations repeated";
  if (m.unconverged > 0) s += ", " + std::to_string(m.unconverged) + " accepted unconverged at the shortest step";
  if (m.substeps > 0) s += ", " + std::to_string(m.substeps) + " chemical sub-steps";
  return s;
}

}  // namespace permsim
