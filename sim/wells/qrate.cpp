// Not built yet: placeholder so the program links.
#include "sim/wells/wells.h"
#include <stdexcept>

namespace permsim {
void QRATE(State&, int32_t) { throw std::logic_error("QRATE is not built yet"); }
}  // namespace permsim
