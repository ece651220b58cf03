// Ends of a run other than the normal one: a solution no longer made of finite numbers, an internal error.
#pragma once
#include <stdexcept>

#include "sim/driver/state.h"

namespace permsim {

// Exit status of a run stopped because its pressures or saturations became non-finite.
inline constexpr int kNumericalFailureStatus = 3;
// Exit status of a run ended by a fault of the program itself.
inline constexpr int kInternalErrorStatus = 5;

struct NumericalFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws NumericalFailure naming the first block whose pressure or saturations are not finite.
void check_finite(const State& S);

// The whole program in the current directory under the given bounds (tests, fuzzing): returns
// the exit status; permsim_main() runs it with the default bounds.
int permsim_main(const RunLimits& limits);

}  // namespace permsim
