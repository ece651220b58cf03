// Not built yet: placeholder so the program links.
#include "sim/tables/tables.h"
#include <stdexcept>

namespace permsim {
float INTERP(const F1&, const F1&, int32_t, float) { throw std::logic_error("INTERP is not built yet"); }
float INTPVT(float, float, const F1&, const F1&, int32_t, float) { throw std::logic_error("INTPVT is not built yet"); }
}  // namespace permsim
