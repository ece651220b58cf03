// Not built yet: placeholder so the program links.
#include "sim/flow/flow.h"
#include <stdexcept>

namespace permsim {
void SOLMAT(State&, float, float, int32_t) { throw std::logic_error("SOLMAT is not built yet"); }
}  // namespace permsim
