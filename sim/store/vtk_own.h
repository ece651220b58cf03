// Values the VTK time-series writer keeps for itself between calls (part of the simulator's store).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace permsim {
struct VtkOwn {
  bool on = false;     // the run writes the time series (permsim --vtk)
  bool ascii = false;  // text arrays (--vtk=ascii) instead of compressed binary ones
  int32_t every = 1;   // an output time at every that many summary rows (--vtk-every)
  int32_t rows = 0;    // summary rows seen so far
  std::string base;    // every file of the series is named base.pvd, base_NNNN.vtu, base_NNNN_wells.vtp
  int32_t times = 0;   // output times written so far
  std::string entries;  // the collection's lines of those times
  // Porosity of every block as the deck gave it (I fastest): the store's PHI holds pore volumes
  // from the first step on.
  std::vector<float> porosity;
  // The blocks' corners and cells, the same all run, compressed once for the binary files: the
  // number of points and the Points, connectivity, offsets and types arrays as the files hold them.
  int64_t points = 0;
  std::string packed_mesh[4];
};
}  // namespace permsim
