// VTK time series of the block state (permsim --vtk): a ParaView collection beside the reports.
//
// Files (an existing file of the series, or a report named like one, is a failure at start-up,
// UNIT=15):
//   base.pvd             the collection: for every output time its two files, by elapsed days
//   base_NNNN.vtu        the blocks at output time NNNN (0 = the initial state): one hexahedron per
//                        block, placed as the deck defines it (each block's own DX, DY, DZ; its top
//                        and bottom from its midpoint depth, so dipping layers step with the depths);
//                        x east along I, y along J, z up (z = -depth, feet). Corners that blocks
//                        share are one point.
//   base_NNNN_wells.vtp  the wells of that time: one line per well through its completed blocks
// Cell data of the blocks: P, SO, SW, SG, PBUB; with the chemical model CHROMATE, THIOUREA,
// CHROMIUM (chromium(III)), POLYMER, GEL (ppm), RRF, DMUW; always PHI, KX, KY, KZ, DEPTH and the indices I, J, K.
// Field data: TimeValue (days) and STEP. Wells: NAME, WELL (number), KIND (kind code), the rates
// QO, QW (STB/D), QG (MCF/D; production positive, injection negative), BHP (psia: the flowing
// pressure of the top completion, calculated, or specified for a well given its pressure) and the
// cumulatives CUMO, CUMW (MSTB), CUMG (MMCF), as the well report sums them.
//
// The arrays are binary (appended raw data, zlib-compressed) or, on request, ASCII text; the two
// hold the same values. Every file is written under a temporary name beside it (NAME.PID.tmp)
// and renamed into place once whole; the collection is rewritten whole after every time, so a
// run killed at any moment leaves a collection ParaView opens, listing whole files only.
#pragma once
#include <string>

#include "sim/store/state.h"

namespace permsim {

// Unit number the diagnostics give the files of the series.
inline constexpr int kVtkUnit = 15;

// The base name of the series from the main report's name: the name without its extension
// ("WFLOOD.OUT" gives "WFLOOD").
std::string vtk_base_of(const std::string& main_report_name);

// Checks that no file of the series is in the folder yet (a report of the run named like one
// is a failure of its own), creates base.pvd and keeps the porosity as read; after start-up,
// before the first step. ascii: text arrays; every: an output time at every that many summary rows.
void VTKOPEN(State& S, const std::string& base, bool ascii = false, int32_t every = 1);
// Writes the block and well files of the state now, at elapsed time days after step, and adds
// them to the collection: always for the initial state (step 0), and at every summary row the
// run asked for.
void VTKSTEP(State& S, float days, int32_t step);
// Ends the series (the collection is whole after every time; nothing is left to write).
void VTKCLOSE(State& S);

// The text of the block file and of the well file of the state now (what VTKSTEP writes).
std::string vtk_blocks(const State& S, float days, int32_t step, bool ascii = true);
std::string vtk_wells(const State& S, float days, int32_t step, bool ascii = true);

}  // namespace permsim
