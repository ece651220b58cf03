// The implicit saturation update (METHOD 12: line relaxation for the pressure, 14: the multigrid
// solver): after the pressure solution of the attempt, the water and gas balances of every block
// solved backward in time by Newton's method with the total velocity of every face and the total
// reservoir rate of every producing completion held at the pressure solution's.
#pragma once
#include "sim/store/state.h"

namespace permsim {

// The method codes that select the implicit saturation update, and the pressure solver they use.
inline bool implicit_saturations(const State& S) { return S.METHOD == 12 || S.METHOD == 14; }
inline bool multigrid_pressure(const State& S) { return S.METHOD == 4 || S.METHOD == 14; }

// Newton's method stops when every block's water and gas balance is met to this fraction of its
// pore volume (in saturation units), and fails after kImplicitNewtonLimit iterations.
inline constexpr double kImplicitTolerance = 1e-6;
inline constexpr int kImplicitNewtonLimit = 20;

// Saturations, block source terms of the producing completions, pore volumes, formation volume
// factors, compressibilities, in-place sums and water velocities of the attempt, as SATUPD leaves
// them. Returns false when Newton's method did not converge: the blocks are then left as they were,
// or, with keep_last (no shorter step is possible), given the last iterate.
bool IMPSAT(State& S, bool keep_last);

// The volume by which each block's fluids exceed its pore volume after the last accepted step
// (the implicit update keeps each phase's own balance), put into the pressure equation as a
// source over the step: the right sides B less excess x RDELT.
void IMPVEX(State& S, float RDELT);

// The bubble points of an accepted step of the implicit update (in place of GASCLEAN and
// PBUPDATE, whose free gas is the explicit update's volume remainder): undersaturated oil beside
// free gas in a block takes up gas, keeping the gas in the block, until it is saturated at the
// block's pressure; its bubble point, formation volume factor and saturations follow.
void IMPBUB(State& S);

}  // namespace permsim
