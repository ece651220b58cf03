// The stop signals: the first asks the run to stop, a second ends the program at once, killed by
// that signal as it would be without the handler.
#include "sim/driver/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST(StopSignals, TheFirstAsksTheRunToStop) {
  for (int sig : kStopSignals)
    EXPECT_EXIT(
        {
          permsim::catch_stop_signals();
          std::raise(sig);
          _exit(permsim::stop_signal() == sig ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << permsim::signal_name(sig);
}

TEST(StopSignals, ASecondEndsTheProgramAtOnce) {
  for (int sig : kStopSignals)
    EXPECT_EXIT(
        {
          permsim::catch_stop_signals();
          std::raise(sig);
          std::raise(sig);
          _exit(0);  // reached only when the second signal was taken as a request again
        },
        ::testing::KilledBySignal(sig), "")
        << permsim::signal_name(sig);
}

}  // namespace
