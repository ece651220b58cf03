// Values the run driver keeps for itself between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/driver/arrays.h"

namespace permsim {
struct DriverOwn {
  bool chemical_section_read = false;  // the deck held the chemical section (IGEL = 1 in the grid)
};
}  // namespace permsim
