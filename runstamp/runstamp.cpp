// Not built yet: placeholder so the programs link.
#include "runstamp/runstamp.h"
namespace runstamp {
int run(std::string_view) { return 4; }
}  // namespace runstamp
