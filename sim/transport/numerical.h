// A solution no longer made of finite numbers ends the run (status kNumericalFailureStatus).
#pragma once
#include <stdexcept>

#include "sim/store/state.h"

namespace permsim {

struct NumericalFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws NumericalFailure naming the first block whose pressure or saturations are not finite.
void check_finite(const State& S);

}  // namespace permsim
