// Values the grid routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/store/arrays.h"

namespace permsim {
struct GridOwn {
  // Block conductances in the I, J and K directions (md ft2 / ft per block, RRF applied),
  // sized (II, JJ, KK) by TRAN1; only the transmissibility step uses them.
  Array3<float> A1, A2, A3;
};
}  // namespace permsim
