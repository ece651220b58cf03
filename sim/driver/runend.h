// What a run writes on the standard error stream besides its diagnostics: the progress line while
// it runs on a terminal, and at its end a warning about steps that could not be shortened and the
// end-of-run line.
#pragma once
#include <string>

#include "sim/store/state.h"

namespace permsim {

// Seconds of a steady clock (wall time).
double run_clock();

// "permsim: <why it ended>; elapsed T days, N steps (R repetitions), wall time W s; material-balance
// errors of the last step: oil a %, water b %, gas c %
// ...; cumulative balance of the run: oil a %, water b %, gas c %" (the errors only once a step was
// taken). status is the run's exit status (3 and 5: the failure line comes before this one).
std::string end_line(const State& S, int status, double wall_seconds);

// The cumulative balance of the run so far, per phase: (in place now + produced - injected -
// initially in place) / (initially in place + injected), %, from the in-place sums and the
// cumulative well volumes; and the oil produced as a fraction of the oil initially in place.
// A phase with nothing in place or injected gives 0 when nothing of it appeared, else infinity.
struct RunBalance {
  double oil = 0, water = 0, gas = 0, recovered = 0;
};
RunBalance run_balance(const State& S);
// "permsim: warning: ..." when a phase's cumulative balance is off by more than 1 % or more oil
// was produced than was in place; empty otherwise (and before any step).
std::string balance_warning(const State& S);

// Counts the step just accepted although its changes exceeded DSMAX or DPMAX, and keeps its block
// if its change is the largest against its limit so far; at_floor: DELT was at DTMIN.
void note_unstable_step(State& S, bool at_floor);
// "permsim: warning: ..." about those steps, or empty when there were none.
std::string unstable_warning(const State& S);

// The progress line, only when the diagnostics stream is a terminal: started with the loop,
// rewritten in place after accepted steps (a few times a second at most), cleared before the end.
void progress_start(State& S);
void progress_step(State& S);
void progress_clear(State& S);

}  // namespace permsim
