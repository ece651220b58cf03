// Run driver: start-up and file set, run control, the time-step loop and its reports; the
// program's entry and the statuses it ends with.
#pragma once
#include <cstdint>
#include <string>

#include "sim/store/state.h"
#include "textio/failure.h"

namespace permsim {

// Exit statuses of a run: 0 when it ends normally, and
inline constexpr int kDeckFailureStatus = textio::kFailureStatus;  // 4: a diagnostic about the input or a file
inline constexpr int kNumericalFailureStatus = 3;  // pressures or saturations became non-finite
inline constexpr int kInternalErrorStatus = 5;     // a fault of the program itself

void CODES(State& S);    // run-control records and their echo
void STARTUP(State& S);  // opens the file set, writes the banner, reads the deck sections
void TSLOOP(State& S);   // the time-step loop until the run ends

// Where a run is, for the lines it writes on the standard error stream: "step 12, time 40.5 days"
// (the elapsed time in at most six significant digits).
std::string step_and_time(int32_t step, float days);

// The whole program in the current directory: returns the exit status above.
int permsim_main();
// The same under the given bounds (tests, fuzzing); permsim_main() runs it with the defaults.
int permsim_main(const RunLimits& limits);

}  // namespace permsim
