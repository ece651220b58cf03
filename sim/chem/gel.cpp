// Not built yet: placeholder so the program links.
#include "sim/chem/chem.h"
#include <stdexcept>

namespace permsim {
void GEL(State&) { throw std::logic_error("GEL is not built yet"); }
}  // namespace permsim
