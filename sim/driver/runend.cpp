// How a run tells where it is and how it ended, on the standard error stream.
#include <cstdio>
#include <string>

#include "sim/driver/driver.h"

namespace permsim {

std::string step_and_time(int32_t step, float days) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "step %d, time %.6g days", static_cast<int>(step), static_cast<double>(days));
  return buf;
}

}  // namespace permsim
