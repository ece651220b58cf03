// Step control of the implicit saturation update: DSMAX and DPMAX are the changes a step aims at,
// not limits that repeat it.
#pragma once
#include <string>

#include "sim/store/state.h"

namespace permsim {

// The next step from the last one's largest saturation and pressure changes (DSSTEP, DPSTEP):
// DELT * (1 + w) X / (dX + w X) for each target X of change dX, the smaller of the two, w = 1;
// at most FACINC times DELT (once DELT when FACINC is below 1) and at least a tenth of it. The
// caller applies DTMIN, DTMAX and the record times.
float implicit_next_step(const State& S);

// The factor a step whose Newton iteration failed is repeated with: FACDEC when it shortens,
// otherwise one half.
float implicit_retry_factor(const State& S);

// What the end-of-run line adds for a run of the implicit update (empty for any other):
// "; scheme: implicit saturations, pressure by line relaxation (METHOD 12)" or "... by the multigrid
// solver (METHOD 14)", then ", N Newton iterations, L linear iterations", and the attempts whose
// Newton iteration failed ("F repeated", "U accepted unconverged at the shortest step") when there were any.
std::string implicit_scheme_note(const State& S);

}  // namespace permsim
