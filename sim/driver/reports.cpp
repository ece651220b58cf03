// Not built yet: placeholder so the program links.
#include "sim/driver/reports.h"
#include <stdexcept>

namespace permsim {
void ARRPRT(State&) { throw std::logic_error("ARRPRT is not built yet"); }
void WELLREP(State&) { throw std::logic_error("WELLREP is not built yet"); }
void SUMROW(State&) { throw std::logic_error("SUMROW is not built yet"); }
void BLKPRT(State&) { throw std::logic_error("BLKPRT is not built yet"); }
}  // namespace permsim
