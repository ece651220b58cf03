// Not built yet: placeholder so the program links.
#include "sim/printout/printout.h"
#include <stdexcept>

namespace permsim {
void PRTPS(State&, int32_t, float) { throw std::logic_error("PRTPS is not built yet"); }
}  // namespace permsim
