// Chemical gel-treatment model: input, transport, reactions, resistance factor, water viscosity.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void GELDATA(State& S);
void GEL(State& S);
// One chemical step over DELT as GEL takes it, the chemical report's maps only with reports.
void GELSTEP(State& S, bool reports);
// The chemical step of a long flow step in sub-steps short enough for its explicit convection
// (each GELSTEP over a part of DELT, the pressures and water saturations between the step's start
// and end taken linearly); returns the number of sub-steps.
int32_t GELSUB(State& S);
void RXRATE(State& S, int32_t c, float& R);
void RFACTOR(State& S);
void DELTMUW(State& S);
}  // namespace permsim
