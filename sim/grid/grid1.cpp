// Grid geometry: run title, grid dimensions, chemical switch, block sizes with their node
// modifications, midpoint depths; opens the summary report with its title and column headings.
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "sim/grid/grid.h"
#include "sim/grid/grid_common.h"

namespace permsim {
namespace {

using textio::Layout;
using textio::Value;

// The three block dimensions read alike; these are their names and report texts.
enum Dim { kDX = 0, kDY = 1, kDZ = 2 };

struct DimText {
  const char* name;      // "DX"
  const char* constant;  // line of a single value for every block
  const char* per_line;  // line of one column, row or layer value
  const char* dist;      // distribution header
  const char* mods;      // node-modification header
};

constexpr DimText kText[3] = {
    {"DX", "GRID BLOCK LENGTH (DX) IS INITIALLY", "GRID SIZE (DX) IN COLUMN",
     "********GRID BLOCK LENGTH (DX) DISTRIBUTION********", "********GRID BLOCK LENGTH (DX) NODE MODIFICATIONS"},
    {"DY", "GRID BLOCK WIDTH  (DY) IS INITIALLY", "GRID SIZE (DY) IN ROW   ",
     "********GRID BLOCK WIDTH  (DY) DISTRIBUTION********", "********GRID BLOCK WIDTH  (DY) NODE MODIFICATIONS"},
    {"DZ", "GRID BLOCK DEPTH  (DZ) IS INITIALLY", "GRID SIZE (DZ) IN LAYER ",
     "********GRID BLOCK DEPTH  (DZ) DISTRIBUTION********", "********GRID BLOCK DEPTH  (DZ) NODE MODIFICATIONS"},
};

struct DimLayouts {
  Layout constant, per_line, dist, mods;
};

const DimLayouts& layouts(Dim d) {
  static const std::vector<DimLayouts> L = [] {
    std::vector<DimLayouts> v;
    for (const DimText& t : kText) {
      const std::string n = t.name;
      v.push_back({Layout(std::string("T15, \"") + t.constant + R"(", " SET AT", F10.4, " FOR ALL NODES", /, /)"),
                   Layout(std::string("T15, \"") + t.per_line + R"(", I5, " IS INITIALLY SET AT", F8.2, " FOR ALL NODES", /)"),
                   Layout(std::string("/, /, T15, \"") + t.dist + "\", /"),
                   Layout(std::string("/, /, T15, \"") + t.mods + R"(", "**********", /, /, T15, "     I    J    K         NEW )" +
                          n + " VALUE\"")});
    }
    return v;
  }();
  return L[d];
}

const Layout& row_layout() {
  static const Layout kElevationRow(R"(1X, 20F6.0)");
  return kElevationRow;
}

const Layout& empty_lines() {
  static const Layout kEmptyLines(R"(/, /)");
  return kEmptyLines;
}

F3& array_of(State& S, Dim d) { return d == kDX ? S.DX : d == kDY ? S.DY : S.DZ; }

std::string section(const std::string& s) { return s + " in the grid section"; }

// Run title: the boxed echo on the main report, then the summary report's title and headings.
void read_title(State& S) {
  S.TITLE = S.deck().title("the run title in the grid section");
  std::vector<Value> pieces;
  for (std::size_t p = 0; p < 80; p += 2) pieces.emplace_back(S.TITLE.substr(p, 2));
  static const Layout kTitleBox(
      R"(T24, 82("*"), /, T24, "*", T105, "*", /, T24, "*", 40A2, T105, "*", /, T24, "*", T105, "*", /, T24, 82("*"), /, /)");
  S.out().write(kTitleBox, pieces);
  static const Layout kSummaryTitle(R"(40A2)");
  static const Layout kSummaryHeading(R"(/, /, "   SUMMARY REPORT", /)");
  static const Layout kSummaryLabels(R"L("    N     ETI     PAVG    OPR       COP     GPR               CGP      FOR     WPR      CWP      WOR     PVWI                   CPOI      WIR     CWI")L");
  static const Layout kSummaryUnits(R"L("         (DAY)   (PSI)  (STB/D)    (BBL)  (MCF/D)            (MCF)           (STB/D)   (BBL)    (B/B)                           (LB)     (B/D)   (BBL)", /)L");
  S.summary().write(kSummaryTitle, pieces);
  S.summary().write(kSummaryHeading);
  S.summary().write(kSummaryLabels);
  S.summary().write(kSummaryUnits);
}

// II, JJ, KK: every array of the store is sized from them, so they are checked before sizing.
void read_dimensions(State& S) {
  S.deck().read({S.II, S.JJ, S.KK}, "II, JJ, KK in the grid section");
  const std::string dims = "II=" + std::to_string(S.II) + ", JJ=" + std::to_string(S.JJ) + ", KK=" + std::to_string(S.KK);
  if (S.II < 1 || S.JJ < 1 || S.KK < 1)
    S.deck().fail(section("grid dimension below 1 (" + dims + ")"));
  const int64_t columns = int64_t(S.II) * S.JJ;  // below 2^62; times KK only once it is small
  const int64_t most = S.limits.max_blocks;
  if (columns > most || columns * S.KK > most)
    S.deck().fail(section("grid of more than " + std::to_string(most) + " blocks (" + dims + ")"));
  try {
    S.size_grid();
  } catch (const std::bad_alloc&) {
    S.deck().fail(section("not enough memory for a grid of " + dims));
  }
}

// Code < 0: one value for every block.
void read_constant(State& S, Dim d) {
  const DimText& t = kText[d];
  F3& A = array_of(S, d);
  float v = 0;
  S.deck().read({v}, section(std::string("the ") + t.name + " of every block"));
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = v;
  S.out().write(empty_lines());
  S.out().write(layouts(d).constant, {v});
}

// Code = 0: one value per column (DX), row (DY) or layer (DZ).
void read_list(State& S, Dim d) {
  const DimText& t = kText[d];
  F3& A = array_of(S, d);
  const int32_t n = d == kDX ? S.II : d == kDY ? S.JJ : S.KK;
  static const char* kOf[3] = {" of columns 1 to II", " of rows 1 to JJ", " of layers 1 to KK"};
  std::vector<float> list(static_cast<std::size_t>(n), 0.0f);
  std::vector<textio::Item> items(list.begin(), list.end());
  S.deck().read(items, section(std::string(t.name) + kOf[d]));
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = list[std::size_t((d == kDX ? I : d == kDY ? J : K) - 1)];
  for (int32_t m = 1; m <= n; ++m) S.out().write(layouts(d).per_line, {m, list[std::size_t(m - 1)]});
}

// Reads one row J of layer K (I = 1..II) straight into A and echoes it.
void read_row(State& S, F3& A, const char* name, int32_t J, int32_t K) {
  std::vector<textio::Item> items;
  for (int32_t I = 1; I <= S.II; ++I) items.emplace_back(A(I, J, K));
  S.deck().read(items, section(std::string(name) + " of row J=" + std::to_string(J) + " of layer " + std::to_string(K)));
  gridio::write_row(S, row_layout(), A, S.II, J, K);
}

// Layers 2..KK take the values of layer 1, each echoed by rows.
void copy_layer_one(State& S, F3& A) {
  for (int32_t K = 2; K <= S.KK; ++K) {
    gridio::write_layer_header(S, K);
    for (int32_t J = 1; J <= S.JJ; ++J) {
      for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = A(I, J, 1);
      gridio::write_row(S, row_layout(), A, S.II, J, K);
    }
  }
}

// Code > 0: DX by rows of layer 1; DY by columns of layer 1 (echoed as read, one row per column);
// DZ by rows of every layer.
void read_distribution(State& S, Dim d) {
  F3& A = array_of(S, d);
  S.out().write(layouts(d).dist);
  if (d == kDZ) {
    for (int32_t K = 1; K <= S.KK; ++K) {
      gridio::write_layer_header(S, K);
      for (int32_t J = 1; J <= S.JJ; ++J) read_row(S, A, "DZ", J, K);
    }
    return;
  }
  gridio::write_layer_header(S, 1);
  if (d == kDX) {
    for (int32_t J = 1; J <= S.JJ; ++J) read_row(S, A, "DX", J, 1);
  } else {
    for (int32_t I = 1; I <= S.II; ++I) {
      std::vector<textio::Item> items;
      std::vector<Value> echo;
      for (int32_t J = 1; J <= S.JJ; ++J) items.emplace_back(A(I, J, 1));
      S.deck().read(items, section("DY of column I=" + std::to_string(I) + " of layer 1"));
      for (int32_t J = 1; J <= S.JJ; ++J) echo.emplace_back(A(I, J, 1));
      S.out().write(row_layout(), echo);
    }
  }
  copy_layer_one(S, A);
}

void read_dimension(State& S, Dim d, int32_t code) {
  if (code < 0)
    read_constant(S, d);
  else if (code == 0)
    read_list(S, d);
  else
    read_distribution(S, d);
  S.out().write(empty_lines());
}

void read_dimension_mods(State& S) {
  int32_t count[3] = {0, 0, 0};
  int32_t MODPRT = 0;
  S.deck().title("the title line before NDXMOD, NDYMOD, NDZMOD, MODPRT in the grid section");
  S.deck().read({count[0], count[1], count[2], MODPRT}, "NDXMOD, NDYMOD, NDZMOD, MODPRT in the grid section");
  gridio::ModIndex at;
  for (Dim d : {kDX, kDY, kDZ}) {
    const std::string n = kText[d].name;
    gridio::ModTarget t{array_of(S, d), S.II, S.JJ, S.KK, "a " + n + " node modification record in the grid section",
                        "I, J, K, new " + n + " value"};
    if (gridio::read_modifications(S, count[d], layouts(d).mods, t, at) && MODPRT == 1)
      gridio::write_distribution(S, layouts(d).dist, row_layout(), array_of(S, d), S.II, S.JJ, S.KK);
  }
}

// Top depths of layer 1, then the midpoint depth of every block and its echo.
void read_elevations(State& S) {
  int32_t ELOPT = 0;
  S.deck().title("the title line before ELOPT in the grid section");
  S.deck().read({ELOPT}, "ELOPT in the grid section");
  F2 TOPEL;  // depth of the top of block (I,J,1), ft
  TOPEL.resize(S.II, S.JJ);
  if (ELOPT == 1) {
    for (int32_t J = 1; J <= S.JJ; ++J) {
      std::vector<textio::Item> items;
      for (int32_t I = 1; I <= S.II; ++I) items.emplace_back(TOPEL(I, J));
      S.deck().read(items, section("top depths TOPEL of row J=" + std::to_string(J)));
    }
  } else {
    float ELTOP = 0;
    S.deck().read({ELTOP}, "ELTOP in the grid section");
    TOPEL.fill(ELTOP);
  }
  F2 SUM;  // thickness of the layers above, ft
  SUM.resize(S.II, S.JJ);
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        S.ELEV(I, J, K) = float((LD(S.DZ(I, J, K)) * 0.5f + SUM(I, J)) + TOPEL(I, J));
        SUM(I, J) = float(LD(S.DZ(I, J, K)) + SUM(I, J));
      }
  static const Layout kElevationHead(R"(/, /, T15, "********** NODE MIDPOINT ELEVATIONS **********", /)");
  gridio::write_distribution(S, kElevationHead, row_layout(), S.ELEV, S.II, S.JJ, S.KK);
}

}  // namespace

void GRID1(State& S) {
  read_title(S);
  read_dimensions(S);
  S.deck().title("the title line before IGEL in the grid section");
  S.deck().read({S.IGEL}, "IGEL in the grid section");
  int32_t code[3] = {0, 0, 0};  // DXOPT, DYOPT, DZOPT
  S.deck().title("the title line before DXOPT, DYOPT, DZOPT in the grid section");
  S.deck().read({code[0], code[1], code[2]}, "DXOPT, DYOPT, DZOPT in the grid section");
  for (Dim d : {kDX, kDY, kDZ}) read_dimension(S, d, code[d]);
  read_dimension_mods(S);
  read_elevations(S);
}

}  // namespace permsim
