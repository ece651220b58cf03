// The stop signals of a run: a flag set by the handler, read by the time-step loop.
#include "sim/driver/interrupt.h"

#include <csignal>

namespace permsim {

namespace {

// Process-wide, not in the run's store: a signal belongs to the process, and its handler can reach
// nothing but a flag of static storage (it has no State and may touch no other object).
volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int sig) {
  if (g_stop != 0) {  // asked twice: end now
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_stop = sig;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // a read or write under way goes on
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int stop_signal() { return g_stop; }

void check_stop() {
  if (g_stop != 0) throw Interrupted{g_stop};
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace permsim
