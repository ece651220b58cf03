// Not built yet: placeholder so the program links.
#include "sim/tables/tables.h"
#include <stdexcept>

namespace permsim {
void TABLE(State&) { throw std::logic_error("TABLE is not built yet"); }
}  // namespace permsim
