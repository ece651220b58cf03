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
inline constexpr int kUsageStatus = 2;             // an argument the program does not know

// The options: --vtk also writes a VTK time series beside the reports.
inline constexpr const char* kUsage =
    "usage: permsim [--vtk | --vtk=ascii] [--vtk-every=N]\n"
    "Runs the deck INPUT.DAT of the current directory. --vtk also writes a VTK time series beside the\n"
    "reports: NAME.pvd (NAME is the main report's name without its extension), with NAME_NNNN.vtu (the\n"
    "blocks) and NAME_NNNN_wells.vtp (the wells) for the initial state and every summary-row time.\n"
    "The arrays are compressed binary; --vtk=ascii writes them as text. --vtk-every=N (which implies\n"
    "--vtk) keeps the initial state and every Nth summary-row time only.\n";

// What the command line asks for besides the deck.
struct RunOptions {
  bool vtk = false;        // write the VTK time series
  bool vtk_ascii = false;  // its arrays as text
  int32_t vtk_every = 1;   // an output time at every that many summary rows
};

void CODES(State& S);    // run-control records and their echo
void STARTUP(State& S);  // opens the file set, writes the banner, reads the deck sections
void TSLOOP(State& S);   // the time-step loop until the run ends

// Where a run is, for the lines it writes on the standard error stream: "step 12, time 40.5 days"
// (the elapsed time in at most six significant digits; a million days and more in full).
std::string step_and_time(int32_t step, float days);
// " at step N, time T days: the last record pair ended before TMAX of X days", added to the
// end-of-file diagnostic of a recurrent-data record needed after the last pair of the deck.
std::string records_ran_out(int32_t step, float days, float tmax);

// The whole program in the current directory: returns the exit status above.
int permsim_main();
// The program with its command line: no argument, or the VTK options; anything else is answered
// with the usage text and kUsageStatus (--help: the usage text on standard output, status 0).
int permsim_main(int argc, char** argv);
// The same under the given bounds (tests, fuzzing); permsim_main() runs it with the defaults.
int permsim_main(const RunLimits& limits, const RunOptions& options = {});

}  // namespace permsim
