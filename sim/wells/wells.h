// Wells: the well data sets and the wells' block source terms.
#pragma once
#include <functional>
#include <string>

#include "sim/store/state.h"

namespace permsim {
void NODES(State& S, int32_t& NWELL);   // reads one well data set, echoes it, computes the PIs
void QRATE(State& S, int32_t NWELL);    // mobilities and source terms of every completion
void PRATEI(State& S, int32_t NWELL);   // implicit pressure-specified wells into E and B
void PRATEO(State& S, int32_t NWELL);   // their source terms from the solved pressures

// Kinds 4 to 6 and -4 to -6: a rate target with a pressure limit, a pressure with a rate limit.
bool SWITCHING(int32_t kind);
bool ANYSWITCHING(const State& S, int32_t NWELL);
// The control of well n as its well record has just been read (old_kind and old_id: what the
// well number held before): a well given again with the same kind and identifier keeps its control.
void CTRLINIT(State& S, int32_t n, int32_t old_kind, const std::string& old_id);
// The pressure solution of the attempt with the switching wells in it (solve runs the pressure
// solver on E, B and P), their controls decided within it, and their source terms.
void WELLSOLVE(State& S, int32_t NWELL, const std::function<void()>& solve);
// Lines of the main report for the wells whose control the accepted step switched.
void WELLSWITCHES(State& S);
}  // namespace permsim
