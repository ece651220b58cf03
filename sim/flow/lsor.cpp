// Not built yet: placeholder so the program links.
#include "sim/flow/flow.h"
#include <stdexcept>

namespace permsim {
void LSOR(State&, int32_t) { throw std::logic_error("LSOR is not built yet"); }
void LTRI(int32_t, const F1&, const F1&, const F1&, const F1&, F1&) { throw std::logic_error("LTRI is not built yet"); }
}  // namespace permsim
