// Not built yet: placeholder so the program links.
#include "sim/grid/grid.h"
#include <stdexcept>

namespace permsim {
void GRID1(State&) { throw std::logic_error("GRID1 is not built yet"); }
}  // namespace permsim
