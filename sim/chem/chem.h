// Chemical gel-treatment model: input, transport, reactions, resistance factor, water viscosity.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void GELDATA(State& S);
void GEL(State& S);
void RXRATE(State& S, int32_t c, float& R);
void RFACTOR(State& S);
void DELTMUW(State& S);
}  // namespace permsim
