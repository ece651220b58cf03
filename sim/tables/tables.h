// Fluid and rock tables: reading them, and the two lookups every other routine uses.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void TABLE(State& S);  // saturation, oil, water and gas tables, slopes, standard densities

// The lookups are called for every block and face in every iteration and are defined here so
// that they expand in their callers: a linear scan from row 2, no storage of their own. A bisection
// does not pay on tables of 10-20 rows.
namespace table_detail {
// Linear value between rows I-1 and I at V: the three differences, the product of the ordinate
// difference and the offset, the division by the abscissa difference, then the addition.
inline LD between(const F1& X, const F1& Y, int32_t I, float V) {
  const float x0 = X(I - 1), x1 = X(I), y0 = Y(I - 1), y1 = Y(I);
  return ((LD(y1) - y0) * (LD(V) - x0)) / (LD(x1) - x0) + y0;
}
}  // namespace table_detail

// Where a value falls in a column of abscissae: the interval that interpolates it, or the row whose
// ordinate it takes as it is. Lookups of several columns of one table at one value share it.
struct TableRow {
  int32_t I;     // the interval's right row (2..NROW) when between, otherwise the row taken
  bool between;  // interpolated between rows I-1 and I
  float V;       // the value looked up
};

// The row of XV in the increasing column X over rows 1..NROW, as INTERP finds it.
inline TableRow locate(const F1& X, int32_t NROW, float XV) {
  // At or above the last abscissa: the last ordinate, no extrapolation upward.
  if (XV >= X(NROW)) return {NROW, false, XV};
  // The first interval whose right end lies above XV; below X(1) this extrapolates along the
  // first interval, and a value equal to an interior X(I) yields Y(I) from the interval to its right.
  for (int32_t I = 2; I <= NROW; ++I)
    if (XV < X(I)) return {I, true, XV};
  // No interval (a one-row table looked up below its only row, or an XV that compares with
  // nothing): clamp to the nearest table end rather than leave the result unset.
  return {XV < X(1) ? 1 : NROW, false, XV};
}

// The ordinate of column Y at a row located in X.
inline float value_at(const F1& X, const F1& Y, const TableRow& r) {
  return r.between ? float(table_detail::between(X, Y, r.I, r.V)) : Y(r.I);
}

// Linear interpolation of Y against the increasing column X over rows 1..NROW at XV.
inline float INTERP(const F1& X, const F1& Y, int32_t NROW, float XV) { return value_at(X, Y, locate(X, NROW, XV)); }

// Where an oil property lookup that follows the bubble point PB falls: at XV for saturated oil
// (XV <= PB), at PB for undersaturated oil, whose value then grows with the slope above PB.
struct PvtRow {
  TableRow row;
  bool under;  // undersaturated: row is PB's
  float XV, PB;
};

inline PvtRow locate_pvt(float PB, const F1& X, int32_t NROW, float XV) {
  // Saturated oil: the plain table lookup.
  if (XV <= PB) return {locate(X, NROW, XV), false, XV, PB};
  // Undersaturated oil: the table value at the bubble point. No upper clamp in this branch: no
  // interval holds the bubble point (at or above the last pressure, or a one-row table), the
  // nearest table end's value is taken at the bubble point.
  for (int32_t I = 2; I <= NROW; ++I)
    if (PB < X(I)) return {{I, true, PB}, true, XV, PB};
  return {{PB < X(1) ? 1 : NROW, false, PB}, true, XV, PB};
}

// The oil property of column Y (slope SLOPE per psi above the bubble point) at a located row.
inline float pvt_value(float SLOPE, const F1& X, const F1& Y, const PvtRow& r) {
  const float YB = value_at(X, Y, r.row);
  if (!r.under) return YB;
  return float((LD(r.XV) - r.PB) * SLOPE + YB);
}

// Oil property lookup that follows the bubble point PB: above PB the property grows with SLOPE.
inline float INTPVT(float PB, float SLOPE, const F1& X, const F1& Y, int32_t NROW, float XV) {
  return pvt_value(SLOPE, X, Y, locate_pvt(PB, X, NROW, XV));
}

// The rows of a block's pressure in the oil (following its bubble point), water and gas tables.
struct PressureRows {
  PvtRow oil;
  TableRow water, gas;
};
inline PressureRows pressure_rows(const State& S, float pb, float p) {
  return {locate_pvt(pb, S.POIL, S.NOIL, p), locate(S.PWAT, S.NWAT, p), locate(S.PGAS, S.NGAS, p)};
}

// Formation volume factors and solution ratios of a block's fluids at pressure p with bubble point
// pb, as the well rates and the saturation update look them up.
struct FluidProperties {
  float BO, BW, BG;  // oil, water (RB/STB), gas (RB/MSCF)
  float RSO, RSW;    // solution gas-oil and gas-water ratios, MSCF/STB
};
inline FluidProperties fluid_properties(const State& S, const PressureRows& r) {
  FluidProperties f;
  f.BO = pvt_value(S.BOSLP, S.POIL, S.BO, r.oil);
  f.BW = value_at(S.PWAT, S.BW, r.water);
  f.BG = value_at(S.PGAS, S.BG, r.gas);
  f.RSO = pvt_value(S.RSOSLP, S.POIL, S.RSO, r.oil);
  f.RSW = value_at(S.PWAT, S.RSW, r.water);
  return f;
}
inline FluidProperties fluid_properties(const State& S, float pb, float p) {
  return fluid_properties(S, pressure_rows(S, pb, p));
}

}  // namespace permsim
