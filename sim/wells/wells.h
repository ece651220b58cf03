// Wells: the well data sets and the wells' block source terms.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void NODES(State& S, int32_t& NWELL);   // reads one well data set, echoes it, computes the PIs
void QRATE(State& S, int32_t NWELL);    // mobilities and source terms of every completion
void PRATEI(State& S, int32_t NWELL);   // implicit pressure-specified wells into E and B
void PRATEO(State& S, int32_t NWELL);   // their source terms from the solved pressures
}  // namespace permsim
