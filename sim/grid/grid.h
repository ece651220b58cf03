// Reservoir description: grid geometry, porosity and permeability, transmissibilities.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void GRID1(State& S);  // grid dimensions, block sizes, midpoint depths; summary-report heading
void PARM1(State& S);  // porosity and permeabilities with their node modifications
void TRAN1(State& S);  // face transmissibilities with their modifications
}  // namespace permsim
