// Values the run driver keeps for itself between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include "sim/store/arrays.h"

namespace permsim {
struct DriverOwn {
  bool chemical_section_read = false;  // the deck held the chemical section (IGEL = 1 in the grid)
  // Items of the time-step record besides DTMIN and DTMAX: like every record item, one that a
  // record leaves without a value (a null value, a slash) keeps what the previous record gave it.
  struct TimeStepRecord {
    float days = 0, hours = 0, minutes = 0, seconds = 0;
  } time_step_record;
};
}  // namespace permsim
