// The check that ends a run whose solution is no longer made of finite numbers.
#include "sim/transport/numerical.h"

#include <cmath>
#include <string>

#include "sim/parallel/parallel.h"

namespace permsim {

void check_finite(const State& S) {
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  auto finite = [&S](int I, int J, int K) {
    return std::isfinite(S.P(I, J, K)) && std::isfinite(S.SO(I, J, K)) && std::isfinite(S.SW(I, J, K)) &&
           std::isfinite(S.SG(I, J, K));
  };
  // Every block looked at on the threads; the first one that is not finite found in block order.
  bool all = true;
  row_parts(block_threads(S, long(II) * NR), NR, [&](int r0, int r1, int) {
    bool mine = true;
    for (int r = r0; r < r1 && mine; ++r)
      for (int I = 1; I <= II; ++I) mine = mine && finite(I, r % JJ + 1, r / JJ + 1);
    if (!mine) {
#pragma omp atomic write
      all = false;
    }
  });
  if (all) return;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I)
        if (!finite(I, J, K))
          throw NumericalFailure("the pressure or saturations of block (" + std::to_string(I) + "," +
                                 std::to_string(J) + "," + std::to_string(K) + ") are no longer finite numbers in "
                                 "time step " + std::to_string(S.N) + "; the run is stopped");
}

}  // namespace permsim
