// Values the printout routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/store/arrays.h"

namespace permsim {

// Block indices (I, J, K) of a block; (0, 0, 0) until a block is named.
struct BlockIndex {
  int32_t I = 0, J = 0, K = 0;
};

struct PrintoutOwn {
  // Blocks of the largest change of pressure and of each saturation in the last step report;
  // a step in which no block changes a quantity keeps that quantity's block.
  BlockIndex DPAT, DSOAT, DSWAT, DSGAT;
};

}  // namespace permsim
