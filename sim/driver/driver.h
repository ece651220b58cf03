// Run driver: start-up and file set, run control, the time-step loop and its reports.
#pragma once
#include "sim/driver/state.h"

namespace permsim {
void CODES(State& S);    // run-control records and their echo
void STARTUP(State& S);  // opens the file set, writes the banner, reads the deck sections
void TSLOOP(State& S);   // the time-step loop until the run ends
// The whole program in the current directory: returns the exit status (0, or 4 after a
// diagnostic on stderr).
int permsim_main();
}  // namespace permsim
