// Layer headers, row echoes, distributions and node-modification records of the reservoir description.
#include "sim/grid/grid_common.h"

#include <cmath>
#include <limits>
#include <vector>

namespace permsim::gridio {

void write_layer_header(State& S, int32_t K) {
  static const textio::Layout kLayerHead(R"(/, 1X, "K =", I2, /)");
  S.out().write(kLayerHead, {K});
}

void write_row(State& S, const textio::Layout& row, const F3& A, int32_t ni, int32_t J, int32_t K) {
  std::vector<textio::Value> v;
  v.reserve(static_cast<std::size_t>(ni));
  for (int32_t I = 1; I <= ni; ++I) v.emplace_back(A(I, J, K));
  S.out().write(row, v);
}

// K runs outside J, so the rows come out layer by layer, each layer under its own header.
void write_distribution(State& S, const textio::Layout& header, const textio::Layout& row, const F3& A,
                        int32_t ni, int32_t nj, int32_t nk) {
  S.out().write(header);
  for (int32_t K = 1; K <= nk; ++K) {
    write_layer_header(S, K);
    for (int32_t J = 1; J <= nj; ++J) write_row(S, row, A, ni, J, K);
  }
}

namespace {

std::string triple(int32_t I, int32_t J, int32_t K) {
  return "(" + std::to_string(I) + "," + std::to_string(J) + "," + std::to_string(K) + ")";
}

// Only the index along dim counts: with dim 0 and ni 4, I=1 and I=4 are outer faces whatever J and
// K are.
bool outer_face(const ModTarget& t, const ModIndex& at) {
  if (!t.faces) return false;
  const int32_t idx[3] = {at.I, at.J, at.K};
  const int32_t last[3] = {t.ni, t.nj, t.nk};
  return idx[t.dim] == 1 || idx[t.dim] == last[t.dim];
}

}  // namespace

void check_range(State& S, const char* name, float v, float lo, float hi, const std::string& subject) {
  // Both bounds are inside the range. A NaN fails both comparisons and so gets the warning.
  if (v >= lo && v <= hi) return;
  auto text = [](float x) {  // 0, 1, 1.1: the bound as it would be written
    // Stripping stops at the decimal point, so 10.000000 becomes "10." and then "10", keeping the
    // zero of the whole number.
    std::string t = std::to_string(x);
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t;
  };
  warn(S, std::string(name) + "=" + std::to_string(v) + " outside " + text(lo) + " to " + text(hi) + " for " + subject);
}

// The caller owns at, so indices carry over from record to record and, if it passes the same one
// again, from array to array.
bool read_modifications(State& S, int32_t count, const textio::Layout& header, ModTarget t, ModIndex& at) {
  static const textio::Layout kModEcho(R"(15X, 3I5, 5X, F14.4)");
  if (count == 0) return false;
  S.out().write(header);
  // A negative count skips the loop but still returns true, which lets the caller reprint the
  // array without any change.
  for (int32_t n = 1; n <= count; ++n) {
    // NaN marks "no value given": the reader leaves an item untouched on a null value.
    float value = std::numeric_limits<float>::quiet_NaN();
    S.deck().read({at.I, at.J, at.K, value}, t.items + " of " + t.record);
    // Must come before A is indexed. It also catches a null index in the very first record, where
    // at still holds 0.
    if (at.I < 1 || at.I > t.ni || at.J < 1 || at.J > t.nj || at.K < 1 || at.K > t.nk)
      S.deck().fail((t.faces ? "face " : "block ") + triple(at.I, at.J, at.K) + " outside the " +
                    (t.faces ? "face array " : "grid ") + triple(t.ni, t.nj, t.nk) + " in " + t.record);
    const bool given = !std::isnan(value);
    // An explicit zero is accepted on an outer face, since it leaves the face closed.
    if (given && value != 0.0f && outer_face(t, at))
      S.deck().fail("outer face " + triple(at.I, at.J, at.K) +
                    " given a non-zero value (the grid is closed at its boundary) in " + t.record);
    if (given) t.A(at.I, at.J, at.K) = value;
    if (given && t.name) check_range(S, t.name, value, t.lo, t.hi, "block " + triple(at.I, at.J, at.K) + " in " + t.record);
    // Reads the element back from the array, so a null value echoes the size or property that was
    // kept.
    S.out().write(kModEcho, {at.I, at.J, at.K, t.A(at.I, at.J, at.K)});
  }
  return true;
}

}  // namespace permsim::gridio
