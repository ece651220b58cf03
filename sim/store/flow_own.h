// Values the flow routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include "sim/store/arrays.h"

namespace permsim {
struct PfmgWork;    // sim/flow/pfmg.cpp
struct SolmatWork;  // sim/flow/solmat.cpp
struct FlowOwn {
  // Face mobility factors of the six slots (W, E, S, N, T, B) as the pressure-equation assembly
  // last computed them. A slot whose neighbour is missing keeps the value of an earlier block,
  // which is what the per-block dump prints for it.
  std::array<float, 6> LAMO{};  // oil, 1/(cp x RB/STB)
  std::array<float, 6> LAMW{};  // water, 1/(cp x RB/STB)
  std::array<float, 6> LAMG{};  // gas, 1/(cp x ft3/SCF)
  // The multigrid solver's buffers and its grid and matrix (METHOD 4), made at its first call.
  std::shared_ptr<PfmgWork> pfmg;
  // The pressure-equation assembly's per-block values and shared face terms, made at its first call
  // and grown with the grid.
  std::shared_ptr<SolmatWork> solmat;
};
}  // namespace permsim
