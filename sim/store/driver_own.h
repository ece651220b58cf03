// Values the run driver keeps for itself between calls (part of the simulator's store).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "sim/store/arrays.h"

namespace permsim {
struct DriverOwn {
  bool chemical_section_read = false;  // the deck held the chemical section (IGEL = 1 in the grid)
  // Items of the time-step record besides DTMIN and DTMAX: like every record item, one that a
  // record leaves without a value (a null value, a slash) keeps what the previous record gave it.
  struct TimeStepRecord {
    float days = 0, hours = 0, minutes = 0, seconds = 0;
  } time_step_record;

  // How the time-step loop ended, for the end-of-run line.
  enum class End { running, tmax, nmax, step_bound, wor, gor, pavgmin, pavgmax };
  End end = End::running;
  int64_t steps = 0;        // accepted steps
  int64_t repetitions = 0;  // attempts repeated with a shorter step

  // Work of the implicit saturation update (METHOD 12 and 14) over the run.
  struct Implicit {
    int64_t newton = 0;    // Newton iterations of the accepted and repeated attempts
    int64_t linear = 0;    // linear-solver iterations within them
    int64_t failures = 0;  // attempts whose Newton iteration did not converge
    int64_t unconverged = 0;  // of these, steps accepted at the shortest step
    int64_t substeps = 0;  // chemical transport sub-steps
    std::vector<double> excess;  // by block: fluid volume beyond the pore volume, ft3
  } implicit;

  // Steps accepted although their changes exceeded DSMAX or DPMAX (no shorter step was allowed),
  // and the block whose change was largest against its limit among them.
  struct Unstable {
    int64_t steps = 0;
    int64_t at_floor = 0;  // of these, the steps whose DELT was at DTMIN (the others: FACDEC of 1 or more)
    float ratio = 0;       // the largest change over its limit
    int32_t step = 0;
    float days = 0;        // elapsed time at the start of that step
    int32_t I = 0, J = 0, K = 0;
    char what = 0;         // 'P', 'O', 'W' or 'G': pressure or oil, water, gas saturation
    float change = 0, limit = 0;
  } unstable;

  // The progress line on a terminal (seconds of a steady clock).
  struct Progress {
    bool on = false;
    double started = 0, shown = 0;
    size_t width = 0;  // characters of the line now shown
  } progress;
};
}  // namespace permsim
