// Not built yet: placeholder so the program links.
#include "sim/driver/driver.h"
#include <stdexcept>

namespace permsim {
void STARTUP(State&) { throw std::logic_error("STARTUP is not built yet"); }
void TSLOOP(State&) { throw std::logic_error("TSLOOP is not built yet"); }
}  // namespace permsim
namespace permsim {
int permsim_main() { return 4; }
}  // namespace permsim
