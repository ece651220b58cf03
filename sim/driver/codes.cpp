// Not built yet: placeholder so the program links.
#include "sim/driver/driver.h"
#include <stdexcept>

namespace permsim {
void CODES(State&) { throw std::logic_error("CODES is not built yet"); }
}  // namespace permsim
