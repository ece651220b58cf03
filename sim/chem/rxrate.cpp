// Not built yet: placeholder so the program links.
#include "sim/chem/chem.h"
#include <stdexcept>

namespace permsim {
void RXRATE(State&, int32_t, float&) { throw std::logic_error("RXRATE is not built yet"); }
}  // namespace permsim
