// Decks for the benchmark: a waterflood-like deck of any grid size and step count.
#pragma once

#include <string>

namespace permsim_bench {

struct DeckShape {
  int ii = 10, jj = 10, kk = 2;  // grid blocks in I, J, K
  int steps = 300;               // NMAX: the number of time steps taken
  float delt = 1.0f;             // days per step, held fixed by DTMIN = DTMAX = delt
  bool maps = true;              // well report, step report and every map after every step
  int method = 2;                // METHOD: 2 the line solver, 4 the multigrid solver
};

// The whole INPUT.DAT text (CR LF line ends). One rate-specified water injector in block (1,1),
// one implicit pressure-specified producer in the opposite corner (II,JJ), both completed in every
// layer; constant DX = DY = 200 ft, DZ = 20 ft, porosity and permeability; undersaturated oil. The
// stop limits are set so that no stop test ends the run early; the summary row is written after
// every step, so the number of rows of the summary report is the number of steps taken.
std::string make_deck(const DeckShape& shape);

}  // namespace permsim_bench
