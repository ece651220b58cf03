// Not built yet: placeholder so the program links.
#include "sim/flow/flow.h"
#include <stdexcept>

namespace permsim {
void MATBAL(State&, float, float) { throw std::logic_error("MATBAL is not built yet"); }
}  // namespace permsim
