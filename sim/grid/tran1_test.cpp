// Transmissibilities: the harmonic face values with the size factors and RRF, zero faces, the
// modification records with their rejections, and the distributions printed under MODPRT.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/grid/grid.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using namespace permsim::testing;
using Lines = std::vector<std::string>;

// Uniform blocks and isotropic permeability k.
std::unique_ptr<State> tran_state(int ii, int jj, int kk, float dx, float dy, float dz, float k) {
  auto S = testing::grid_state(ii, jj, kk);
  S->DX.fill(dx);
  S->DY.fill(dy);
  S->DZ.fill(dz);
  S->KX.fill(k);
  S->KY.fill(k);
  S->KZ.fill(k);
  return S;
}

void run_tran(State& S, const std::string& counts_and_records) {
  testing::use_deck(S, "NTXMOD NTYMOD NTZMOD MODPRT\n" + counts_and_records);
  TRAN1(S);
}

// 0.012656 a b / (dhi a + dlo b), in double: an independent check of the stored value.
double harmonic(double a, double b, double dlo, double dhi) { return 0.012656 * a * b / (dhi * a + dlo * b); }

TEST(Tran1, TwoEqualBlocksAndClosedOuterFaces) {
  auto S = tran_state(2, 1, 1, 100, 50, 10, 100);
  run_tran(*S, "0 0 0 0\n");
  EXPECT_FLOAT_EQ(S->TX(2, 1, 1), 3.164f);
  EXPECT_EQ(S->TX(1, 1, 1), 0.0f);
  EXPECT_EQ(S->TX(3, 1, 1), 0.0f);
  for (int I = 1; I <= 2; ++I) {
    EXPECT_EQ(S->TY(I, 1, 1), 0.0f);
    EXPECT_EQ(S->TY(I, 2, 1), 0.0f);
    EXPECT_EQ(S->TZ(I, 1, 1), 0.0f);
    EXPECT_EQ(S->TZ(I, 1, 2), 0.0f);
  }
  EXPECT_EQ(S->files.main->text(), "");
}

TEST(Tran1, SizeFactorOfUnequalNeighbours) {
  // Lengths 100, 200, 100 in I: the middle block's factor is 800 / 600, the end blocks keep 1.
  auto S = tran_state(3, 1, 1, 100, 50, 10, 100);
  S->DX(2, 1, 1) = 200;
  run_tran(*S, "0 0 0 0\n");
  const double end = 100.0 * 50 * 10, mid = 800.0 / 600 * end;
  EXPECT_FLOAT_EQ(S->grid.A1(1, 1, 1), float(end));
  EXPECT_FLOAT_EQ(S->grid.A1(2, 1, 1), float(mid));
  EXPECT_FLOAT_EQ(S->grid.A1(3, 1, 1), float(end));
  EXPECT_FLOAT_EQ(S->TX(2, 1, 1), float(harmonic(end, mid, 100, 200)));
  EXPECT_FLOAT_EQ(S->TX(3, 1, 1), float(harmonic(mid, end, 200, 100)));
  // The same along J.
  auto T = tran_state(1, 3, 1, 50, 100, 10, 100);
  T->DY(1, 2, 1) = 200;
  run_tran(*T, "0 0 0 0\n");
  EXPECT_FLOAT_EQ(T->grid.A2(1, 2, 1), float(mid));
  EXPECT_FLOAT_EQ(T->TY(1, 3, 1), float(harmonic(mid, end, 200, 100)));
}

TEST(Tran1, FacesInJAndKUseTheirOwnBlocks) {
  // 1 x 2 x 2: DY 40 then 60, DZ 10 then 20; KY 100, KZ 10.
  auto S = tran_state(1, 2, 2, 100, 40, 10, 100);
  for (int K = 1; K <= 2; ++K) S->DY(1, 2, K) = 60;
  for (int J = 1; J <= 2; ++J) S->DZ(1, J, 2) = 20;
  S->KZ.fill(10);
  run_tran(*S, "0 0 0 0\n");
  EXPECT_FLOAT_EQ(S->TY(1, 2, 1), 12.656f);  // A2 = 100 x 100 x 10 on both sides
  EXPECT_FLOAT_EQ(S->TY(1, 2, 2), 25.312f);  // A2 = 100 x 100 x 20
  EXPECT_FLOAT_EQ(S->TZ(1, 1, 2), float(harmonic(4e4, 4e4, 10, 20)));
  EXPECT_FLOAT_EQ(S->TZ(1, 2, 2), float(harmonic(6e4, 6e4, 10, 20)));
  EXPECT_EQ(S->TZ(1, 1, 1), 0.0f);
  EXPECT_EQ(S->TZ(1, 2, 3), 0.0f);
}

TEST(Tran1, ResistanceFactorAboveOneDividesTheBlockConductances) {
  auto S = tran_state(2, 1, 1, 100, 100, 10, 100);
  S->RRF(1, 1, 1) = 2.0f;
  S->RRF(2, 1, 1) = 0.5f;  // 1 or less leaves the block as it is
  run_tran(*S, "0 0 0 0\n");
  EXPECT_EQ(S->grid.A1(1, 1, 1), 50000.0f);
  EXPECT_EQ(S->grid.A2(1, 1, 1), 50000.0f);
  EXPECT_EQ(S->grid.A3(1, 1, 1), 500000.0f);
  EXPECT_EQ(S->grid.A1(2, 1, 1), 100000.0f);
  EXPECT_EQ(S->grid.A3(2, 1, 1), 1000000.0f);
  EXPECT_FLOAT_EQ(S->TX(2, 1, 1), float(harmonic(5e4, 1e5, 100, 100)));
}

TEST(Tran1, NoConductanceGivesAClosedFace) {
  auto S = tran_state(2, 2, 1, 100, 100, 10, 0);  // zero permeability everywhere: 0/0 on every face
  run_tran(*S, "0 0 0 0\n");
  EXPECT_EQ(S->TX(2, 1, 1), 0.0f);
  EXPECT_EQ(S->TY(1, 2, 1), 0.0f);
  // With II = 1 there is no inner face in I at all.
  auto T = tran_state(1, 2, 1, 100, 100, 10, 100);
  run_tran(*T, "0 0 0 0\n");
  EXPECT_EQ(T->TX(1, 1, 1), 0.0f);
  EXPECT_EQ(T->TX(2, 2, 1), 0.0f);
  EXPECT_GT(T->TY(1, 2, 1), 0.0f);
}

TEST(Tran1, PrintSwitchPrintsEveryDistributionWithoutModifications) {
  auto S = tran_state(2, 1, 1, 100, 50, 10, 100);
  run_tran(*S, "0 0 0 1\n");
  EXPECT_EQ(main_lines(*S),
            (Lines{"", "", t15("**********TRANSMISSIBILITY (TX) DISTRIBUTION**********"), "", "", " K = 1", "",
                   "    0.0   3.2", "", "", t15("**********TRANSMISSIBILITY (TY) DISTRIBUTION**********"), "", "",
                   " K = 1", "", "    0.0   0.0", "", "", t15("**********TRANSMISSIBILITY (TZ) DISTRIBUTION**********"),
                   "", "", " K = 1", "", "    0.0   0.0"}));
}

TEST(Tran1, ModificationRecordsAndNegativeCount) {
  // TX: one record; TY: negative count, header only, no record read; TZ: an outer face set to 0.
  auto S = tran_state(2, 1, 1, 100, 50, 10, 100);
  run_tran(*S, "1 -1 1 0\n2 1 1 7.5\n1 1 1 0\n");
  EXPECT_EQ(S->TX(2, 1, 1), 7.5f);
  EXPECT_EQ(S->TZ(1, 1, 1), 0.0f);
  const std::string pad(15, ' ');
  EXPECT_EQ(main_lines(*S),
            (Lines{"", "", t15("**********TRANSMISSIBILITY (TX) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW TX VALUE"), pad + "    2    1    1     " + "        7.5000", "", "",
                   t15("**********TRANSMISSIBILITY (TY) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW TY VALUE"), "", "",
                   t15("**********TRANSMISSIBILITY (TZ) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW TZ VALUE"), pad + "    1    1    1     " + "        0.0000"}));
}

TEST(Tran1, RejectsFacesOutsideTheArraysAndOpenOuterFaces) {
  struct Case {
    const char* deck;
    long line;
    const char* text;
  };
  const Case cases[] = {
      {"1 0 0 0\n4 1 1 2.0\n", 3,
       "face (4,1,1) outside the face array (3,1,1) in a TX modification record in the transmissibility section"},
      {"0 0 1 0\n1 1 3 1.0\n", 3, "face (1,1,3) outside the face array (2,1,2) in a TZ modification record"},
      {"1 0 0 0\n1 1 1 5.0\n", 3, "outer face (1,1,1) given a non-zero value"},
      {"0 1 0 0\n1 2 1 5\n", 3, "outer face (1,2,1) given a non-zero value (the grid is closed at its boundary) in a "
                                "TY modification record"},
      {"2 0 0 0\n2 1 1 1.0\n3 1 1 2.0\n", 4, "outer face (3,1,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    auto S = tran_state(2, 1, 1, 100, 50, 10, 100);
    testing::use_deck(*S, std::string("NTXMOD NTYMOD NTZMOD MODPRT\n") + c.deck);
    const textio::Failure f = deck_failure([&] { TRAN1(*S); });
    EXPECT_EQ(f.record(), c.line);
    EXPECT_NE(f.description().find(c.text), std::string::npos) << f.description();
    EXPECT_EQ(S->TX(1, 1, 1), 0.0f);
    EXPECT_EQ(S->TX(3, 1, 1), 0.0f);
    EXPECT_EQ(S->TY(1, 2, 1), 0.0f);
  }
}

}  // namespace
}  // namespace permsim
