// Values the VTK time-series writer keeps for itself between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace permsim {
struct VtkOwn {
  bool on = false;     // the run writes the time series (permsim --vtk)
  std::string base;    // every file of the series is named base.pvd, base_NNNN.vtu, base_NNNN_wells.vtp
  int32_t times = 0;   // output times written so far
  // Porosity of every block as the deck gave it (I fastest): the store's PHI holds pore volumes
  // from the first step on.
  std::vector<float> porosity;
  struct Closer {
    void operator()(std::FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  std::unique_ptr<std::FILE, Closer> pvd;  // the collection, open for its entries until the run ends
};
}  // namespace permsim
