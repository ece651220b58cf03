// The lines a run writes on the standard error stream about where it is and how it ended.
#include <gtest/gtest.h>

#include "sim/driver/driver.h"

namespace permsim {
namespace {

TEST(RunEnd, StepAndTime) {
  EXPECT_EQ(step_and_time(12, 40.5f), "step 12, time 40.5 days");
  EXPECT_EQ(step_and_time(1, 0.0f), "step 1, time 0 days");
  // Six significant digits: a sum of steps that is a hair short of a whole day reads as the day.
  EXPECT_EQ(step_and_time(365, 364.99998f), "step 365, time 365 days");
  EXPECT_EQ(step_and_time(3, 1.0f / 24), "step 3, time 0.0416667 days");
  EXPECT_EQ(step_and_time(100000, 12345.678f), "step 100000, time 12345.7 days");
  EXPECT_EQ(step_and_time(7, 1.0e6f), "step 7, time 1000000 days");
}

}  // namespace
}  // namespace permsim
