// Not built yet: placeholder so the program links.
#include "sim/grid/grid.h"
#include <stdexcept>

namespace permsim {
void TRAN1(State&) { throw std::logic_error("TRAN1 is not built yet"); }
}  // namespace permsim
