// Initial state: starting pressures, saturations and bubble points.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void UINIT1(State& S);
}  // namespace permsim
