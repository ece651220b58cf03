// Not built yet: placeholder so the program links.
#include "sim/init/init.h"
#include <stdexcept>

namespace permsim {
void UINIT1(State&) { throw std::logic_error("UINIT1 is not built yet"); }
}  // namespace permsim
