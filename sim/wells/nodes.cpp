// Well input: reads one well data set, echoes it, computes the completions' productivity indices.
#include <algorithm>
#include <cmath>
#include <string>

#include "sim/wells/wells.h"

namespace permsim {
namespace {

std::string well_words(int32_t n) { return "well " + std::to_string(n) + " of the well data set"; }

// The kind line of a completion of a well of the given kind; nullptr for a code that prints none.
const textio::Layout* kind_layout(int32_t kind) {
  static const textio::Layout kRateProducer(R"(T15, "BLOCK ", 3I3, " CONTAINS A RATE SPECIFIED PRODUCING WELL")");
  static const textio::Layout kRateWaterInjector(R"(T15, "BLOCK ", 3I3, " CONTAINS A RATE SPECIFIED WATER INJECTION WELL")");
  static const textio::Layout kRateGasInjector(R"(T15, "BLOCK ", 3I3, " CONTAINS A RATE SPECIFIED GAS INJECTION WELL")");
  static const textio::Layout kExplicitProducer(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "EXPLICIT PRESSURE SPECIFIED PRODUCING WELL")");
  static const textio::Layout kExplicitWaterInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "EXPLICIT PRESSURE SPECIFIED WATER INJECTION WELL")");
  static const textio::Layout kExplicitGasInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "EXPLICIT PRESSURE SPECIFIED GAS INJECTION WELL")");
  static const textio::Layout kImplicitProducer(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED PRODUCING WELL")");
  static const textio::Layout kImplicitWaterInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED WATER INJECTION WELL")");
  static const textio::Layout kImplicitGasInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED GAS INJECTION WELL")");
  static const textio::Layout kLimitedProducer(
      R"(T15, "BLOCK ", 3I3, " CONTAINS A RATE SPECIFIED PRODUCING WELL WITH A PRESSURE FLOOR")");
  static const textio::Layout kLimitedWaterInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS A SURFACE RATE WATER INJECTION WELL WITH A PRESSURE CEILING")");
  static const textio::Layout kLimitedGasInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS A SURFACE RATE GAS INJECTION WELL WITH A PRESSURE CEILING")");
  static const textio::Layout kCappedProducer(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED PRODUCING WELL WITH A RATE LIMIT")");
  static const textio::Layout kCappedWaterInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED WATER INJECTION WELL WITH A RATE LIMIT")");
  static const textio::Layout kCappedGasInjector(
      R"(T15, "BLOCK ", 3I3, " CONTAINS AN ", "IMPLICIT PRESSURE SPECIFIED GAS INJECTION WELL WITH A RATE LIMIT")");
  switch (kind) {
    case 1: return &kRateProducer;
    case 2: return &kRateWaterInjector;
    case 3: return &kRateGasInjector;
    case -1: return &kExplicitProducer;
    case -2: return &kExplicitWaterInjector;
    case -3: return &kExplicitGasInjector;
    case -11: return &kImplicitProducer;
    case -12: return &kImplicitWaterInjector;
    case -13: return &kImplicitGasInjector;
    case 4: return &kLimitedProducer;
    case 5: return &kLimitedWaterInjector;
    case 6: return &kLimitedGasInjector;
    case -4: return &kCappedProducer;
    case -5: return &kCappedWaterInjector;
    case -6: return &kCappedGasInjector;
    default: return nullptr;
  }
}

// A well must stand in a column of the grid and be completed in layers of the grid; the well
// record just read is rejected otherwise (the arrays of the run are sized from the grid).
void check_location(State& S, int32_t n) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n), k = S.KWELL(n), nl = S.NLAYW(n);
  if (i < 1 || i > S.II || j < 1 || j > S.JJ)
    S.deck().fail("well location IWELL=" + std::to_string(i) + ", JWELL=" + std::to_string(j) +
                  " outside the grid in the well record of " + well_words(n));
  if (nl > 0 && (k < 1 || int64_t(k) + nl - 1 > S.KK))
    S.deck().fail("completed layers KWELL=" + std::to_string(k) + " to " + std::to_string(int64_t(k) + nl - 1) +
                  " outside the grid in the well record of " + well_words(n));
}

// Productivity index of completion (n, k): anisotropic equivalent radius RO, then the radial
// inflow term, in reservoir bbl/D per psi per cp.
float productivity_index(State& S, int32_t n, int32_t k, float RW, float SKIN) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n);
  const float kx = S.KX(i, j, k), ky = S.KY(i, j, k);
  const float dx = S.DX(i, j, k), dy = S.DY(i, j, k), dz = S.DZ(i, j, k);
  const float r = float(std::sqrt(LD(ky) / kx));
  const float s = float(std::sqrt(LD(r)));
  const float RO = float(LD(0.28f) * std::sqrt(LD(dy) * dy * (1 / LD(r)) + LD(dx) * dx * r) / (1 / LD(s) + s));
  // RW = 0 divides by zero and a negative RW gives a negative ratio: no logarithm either way. The
  // diagnostic says which value leaves the ratio without a logarithm.
  const LD ratio = LD(RO) / RW;
  if (!(RW > 0) || !(ratio > 0)) {
    const std::string block = "block (" + std::to_string(i) + "," + std::to_string(j) + "," + std::to_string(k) + ")";
    std::string cause;
    if (!(RW > 0))
      cause = "the wellbore radius RW is not positive";
    else if (!(kx > 0) || !(ky > 0))
      cause = "the completion " + block + " has KX=" + std::to_string(kx) + ", KY=" + std::to_string(ky) +
              " (both must be positive for the equivalent radius RO)";
    else
      cause = "the equivalent radius RO=" + std::to_string(RO) + " of the completion " + block +
              " is not positive (DX=" + std::to_string(dx) + ", DY=" + std::to_string(dy) + ")";
    S.deck().fail("RO/RW not positive (RW=" + std::to_string(RW) + "): " + cause + ", in the layer record of layer " +
                  std::to_string(k) + " of " + well_words(n));
  }
  return float((std::sqrt(LD(kx) * ky) * 0.00708f * dz) / (std::log(ratio) + SKIN));
}

// Makes room in the completion store for the layers of the well record just read: the store holds
// a slot (well, layer) for every well number down to the deepest layer completed so far in the run,
// and that may not pass the bound of the run.
void size_completions(State& S, int32_t n) {
  if (S.NLAYW(n) <= 0) return;
  const int32_t deepest = S.KWELL(n) + S.NLAYW(n) - 1;
  if (deepest <= S.layer_capacity) return;
  const int64_t most = S.limits.max_blocks;
  if (int64_t(S.well_capacity) * deepest > most)
    S.deck().fail("more than " + std::to_string(most) + " completion slots (" + std::to_string(S.well_capacity) +
                  " well numbers times " + std::to_string(deepest) + " layers) in the well record of " +
                  well_words(n));
  S.size_wells(S.well_capacity, deepest);
}

void write_heading(State& S) {
  static const textio::Layout kRateNodesHead(
      R"~(/, /, T15, "RESERVOIR CONTAINS THE FOLLOWING RATE NODES          (FOR VERTICAL WELLS)", /)~");
  static const textio::Layout kRateNodesColumns(
      R"~(T2, "   NODE   ", 3X, "  OIL(STBD)", 3X, "WATER(STBD)", 3X, "GAS(MCFD)", 3X, "TOTAL(RBD)", 3X, "BHFP(PSIA)", 3X, "PID")~");
  S.out().write(kRateNodesHead);
  S.out().write(kRateNodesColumns);
}

// Identifier line, well record, layer records (each echoed once its index is known), and the
// injected concentrations of a well that injects water while the chemical model is on.
void read_well(State& S, int32_t n) {
  const std::string w = well_words(n);
  S.WELLID(n) = S.deck().fixed(5, "the identifier line of " + w);
  S.deck().read({S.IWELL(n), S.JWELL(n), S.KWELL(n), S.NLAYW(n), S.WKIND(n), S.QOSP(n), S.QWSP(n), S.QGSP(n),
                 S.QTSP(n)},
                "IWELL, JWELL, KWELL, NLAYW, WKIND, QOSP, QWSP, QGSP, QTSP in the well record of " + w);
  check_location(S, n);
  size_completions(S, n);
  static const textio::Layout kRateNodeLine(R"(1X, 3I3, 3X, F11.2, 4F13.2, F10.6)");
  for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k) {
    S.deck().read({S.RW, S.SKIN, S.BHFP(n, k)},
                  "RW, SKIN, BHFP in the layer record of layer " + std::to_string(k) + " of " + w);
    S.PID(n, k) = productivity_index(S, n, k, S.RW, S.SKIN);
    S.IWBLK(S.IWELL(n), S.JWELL(n), k) = n;
    S.out().write(kRateNodeLine, {S.IWELL(n), S.JWELL(n), k, S.QOSP(n), S.QWSP(n), S.QGSP(n), S.QTSP(n), S.BHFP(n, k),
                         S.PID(n, k)});
  }
  // The concentrations start from 0 for every well: items the record leaves unfilled are 0, never
  // what the well number held in an earlier data set (perhaps another well); a well without the
  // record injects no chemicals.
  for (int c = 1; c <= kComponents; ++c) S.CINJ(n, c) = 0;
  if (S.IGEL == 1 && S.QWSP(n) < 0)
    S.deck().read({S.CINJ(n, 1), S.CINJ(n, 2), S.CINJ(n, 3), S.CINJ(n, 4), S.CINJ(n, 5)},
                  "CINJ(1..5), the injected concentrations of " + w);
}

void write_kind_lines(State& S, int32_t NWELL) {
  for (int32_t n = 1; n <= NWELL; ++n) {
    const textio::Layout* L = kind_layout(S.WKIND(n));
    if (!L) continue;
    for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k)
      S.out().write(*L, {S.IWELL(n), S.JWELL(n), k});
  }
}

}  // namespace

void NODES(State& S, int32_t& NWELL) {
  S.deck().title("the title line of the well data set");
  S.deck().read({NWELL}, "NWELL, the number of wells of the well data set");
  if (NWELL == 0) return;
  if (NWELL > S.limits.max_wells)
    S.deck().fail("more than " + std::to_string(S.limits.max_wells) + " wells in the well data set");
  // Every well number has a slot per layer for its cumulatives and rates, down to the deepest layer
  // completed so far; the slots grow with the well records (size_completions) and stay bounded.
  if (int64_t(std::max(NWELL, S.well_capacity)) * S.layer_capacity > S.limits.max_blocks)
    S.deck().fail("more than " + std::to_string(S.limits.max_blocks) + " completion slots (" + std::to_string(NWELL) +
                  " wells, and layers down to " + std::to_string(S.layer_capacity) +
                  " completed before) in the well data set");
  S.size_wells(NWELL, 0);
  write_heading(S);
  for (int32_t n = 1; n <= NWELL; ++n) {
    const int32_t old_kind = S.WKIND(n);
    const std::string old_id = S.WELLID(n);
    read_well(S, n);
    CTRLINIT(S, n, old_kind, old_id);
  }
  static const textio::Layout kEmptyLine(R"(/)");
  S.out().write(kEmptyLine);
  write_kind_lines(S, NWELL);
}

}  // namespace permsim
