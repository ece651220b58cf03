// Stop of a run whose solution is no longer made of finite numbers.
#pragma once
#include <stdexcept>

#include "sim/driver/state.h"

namespace permsim {

// Exit status of a run stopped because its pressures or saturations became non-finite.
inline constexpr int kNumericalFailureStatus = 3;

struct NumericalFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws NumericalFailure naming the first block whose pressure or saturations are not finite.
void check_finite(const State& S);

}  // namespace permsim
