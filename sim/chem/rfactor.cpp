// Not built yet: placeholder so the program links.
#include "sim/chem/chem.h"
#include <stdexcept>

namespace permsim {
void RFACTOR(State&) { throw std::logic_error("RFACTOR is not built yet"); }
void DELTMUW(State&) { throw std::logic_error("DELTMUW is not built yet"); }
}  // namespace permsim
