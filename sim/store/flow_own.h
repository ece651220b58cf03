// Values the flow routines keep for themselves between calls (part of the simulator's store).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include "sim/store/arrays.h"

namespace permsim {
struct PfmgWork;    // sim/flow/pfmg.cpp
struct SolmatWork;  // sim/flow/solmat.cpp

// The line solver's work memory (sim/flow/lsor*.cpp), sized at its first call on the grid and kept
// for the run (every value is written before it is read), and its one setting.
struct LsorWork {
  std::vector<float> BETA, GAM;  // the rows' pivots and upper factors, one per block
  std::vector<double> RBETA;     // 1 / BETA, rounded
  // Per sweep under way (a slot each): the values before the sweep of the rows it has solved (one
  // per block) and the forward values of its current row (one per block of a row).
  std::vector<std::vector<float>> OLD, G;
  // Per thread: the double results of its rows, for their certification.
  std::vector<std::vector<double>> Q;
  // The certification's checks in the widest form the processor has (eight at a time with
  // AVX-512); false: two at a time everywhere, so that tests cover both forms on any processor.
  bool wide_checks = true;
  // The threads of the sweeps: 0 as the thread policy gives them (sim/flow/lsor_pipeline.h); n > 0
  // at most n, whatever the grid's size (tests and measurements).
  int threads = 0;
  // With the automatic thread count, the sweeps run on threads only while that is measured to be
  // faster (a busy machine can make it slower): seconds per sweep on one thread and on threads,
  // averaged over the calls made each way (0: none yet), the calls since the slower way was last tried, and the calls
  // between tries (doubled each time threads are tried and lose).
  double seconds_one = 0, seconds_threads = 0;
  int32_t since_tried = 0, try_interval = 0;
};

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
  LsorWork lsor;
};
}  // namespace permsim
