// Porosity and permeability: pore volume and porosity copy before modifications, every option
// code's echo, node modifications with the print switch, and rejected records.
#include <gtest/gtest.h>

#include "sim/grid/grid.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using namespace permsim::testing;
using Lines = std::vector<std::string>;

// A grid of uniform blocks DX x DY x DZ, ready for the rock-property section.
std::unique_ptr<State> rock_state(int ii, int jj, int kk, float dx, float dy, float dz) {
  // Block sizes have to be in place before PARM1 runs, because the pore volume is built from them:
  // a 100 x 100 x 10 block has a bulk volume of 100000.
  auto S = testing::grid_state(ii, jj, kk);
  S->DX.fill(dx);
  S->DY.fill(dy);
  S->DZ.fill(dz);
  return S;
}

// Joins the records in the order PARM1 reads them. The codes get their newline here, while data
// and mods must bring their own. data holds the PHI, KX, KY and KZ records in that order; mods
// starts with the counts record, followed by the modification records. The two title lines count
// as records too, so with one data record per property the counts are record 8.
std::string rock_deck(const std::string& codes, const std::string& data, const std::string& mods) {
  return "PHIOPT KXOPT KYOPT KZOPT\n" + codes + "\n" + data + "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT\n" + mods;
}

// The deck must be attached first, since PARM1 takes all its input from it.
void run_rock(State& S, const std::string& deck) {
  testing::use_deck(S, deck);
  PARM1(S);
}

// Both arguments come already padded: ijk as three five-column integers, value14 right-aligned in
// 14 columns, such as eight blanks and 0.3000.
std::string mod_echo(const std::string& ijk, const std::string& value14) {
  return std::string(15, ' ') + ijk + "     " + value14;
}

TEST(Parm1, PoreVolumeAndCopyAreTakenBeforeModifications) {
  auto S = rock_state(2, 1, 1, 100, 100, 10);
  run_rock(*S, rock_deck("-1 -1 -1 -1", "0.2\n100\n100\n10\n", "1 0 0 0 0\n1 1 1 0.3\n"));
  // Two blocks of 100 x 100 x 10 at porosity 0.2 give 40000. Had the change of block 1 to 0.3 been
  // counted, the total would be 50000.
  EXPECT_EQ(S->PVTOT, 40000.0f);
  EXPECT_EQ(S->PHI(1, 1, 1), 0.3f);
  EXPECT_EQ(S->PHI(2, 1, 1), 0.2f);
  // PHIO still holds the value read, although PHI of the same block is now 0.3.
  EXPECT_EQ(S->PHIO(1, 1, 1), 0.2f);
  EXPECT_EQ(S->PHIO(2, 1, 1), 0.2f);
  EXPECT_EQ(S->KZ(2, 1, 1), 10.0f);
  const Lines m = main_lines(*S);
  EXPECT_BLOCK(m, {"", "", "", t15("POROSITY (PHI) IS INITIALLY SET AT  0.2000 FOR ALL NODES"), "", "", "", "", "", "",
                   "", "", t15("PERMEABILITY (KX) IS INITIALLY SET AT  100.0000 FOR ALL NODES")});
  // Stops the test on short output; otherwise m.end() - 6 below would point before the start of
  // the vector.
  ASSERT_GE(m.size(), 6u);
  EXPECT_EQ(Lines(m.end() - 6, m.end()),
            (Lines{"", "", t15("**********POROSITY NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW PHI VALUE"), mod_echo("    1    1    1", "        0.3000")}));
}

// Porosities written in percent: one warning for the rows of the distribution (its first row that
// has such a value), one for a modification record; the values are taken as read.
TEST(Parm1, PorosityOutsideZeroToOneIsWarnedAboutOnce) {
  auto S = rock_state(2, 3, 1, 100, 100, 10);
  std::FILE* err = std::tmpfile();
  S->limits.diagnostics = err;
  // Row J=2 (20, 25) is record 4 and row J=3 (30, 0.3) is record 5, so only block (1,2,1) is
  // reported although 25 and 30 are out of range as well. Three permeability records, a title and
  // the counts follow, which makes the modification record 11.
  run_rock(*S, rock_deck("1 -1 -1 -1", "0.2 0.2\n20. 25.\n30. 0.3\n100\n100\n10\n", "1 0 0 0 0\n1 1 1 -0.1\n"));
  EXPECT_EQ(S->PHI(2, 2, 1), 25.0f);
  std::string text;
  // The stream was just written to; C requires a repositioning before the same stream is read.
  std::rewind(err);
  for (int c; (c = std::fgetc(err)) != EOF;) text += char(c);
  std::fclose(err);
  EXPECT_EQ(text,
            "warning: PHI=20.000000 outside 0 to 1 for block (1,2,1) in the rock-property section, FILE=INPUT.DAT, "
            "UNIT=5, RECORD=4\n"
            "warning: PHI=-0.100000 outside 0 to 1 for block (1,1,1) in a PHI node modification record in the "
            "rock-property section, FILE=INPUT.DAT, UNIT=5, RECORD=11\n");
}

TEST(Parm1, LayerValuesEchoAndPrintSwitchWithoutModifications) {
  auto S = rock_state(1, 1, 2, 100, 100, 10);
  // Code 0 takes one record with a value per layer, here for PHI and KX; code -1 takes a single
  // value for the whole grid, here for KY and KZ.
  run_rock(*S, rock_deck("0 0 -1 -1", "0.25 0.3\n150 250\n10\n1\n", "0 0 0 0 1\n"));
  EXPECT_EQ(S->PHI(1, 1, 2), 0.3f);
  EXPECT_EQ(S->KX(1, 1, 1), 150.0f);
  EXPECT_EQ(S->KX(1, 1, 2), 250.0f);
  const Lines m = main_lines(*S);
  EXPECT_BLOCK(m, {"", "", t15("POROSITY IN LAYER    1 IS INITIALLY SET AT 0.25000 FOR ALL NODES"), "", "", "",
                   t15("POROSITY IN LAYER    2 IS INITIALLY SET AT 0.30000 FOR ALL NODES"), "", "", "", "",
                   t15("PERMEABILITY (KX) IN LAYER    1 IS INITIALLY SET AT  150.00 FOR ALL NODES"), "",
                   t15("PERMEABILITY (KX) IN LAYER    2 IS INITIALLY SET AT  250.00 FOR ALL NODES"), "", "", "", "",
                   "", "", "", t15("PERMEABILITY (KY) IS INITIALLY SET AT   10.0000 FOR ALL NODES")});
  // Counts of 0: nothing is printed for the modifications, whatever MODPRT says.
  EXPECT_EQ(S->files.main->text().find("MODIFICATIONS"), std::string::npos);
  EXPECT_EQ(S->files.main->text().find("DISTRIBUTION"), std::string::npos);
}

TEST(Parm1, PorosityDistributionAndItsReprintAfterModification) {
  // F6.4 fills all six columns for a porosity below 1, so the values of a row run together.
  auto S = rock_state(2, 2, 1, 100, 100, 10);
  run_rock(*S, rock_deck("1 -1 -1 -1", "0.1 0.2\n0.3 0.4\n100\n100\n10\n", "1 0 0 0 1\n2 2 1 0.25\n"));
  EXPECT_EQ(S->PHI(1, 2, 1), 0.3f);
  EXPECT_EQ(S->PHI(2, 2, 1), 0.25f);
  EXPECT_EQ(S->PHIO(2, 2, 1), 0.4f);
  // The porosities read add up to 1.0, times 100000 per block. The tolerance allows for float
  // rounding; counting the modified 0.25 in place of 0.4 would give 85000, far outside it.
  EXPECT_NEAR(S->PVTOT, 100000.0f, 0.02f);
  const std::string header = t15("**********POROSITY DISTRIBUTION FOLLOWS**********");
  const Lines m = main_lines(*S);
  EXPECT_BLOCK(m, {"", "", header, "", "", " K = 1", "", " 0.10000.2000", " 0.30000.4000", "", "", "", "", "", "",
                   t15("PERMEABILITY (KX) IS INITIALLY SET AT  100.0000 FOR ALL NODES")});
  EXPECT_EQ(m.back(), " 0.30000.2500");
  EXPECT_BLOCK(m, {mod_echo("    2    2    1", "        0.2500"), "", "", header, "", "", " K = 1", "",
                   " 0.10000.2000", " 0.30000.2500"});
}

TEST(Parm1, PerColumnPermeabilityForCodesTwoAndAbove) {
  // KXOPT = 2 and KYOPT = 5 both read one record of column values per layer; the layer shows a
  // row for every J. Only KX is modified, so only KX is printed again.
  auto S = rock_state(3, 2, 1, 100, 100, 10);
  // With one layer, KX and KY take one record each. The counts 0 1 0 0 announce a single KX
  // record, and the last 1 is MODPRT.
  run_rock(*S, rock_deck("-1 2 5 -1", "0.2\n10 20 30\n1 2 3\n5\n", "0 1 0 0 1\n3 2 1 99\n"));
  EXPECT_EQ(S->KX(1, 2, 1), 10.0f);
  EXPECT_EQ(S->KX(3, 1, 1), 30.0f);
  EXPECT_EQ(S->KX(3, 2, 1), 99.0f);
  EXPECT_EQ(S->KY(3, 2, 1), 3.0f);
  EXPECT_EQ(S->KZ(2, 2, 1), 5.0f);
  const Lines m = main_lines(*S);
  EXPECT_BLOCK(m, {"", "", t15("**********PERMEABILITY (KX) DISTRIBUTION**********"), "", "", " K = 1", "",
                   "  10.00 20.00 30.00", "  10.00 20.00 30.00", "", "", "", "", "",
                   t15("**********PERMEABILITY (KY) DISTRIBUTION**********"), "", "", " K = 1", "",
                   "   1.00  2.00  3.00", "   1.00  2.00  3.00", "", "", "", "", "", "",
                   t15("PERMEABILITY (KZ) IS INITIALLY SET AT    5.0000 FOR ALL NODES")});
  EXPECT_BLOCK(m, {"", "", t15("**********PERMEABILITY (KX) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW KX VALUE")});
  EXPECT_BLOCK(m, {mod_echo("    3    2    1", "       99.0000"), "", "",
                   t15("**********PERMEABILITY (KX) DISTRIBUTION**********"), "", "", " K = 1", "",
                   "  10.00 20.00 30.00", "  10.00 20.00 99.00"});
  EXPECT_EQ(m.back(), "  10.00 20.00 99.00");
  // KZ was given as one value and has no modification records, so its distribution is printed
  // neither on input nor under MODPRT = 1.
  EXPECT_EQ(S->files.main->text().find("(KZ) DISTRIBUTION"), std::string::npos);
}

TEST(Parm1, PerColumnListKeepsItsValuesForANullInTheNextLayer) {
  auto S = rock_state(2, 1, 2, 100, 100, 10);
  // The second KX record starts with a comma, so its first field is empty: column 1 of layer 2
  // keeps the 10 read for layer 1, and column 2 takes 30.
  run_rock(*S, rock_deck("-1 2 -1 -1", "0.2\n10 20\n, 30\n1\n1\n", "0 0 0 0 0\n"));
  EXPECT_EQ(S->KX(1, 1, 2), 10.0f);
  EXPECT_EQ(S->KX(2, 1, 2), 30.0f);
}

TEST(Parm1, RejectsModificationsOutsideTheGrid) {
  struct Case {
    const char* mods;
    const char* text;
  };
  // One index below the grid (I = 0) and one above it (K = 2 with a single layer), in the first
  // and the last property that can be modified.
  const Case cases[] = {
      {"1 0 0 0 0\n0 1 1 0.5\n", "block (0,1,1) outside the grid (2,1,1) in a PHI node modification record"},
      {"0 0 0 1 0\n1 1 2 5\n", "block (1,1,2) outside the grid (2,1,1) in a KZ node modification record in the "
                               "rock-property section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mods);
    auto S = rock_state(2, 1, 1, 100, 100, 10);
    // The deck is attached outside the lambda, so that only PARM1 runs inside deck_failure.
    testing::use_deck(*S, rock_deck("-1 -1 -1 -1", "0.2\n100\n100\n10\n", c.mods));
    const textio::Failure f = deck_failure([&] { PARM1(*S); });
    // Two leading records, four data records, the title and the counts come first, so the rejected
    // record is the ninth.
    EXPECT_EQ(f.record(), 9);
    EXPECT_NE(f.description().find(c.text), std::string::npos) << f.description();
    // The rejected record has changed no porosity: both blocks keep the 0.2 read earlier.
    EXPECT_EQ(S->PHI(1, 1, 1), 0.2f);
    EXPECT_EQ(S->PHI(2, 1, 1), 0.2f);
  }
}

}  // namespace
}  // namespace permsim
