// Fluid and rock tables: reading them, and the two lookups every other routine uses.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void TABLE(State& S);  // saturation, oil, water and gas tables, slopes, standard densities

// Linear interpolation of Y against the increasing column X over rows 1..NROW at XV.
float INTERP(const F1& X, const F1& Y, int32_t NROW, float XV);
// Oil property lookup that follows the bubble point PB: above PB the property grows with SLOPE.
float INTPVT(float PB, float SLOPE, const F1& X, const F1& Y, int32_t NROW, float XV);
}  // namespace permsim
