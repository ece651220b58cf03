// Pieces shared by the grid, rock-property and transmissibility steps: layer headers, row echoes,
// whole-array distributions and the node-modification records.
#pragma once
#include <cstdint>
#include <string>

#include "sim/store/state.h"

namespace permsim::gridio {

// "/, 1X, "K =", I2, /" with the layer number.
void write_layer_header(State& S, int32_t K);

// One row of A(I,J,K), I = 1..ni, through the row layout (e.g. "1X, 20F6.0").
void write_row(State& S, const textio::Layout& row, const F3& A, int32_t ni, int32_t J, int32_t K);

// The distribution header, then for every layer K = 1..nk its header and the rows J = 1..nj.
void write_distribution(State& S, const textio::Layout& header, const textio::Layout& row, const F3& A,
                        int32_t ni, int32_t nj, int32_t nk);

// Indices of the last modification record read: a null index keeps the one of the record before.
struct ModIndex {
  int32_t I = 0, J = 0, K = 0;
};

// Valid index range of the array a modification record may name, and what the record is
// ("a DX node modification record in the grid section") for the diagnostics.
struct ModTarget {
  F3& A;
  int32_t ni, nj, nk;
  std::string record;  // e.g. "a DX node modification record in the grid section"
  std::string items;   // e.g. "I, J, K, new DX value"
  bool faces = false;  // a face array: its outer faces (first and last index along dim) stay closed
  int dim = 0;         // 0 = I, 1 = J, 2 = K: the direction of the faces
  // A value outside lo .. hi is taken, with a warning naming it (name) and the record (porosity).
  const char* name = nullptr;  // nullptr: no range
  float lo = 0, hi = 0;
};

// A warning when a value just read lies outside lo .. hi, e.g. "PHI=1.200000 outside 0 to 1 for
// block (1,1,1) in a PHI node modification record in the rock-property section" (subject is
// everything after "for").
void check_range(State& S, const char* name, float v, float lo, float hi, const std::string& subject);

// When count is not 0: the header, then count records (none when negative) of I, J, K and a value,
// each stored into A(I,J,K) and echoed "15X, 3I5, 5X, F14.4". A record naming an element outside
// the array is rejected with the diagnostic of its line before anything is stored; on a face
// array, a non-zero value for an outer face is rejected too (it would couple a block to a neighbour
// that does not exist). A null value keeps the element as it was. Returns count != 0.
bool read_modifications(State& S, int32_t count, const textio::Layout& header, ModTarget t, ModIndex& at);

}  // namespace permsim::gridio
