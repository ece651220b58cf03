// Values the tables routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/driver/arrays.h"

namespace permsim {
struct TablesOwn {};
}  // namespace permsim
