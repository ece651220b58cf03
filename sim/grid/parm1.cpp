// Not built yet: placeholder so the program links.
#include "sim/grid/grid.h"
#include <stdexcept>

namespace permsim {
void PARM1(State&) { throw std::logic_error("PARM1 is not built yet"); }
}  // namespace permsim
