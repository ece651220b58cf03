// Distribution print-out: the step report and the maps on the main report.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void PRTPS(State& S, int32_t NP, float DT);
}  // namespace permsim
