// Values the transport routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <memory>

namespace permsim {
struct SatupWork;     // sim/transport/satup.cpp
struct ImplicitWork;  // sim/transport/implicit_sat.cpp
struct TransportOwn {
  // The saturation update's per-block results and water sides, made at its first call.
  std::shared_ptr<SatupWork> satup;
  // The implicit saturation update's blocks, iterates, Jacobian and preconditioner (METHOD 12, 14).
  std::shared_ptr<ImplicitWork> implicit;
  // The fluids in place when the run's first step began (STB, STB, MSCF of free and dissolved
  // gas), from which the run's cumulative balance is measured.
  float OIPINIT = 0, WIPINIT = 0, TGIPINIT = 0;
};
}  // namespace permsim
