// Initial state: equilibrium pressures about the contacts, pressure and saturation options.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/testing/test_support.h"
#include "sim/init/init.h"

namespace permsim {
namespace {

// Tables with one constant density per zone when the properties are taken at the contact
// pressures: oil (50 * 0.1 + 44.5) / 1.1 = 45 at 2000 psi (BO and RSO vary with pressure, so a
// lookup at the block pressure would give another density), gas 0.1 / 0.01 = 10, water 72.
void set_tables(State& S) {
  S.NOIL = 2;
  S.POIL(1) = 1000, S.POIL(2) = 3000;
  S.BO(1) = 1.0f, S.BO(2) = 1.2f;
  S.RSO(1) = 0, S.RSO(2) = 100;
  S.NGAS = 2;
  S.PGAS(1) = 1000, S.PGAS(2) = 3000;
  S.BG(1) = 0.02f, S.BG(2) = 0.0f;  // 0.01 at 2000 psi
  S.NWAT = 2;
  S.PWAT(1) = 1000, S.PWAT(2) = 3000;
  S.BW(1) = 1.0f, S.BW(2) = 1.0f;
  S.RSW(1) = 0, S.RSW(2) = 0;
  S.RHOSCO = 44.5f, S.RHOSCG = 0.1f, S.RHOSCW = 72.0f;
  S.PBINIT = 3000;  // saturated oil at the contact
}

std::unique_ptr<State> state(int ii, int jj, int kk, const std::string& deck) {
  auto S = testing::grid_state(ii, jj, kk);
  set_tables(*S);
  testing::use_deck(*S, deck);
  return S;
}

TEST(Uinit1, EquilibriumPressuresByZone) {
  auto S = state(6, 1, 1, "INITIAL CONDITIONS\n0 0\n2000 2000 5100 5000\n0.7 0.3 0\nNEXT\n");
  const float depth[] = {4900, 5000, 5050, 5100, 5200, 4990};
  for (int i = 1; i <= 6; ++i) S->ELEV(i, 1, 1) = depth[i - 1];
  S->MBO = S->MBW = S->MBG = 7;
  UINIT1(*S);
  struct {
    const char* zone;
    float expected;
  } const blocks[] = {
      {"gas zone", 2000 - 100 * 10 / 144.0f},
      {"exactly at GOC: oil density and the PWOC reference", 2000 - 100 * 45 / 144.0f},
      {"oil zone", 2000 - 50 * 45 / 144.0f},
      {"exactly at WOC: oil zone", 2000},
      {"water zone", 2000 + 100 * 72 / 144.0f},
      {"gas zone, just above GOC", 2000 - 10 * 10 / 144.0f},
  };
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NEAR(S->POLD(i, 1, 1), blocks[i - 1].expected, 2e-4f) << blocks[i - 1].zone;
    EXPECT_EQ(S->P(i, 1, 1), S->POLD(i, 1, 1));
    EXPECT_EQ(S->PBUB(i, 1, 1), 3000.0f);
  }
  EXPECT_EQ(S->POLD(3, 1, 1), 1984.375f);
  EXPECT_EQ(S->MBO, 0.0f);
  EXPECT_EQ(S->MBW, 0.0f);
  EXPECT_EQ(S->MBG, 0.0f);
  EXPECT_EQ(S->PINIOPT, 0);
  EXPECT_EQ(S->deck().line(), 4);
}

TEST(Uinit1, PressuresByBlockAndByLayer) {
  // 2 x 2 x 2: four records of two pressures, layer by layer, row by row.
  auto S = state(2, 2, 2, "T\n1 9\n1 2\n3 4\n5 6\n7 8\n0.6 0.2\n0.5 0.3\n");
  UINIT1(*S);
  float v = 1;
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i, v += 1) {
        EXPECT_EQ(S->POLD(i, j, k), v);
        EXPECT_EQ(S->P(i, j, k), v);
      }
  EXPECT_EQ(S->PINIOPT, 1);

  auto L = state(2, 1, 2, "T\n3 9\n1500 1600\n0.6 0.2\n0.5 0.3\n");
  UINIT1(*L);
  EXPECT_EQ(L->POLD(2, 1, 1), 1500.0f);
  EXPECT_EQ(L->P(1, 1, 2), 1600.0f);
  EXPECT_EQ(L->deck().line(), 5);
}

struct SatCase {
  const char* what;
  const char* deck;  // after the pressure records of a 1 x 1 x 2 grid given by layer
  float so2, sw2, sg2, sgold2;
};

TEST(Uinit1, SaturationOptionsClampGasDifferently) {
  const SatCase cases[] = {
      {"one set summing to 1", "0\n0.7 0.3 0.5\n", 0.7f, 0.3f, 0.0f, 0.0f},
      {"one set above 1: SG clamped, SGOLD kept", "0\n0.8 0.3 0.5\n", 0.8f, 0.3f, 0.0f, -0.1f},
      {"one set with gas", "0\n0.6 0.3 0.5\n", 0.6f, 0.3f, 0.1f, 0.1f},
      {"by block above 1: both clamped", "1\n0.5\n0.8\n0.2\n0.3\n", 0.8f, 0.3f, 0.0f, 0.0f},
      {"by layer above 1: neither clamped", "2\n0.5 0.8\n0.2 0.3\n", 0.8f, 0.3f, -0.1f, -0.1f},
  };
  for (const auto& c : cases) {
    const std::string opt(c.deck, 1);
    auto S = state(1, 1, 2, "T\n2 " + opt + "\n1000 1100\n" + std::string(c.deck + 2) + "NEXT\n");
    UINIT1(*S);
    EXPECT_EQ(S->SO(1, 1, 2), c.so2) << c.what;
    EXPECT_EQ(S->SW(1, 1, 2), c.sw2) << c.what;
    EXPECT_NEAR(S->SG(1, 1, 2), c.sg2, 1e-6f) << c.what;
    EXPECT_NEAR(S->SGOLD(1, 1, 2), c.sgold2, 1e-6f) << c.what;
    EXPECT_EQ(S->SOOLD(1, 1, 2), c.so2) << c.what;
    EXPECT_EQ(S->SWOLD(1, 1, 2), c.sw2) << c.what;
    EXPECT_EQ(S->deck().title("next"), "NEXT" + std::string(76, ' ')) << c.what;
  }
}

}  // namespace
}  // namespace permsim
