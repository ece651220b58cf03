// Values the wells with a rate target and a pressure limit keep for themselves between calls (part
// of the simulator's store).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace permsim {
struct WellsOwn {
  // By well number: the control at the start of the step being computed (every attempt of the
  // step starts from it), and whether the well's limit is still to be checked against its block
  // pressures (set when a well data set gives it).
  std::vector<int32_t> step_control;
  std::vector<uint8_t> check_limit;
  // By well number: the block pressures' response to the well's flowing pressure (psi per psi, in
  // storage order) from the last solution that computed it, the start of the next one; empty when
  // none was computed.
  std::vector<std::vector<float>> response;
};
}  // namespace permsim
