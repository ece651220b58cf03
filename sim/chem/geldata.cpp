// Not built yet: placeholder so the program links.
#include "sim/chem/chem.h"
#include <stdexcept>

namespace permsim {
void GELDATA(State&) { throw std::logic_error("GELDATA is not built yet"); }
}  // namespace permsim
