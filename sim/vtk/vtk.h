// VTK time series of the block state (permsim --vtk): a ParaView collection beside the reports.
//
// Files, all created new (an existing one is the failure "file already exists", UNIT=15):
//   base.pvd             the collection: for every output time its two files, by elapsed days
//   base_NNNN.vtu        the blocks at output time NNNN (0 = the initial state): one hexahedron per
//                        block, placed as the deck defines it (each block's own DX, DY, DZ; its top
//                        and bottom from its midpoint depth, so dipping layers step with the depths);
//                        x east along I, y along J, z up (z = -depth, feet)
//   base_NNNN_wells.vtp  the wells of that time: one line per well through its completed blocks
// Cell data of the blocks: P, SO, SW, SG, PBUB; with the chemical model CHROMATE, THIOUREA,
// CHROMIUM (chromium(III)), POLYMER, GEL (ppm), RRF, DMUW; always PHI, KX, KY, KZ, DEPTH and the indices I, J, K.
// Field data: TimeValue (days) and STEP. Wells: NAME, WELL (number), KIND (kind code).
#pragma once
#include <string>

#include "sim/store/state.h"

namespace permsim {

// Unit number the diagnostics give the files of the series.
inline constexpr int kVtkUnit = 15;

// The base name of the series from the main report's name: the name without its extension
// ("WFLOOD.OUT" gives "WFLOOD").
std::string vtk_base_of(const std::string& main_report_name);

// Creates base.pvd and keeps the porosity as read; after start-up, before the first step.
void VTKOPEN(State& S, const std::string& base);
// Writes the block and well files of the state now, at elapsed time days after step, and adds
// them to the collection.
void VTKSTEP(State& S, float days, int32_t step);
// Ends the collection and closes it (also after a failure: the times written stay usable).
void VTKCLOSE(State& S);

// The text of the block file and of the well file of the state now (what VTKSTEP writes).
std::string vtk_blocks(const State& S, float days, int32_t step);
std::string vtk_wells(const State& S, float days, int32_t step);

}  // namespace permsim
