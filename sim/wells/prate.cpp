// Not built yet: placeholder so the program links.
#include "sim/wells/wells.h"
#include <stdexcept>

namespace permsim {
void PRATEI(State&, int32_t) { throw std::logic_error("PRATEI is not built yet"); }
void PRATEO(State&, int32_t) { throw std::logic_error("PRATEO is not built yet"); }
}  // namespace permsim
