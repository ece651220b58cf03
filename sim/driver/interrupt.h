// Stopping a run on SIGINT, SIGTERM or SIGHUP. The signal only asks for the stop; the run stops at
// the next point where every report holds whole lines (the start of an attempt, the end of an
// accepted step), and the program closes every file and ends with status 128 + the signal.
#pragma once
#include <string>

namespace permsim {

// Thrown by check_stop: the run was asked to stop by this signal.
struct Interrupted {
  int signal;
};

// Makes SIGINT, SIGTERM and SIGHUP ask the run to stop. A second such signal ends the program at
// once, as the signal would without this.
void catch_stop_signals();

// The signal that asked the run to stop; 0 while none has.
int stop_signal();

// Throws Interrupted when a signal has asked the run to stop.
void check_stop();

// "SIGINT", "SIGTERM", "SIGHUP" (or "signal N").
std::string signal_name(int sig);

}  // namespace permsim
