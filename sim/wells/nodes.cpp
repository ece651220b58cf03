// Not built yet: placeholder so the program links.
#include "sim/wells/wells.h"
#include <stdexcept>

namespace permsim {
void NODES(State&, int32_t&) { throw std::logic_error("NODES is not built yet"); }
}  // namespace permsim
