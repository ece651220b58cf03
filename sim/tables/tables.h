// Fluid and rock tables: reading them, and the two lookups every other routine uses.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void TABLE(State& S);  // saturation, oil, water and gas tables, slopes, standard densities

// The lookups are called for every block and face in every iteration and are defined here so
// that they expand in their callers: a linear scan from row 2, no storage of their own.
namespace table_detail {
// Linear value between rows I-1 and I at V: the three differences, the product of the ordinate
// difference and the offset, the division by the abscissa difference, then the addition.
inline LD between(const F1& X, const F1& Y, int32_t I, float V) {
  const float x0 = X(I - 1), x1 = X(I), y0 = Y(I - 1), y1 = Y(I);
  return ((LD(y1) - y0) * (LD(V) - x0)) / (LD(x1) - x0) + y0;
}
}  // namespace table_detail

// Linear interpolation of Y against the increasing column X over rows 1..NROW at XV.
inline float INTERP(const F1& X, const F1& Y, int32_t NROW, float XV) {
  // At or above the last abscissa: the last ordinate, no extrapolation upward.
  if (XV >= X(NROW)) return Y(NROW);
  // The first interval whose right end lies above XV; below X(1) this extrapolates along the
  // first interval, and a value equal to an interior X(I) yields Y(I) from the interval to its right.
  for (int32_t I = 2; I <= NROW; ++I)
    if (XV < X(I)) return float(table_detail::between(X, Y, I, XV));
  // No interval (a one-row table looked up below its only row, or an XV that compares with
  // nothing): clamp to the nearest table end rather than leave the result unset.
  return XV < X(1) ? Y(1) : Y(NROW);
}

// Oil property lookup that follows the bubble point PB: above PB the property grows with SLOPE.
inline float INTPVT(float PB, float SLOPE, const F1& X, const F1& Y, int32_t NROW, float XV) {
  // Saturated oil: the plain table lookup.
  if (XV <= PB) return INTERP(X, Y, NROW, XV);
  // Undersaturated oil: the table value at the bubble point, extended with SLOPE per psi above it.
  // No upper clamp in this branch.
  float YB = 0;
  int32_t I = 2;
  for (; I <= NROW; ++I)
    if (PB < X(I)) break;
  if (I <= NROW) {
    YB = float(table_detail::between(X, Y, I, PB));
  } else {
    // No interval holds the bubble point (at or above the last pressure, or a one-row table):
    // take the nearest table end's value at the bubble point and still extend it with the slope.
    YB = PB < X(1) ? Y(1) : Y(NROW);
  }
  return float((static_cast<long double>(XV) - PB) * SLOPE + YB);
}

// Formation volume factors and solution ratios of a block's fluids at pressure p with bubble point
// pb, as the well rates and the saturation update look them up.
struct FluidProperties {
  float BO, BW, BG;  // oil, water (RB/STB), gas (RB/MSCF)
  float RSO, RSW;    // solution gas-oil and gas-water ratios, MSCF/STB
};
inline FluidProperties fluid_properties(const State& S, float pb, float p) {
  FluidProperties f;
  f.BO = INTPVT(pb, S.BOSLP, S.POIL, S.BO, S.NOIL, p);
  f.BW = INTERP(S.PWAT, S.BW, S.NWAT, p);
  f.BG = INTERP(S.PGAS, S.BG, S.NGAS, p);
  f.RSO = INTPVT(pb, S.RSOSLP, S.POIL, S.RSO, S.NOIL, p);
  f.RSW = INTERP(S.PWAT, S.RSW, S.NWAT, p);
  return f;
}

}  // namespace permsim
