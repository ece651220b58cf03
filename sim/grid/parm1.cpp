// Porosity and permeabilities of every block with their node modifications; the total pore volume
// and the copy of the porosity kept for the chemical model.
#include <string>
#include <vector>

#include "sim/grid/grid.h"
#include "sim/grid/grid_common.h"

namespace permsim {
namespace {

using textio::Layout;

std::string section(const std::string& s) { return s + " in the rock-property section"; }

const Layout& empty_lines() {
  static const Layout kEmptyLines(R"(/, /)");
  return kEmptyLines;
}

// Porosity outside 0 to 1 is taken as read, with a warning for the first such value of a record (of
// the rows of a distribution, for the first row that has one).
void check_porosity(State& S, float v, const std::string& subject) {
  gridio::check_range(S, "PHI", v, 0, 1, section(subject));
}

// Reads one row J of layer K (I = 1..II) straight into A and echoes it through the row layout. A
// porosity row outside 0 to 1 is warned about only while *warn is set, which the warning clears: a
// grid of porosities written in percent gives one warning, not one per row.
void read_row(State& S, F3& A, const std::string& name, const Layout& row, int32_t J, int32_t K,
              bool* warn = nullptr) {
  std::vector<textio::Item> items;
  for (int32_t I = 1; I <= S.II; ++I) items.emplace_back(A(I, J, K));
  S.deck().read(items, section(name + " of row J=" + std::to_string(J) + " of layer " + std::to_string(K)));
  if (warn && *warn)
    for (int32_t I = 1; I <= S.II; ++I)
      if (!(A(I, J, K) >= 0 && A(I, J, K) <= 1)) {
        check_porosity(S, A(I, J, K),
                       "block (" + std::to_string(I) + "," + std::to_string(J) + "," + std::to_string(K) + ")");
        *warn = false;
        break;
      }
  gridio::write_row(S, row, A, S.II, J, K);
}

void fill(State& S, F3& A, float v) {
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = v;
}

// The KK layer values of one record; every block of layer K takes the value of layer K.
std::vector<float> read_layers(State& S, F3& A, const std::string& name) {
  std::vector<float> layer(static_cast<std::size_t>(S.KK), 0.0f);
  std::vector<textio::Item> items;
  for (float& v : layer) items.emplace_back(v);
  S.deck().read(items, section(name + " of layers 1 to KK"));
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = layer[std::size_t(K - 1)];
  return layer;
}

const Layout& porosity_header() {
  static const Layout kPorosityHead(R"(/, /, T15, "**********POROSITY DISTRIBUTION FOLLOWS**********", /)");
  return kPorosityHead;
}

const Layout& porosity_row() {
  static const Layout kPorosityRow(R"(1X, 20F6.4)");
  return kPorosityRow;
}

const Layout& permeability_row() {
  static const Layout kPermeabilityRow(R"(1X, 20F6.2)");
  return kPermeabilityRow;
}

void read_porosity(State& S, int32_t PHIOPT) {
  if (PHIOPT < 0) {
    float v = 0;
    S.deck().read({v}, section("the PHI of every block"));
    check_porosity(S, v, "every block");
    fill(S, S.PHI, v);
    static const Layout kPorosityAll(R"(T15, "POROSITY (PHI) IS INITIALLY SET AT", F8.4, " FOR ALL", " NODES", /, /)");
    S.out().write(empty_lines());
    S.out().write(kPorosityAll, {v});
  } else if (PHIOPT == 0) {
    const std::vector<float> layer = read_layers(S, S.PHI, "PHI");
    for (int32_t K = 1; K <= S.KK; ++K)
      if (const float v = layer[std::size_t(K - 1)]; !(v >= 0 && v <= 1)) {
        check_porosity(S, v, "layer " + std::to_string(K));
        break;
      }
    static const Layout kPorosityLayer(R"(/, /, T15, "POROSITY IN LAYER", I5, " IS INITIALLY SET AT", F8.5, " FOR ALL NODES", /)");
    for (int32_t K = 1; K <= S.KK; ++K) S.out().write(kPorosityLayer, {K, layer[std::size_t(K - 1)]});
  } else {
    S.out().write(porosity_header());
    bool warn = true;
    for (int32_t K = 1; K <= S.KK; ++K) {
      gridio::write_layer_header(S, K);
      for (int32_t J = 1; J <= S.JJ; ++J) read_row(S, S.PHI, "PHI", porosity_row(), J, K, &warn);
    }
  }
  // Pore volume and the copy of the porosity, both before any node modification.
  S.PVTOT = 0;
  for (int32_t K = 1; K <= S.KK; ++K)
    for (int32_t J = 1; J <= S.JJ; ++J)
      for (int32_t I = 1; I <= S.II; ++I) {
        S.PVTOT = float(((LD(S.PHI(I, J, K)) * S.DX(I, J, K)) * S.DY(I, J, K)) * S.DZ(I, J, K) + S.PVTOT);
        S.PHIO(I, J, K) = S.PHI(I, J, K);
      }
  S.out().write(empty_lines());
}

// The texts of one permeability, built once per direction.
struct PermLayouts {
  Layout constant, per_layer, dist, mods;
};

const PermLayouts& perm_layouts(int d) {
  static const std::vector<PermLayouts> L = [] {
    std::vector<PermLayouts> v;
    for (const char* n : {"KX", "KY", "KZ"}) {
      const std::string p = std::string("PERMEABILITY (") + n + ")";
      v.push_back({Layout("T15, \"" + p + R"( IS INITIALLY", " SET AT", F10.4, " FOR ALL NODES", /, /)"),
                   Layout("T15, \"" + p + R"( IN LAYER", I5, " IS INITIALLY SET AT", F8.2, " FOR ALL NODES", /)"),
                   Layout("/, /, T15, \"**********" + p + " DISTRIBUTION**********\", /"),
                   Layout("/, /, T15, \"**********" + p + R"( NODE MODIFICATIONS", "**********", /, /, T15, "     I    J    K         NEW )" +
                          n + " VALUE\"")});
    }
    return v;
  }();
  return L[static_cast<std::size_t>(d)];
}

// Code < 0: one value; 0: one per layer; 1: rows of every layer; 2 or more: one record of column
// values per layer, the same in every row.
void read_permeability(State& S, int d, int32_t code, F3& A) {
  const std::string name = d == 0 ? "KX" : d == 1 ? "KY" : "KZ";
  const PermLayouts& L = perm_layouts(d);
  if (code < 0) {
    float v = 0;
    S.deck().read({v}, section("the " + name + " of every block"));
    fill(S, A, v);
    S.out().write(empty_lines());
    S.out().write(L.constant, {v});
  } else if (code == 0) {
    const std::vector<float> layer = read_layers(S, A, name);
    for (int32_t K = 1; K <= S.KK; ++K) S.out().write(L.per_layer, {K, layer[std::size_t(K - 1)]});
  } else if (code == 1) {
    S.out().write(L.dist);
    for (int32_t K = 1; K <= S.KK; ++K) {
      gridio::write_layer_header(S, K);
      for (int32_t J = 1; J <= S.JJ; ++J) read_row(S, A, name, permeability_row(), J, K);
    }
  } else {
    // One column list serves every layer: a null value keeps the column's value of the layer before.
    std::vector<float> column(static_cast<std::size_t>(S.II), 0.0f);
    S.out().write(L.dist);
    for (int32_t K = 1; K <= S.KK; ++K) {
      gridio::write_layer_header(S, K);
      std::vector<textio::Item> items;
      for (float& v : column) items.emplace_back(v);
      S.deck().read(items, section(name + " of columns 1 to II of layer " + std::to_string(K)));
      for (int32_t J = 1; J <= S.JJ; ++J) {
        for (int32_t I = 1; I <= S.II; ++I) A(I, J, K) = column[std::size_t(I - 1)];
        gridio::write_row(S, permeability_row(), A, S.II, J, K);
      }
    }
  }
  S.out().write(empty_lines());
}

void read_rock_mods(State& S) {
  int32_t count[4] = {0, 0, 0, 0};  // NPHIMOD, NKXMOD, NKYMOD, NKZMOD
  int32_t MODPRT = 0;
  S.deck().title(section("the title line before NPHIMOD, NKXMOD, NKYMOD, NKZMOD, MODPRT"));
  S.deck().read({count[0], count[1], count[2], count[3], MODPRT},
                section("NPHIMOD, NKXMOD, NKYMOD, NKZMOD, MODPRT"));
  gridio::ModIndex at;
  static const Layout kPorosityMods(
      R"(/, /, T15, "**********POROSITY NODE MODIFICATIONS**********", /, /, T15, "     I    J    K         NEW PHI VALUE")");
  F3* arrays[4] = {&S.PHI, &S.KX, &S.KY, &S.KZ};
  const char* names[4] = {"PHI", "KX", "KY", "KZ"};
  for (int p = 0; p < 4; ++p) {
    const std::string n = names[p];
    gridio::ModTarget t{*arrays[p], S.II, S.JJ, S.KK, "a " + n + " node modification record in the rock-property section",
                        "I, J, K, new " + n + " value"};
    if (p == 0) {
      t.name = "PHI";
      t.lo = 0;
      t.hi = 1;
    }
    const Layout& header = p == 0 ? kPorosityMods : perm_layouts(p - 1).mods;
    if (!gridio::read_modifications(S, count[p], header, t, at) || MODPRT != 1) continue;
    if (p == 0)
      gridio::write_distribution(S, porosity_header(), porosity_row(), S.PHI, S.II, S.JJ, S.KK);
    else
      gridio::write_distribution(S, perm_layouts(p - 1).dist, permeability_row(), *arrays[p], S.II, S.JJ, S.KK);
  }
}

}  // namespace

void PARM1(State& S) {
  int32_t PHIOPT = 0, KXOPT = 0, KYOPT = 0, KZOPT = 0;
  S.deck().title(section("the title line before PHIOPT, KXOPT, KYOPT, KZOPT"));
  S.deck().read({PHIOPT, KXOPT, KYOPT, KZOPT}, section("PHIOPT, KXOPT, KYOPT, KZOPT"));
  read_porosity(S, PHIOPT);
  read_permeability(S, 0, KXOPT, S.KX);
  read_permeability(S, 1, KYOPT, S.KY);
  read_permeability(S, 2, KZOPT, S.KZ);
  // PVTOT and PHIO keep the porosity read above: the node modifications do not reach them.
  read_rock_mods(S);
}

}  // namespace permsim
