// Values the chem routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/store/arrays.h"

namespace permsim {
struct ChemOwn {
  // Weights A(m, j) of the central differences of order 2m (m = stencil half-width, j = 1..m),
  // rebuilt by GEL at every call; sized for the widest stencil the grid and NDIFF allow.
  Array2<float> DIFCOEF;
};
}  // namespace permsim
