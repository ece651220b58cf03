// Chemical system input: the records in deck order, the echo, the rejected NRX and the start state.
#include <gtest/gtest.h>

#include <string>

#include "sim/chem/chem.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

// A chemical section for two layers; the line after it must be left for the next reader.
const char* kDeck =
    "CHEMICAL SYSTEM DATA\n"
    "2\n"
    "1.0 2.0 3.0\n"
    "0.0005 0.01 3\n"
    "0 0.1 0 0 0\n"
    "1 2 3 4 5\n"
    "0.5 0.25 0.125 1 2\n"
    "10 20 30 40 50\n"
    "0.1 0.2 0.3\n"
    "0.01 0.02 0.03 1500\n"
    "0.5 0.1 0.01 0.001 10 0.5\n"
    "1 1 1 0.9 0.9\n"
    "0.8 0.8 0.8 0.7 0.7\n"
    "1000 1000 1000 2000 2000\n"
    "NEXT SECTION\n";

// The expected text follows from the layouts. Most blocks both open and close with a slash, so two
// blank lines separate them, while the gel block has no closing slash and only one blank line
// stands before the IPV heading. E15.5 prints a leading zero before the point, so 0.0005 appears
// as 0.50000E-03. The title and NDIFF records are read without an echo, so neither shows up here.
const char* kEcho =
    "\r\n"
    "\r\n"
    "                              ********************CHEMICAL SYSTEM PARAMETERS********************\r\n"
    "\r\n"
    "\r\n"
    "               DISPERSION COEFFICIENT IN X DIRECTION =    0.10000E+01\r\n"
    "\r\n"
    "               DISPERSION COEFFICIENT IN Y DIRECTION =    0.20000E+01\r\n"
    "\r\n"
    "               DISPERSION COEFFICIENT IN Z DIRECTION =    0.30000E+01\r\n"
    "\r\n"
    "\r\n"
    "               REACTION RATE CONSTANTS K1=    0.50000E-03     K2=    0.10000E-01     N =         3\r\n"
    "\r\n"
    "\r\n"
    "               ADSORPTION PARAMETERS :\r\n"
    "\r\n"
    "          A (1-5 COMPONENTS) :    0.00000E+00    0.10000E+00    0.00000E+00    0.00000E+00    0.00000E+00\r\n"
    "\r\n"
    "\r\n"
    "          B (1-5 COMPONENTS) :    0.10000E+01    0.20000E+01    0.30000E+01    0.40000E+01    0.50000E+01\r\n"
    "\r\n"
    "\r\n"
    "               RESIDUAL RESISTANCE FACTOR PARAMETERS :\r\n"
    "\r\n"
    "          CL (1-5 COMPONENTS) :         0.500          0.250          0.125          1.000          2.000\r\n"
    "\r\n"
    "\r\n"
    "          GAMMA (1-5 COMPONS) :        10.000         20.000         30.000         40.000         50.000\r\n"
    "\r\n"
    "\r\n"
    "               POLYMER RHEOLOGY PARAMETERS :\r\n"
    "\r\n"
    "                    ALPHA1 =     0.10000E+00\r\n"
    "                    ALPHA2 =     0.20000E+00\r\n"
    "                    ALPHA3 =     0.30000E+00\r\n"
    "\r\n"
    "\r\n"
    "                    SHEARA =     0.10000E+02\r\n"
    "                    SHEARB =     0.50000E+00\r\n"
    "\r\n"
    "                    GAMMA0 =     0.50000E+00\r\n"
    "                    GAMMA1 =     0.10000E+00\r\n"
    "                    GAMMA2 =     0.10000E-01\r\n"
    "                    GAMMA3 =     0.10000E-02\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "               GEL RHEOLOGY PARAMETERS :\r\n"
    "\r\n"
    "                    BETA1 =     0.10000E-01\r\n"
    "                    BETA2 =     0.20000E-01\r\n"
    "                    BETA3 =     0.30000E-01\r\n"
    "                    CRITICAL CONC. =        1500.000\r\n"
    "\r\n"
    "               IPV FACTORS (1-5 COMPONENTS) :\r\n"
    "\r\n"
    "          LAYER K =     1 :     1.000     1.000     1.000     0.900     0.900\r\n"
    "\r\n"
    "          LAYER K =     2 :     0.800     0.800     0.800     0.700     0.700\r\n"
    "\r\n"
    "               MAX CONCS. FOR COMPONENTS ARE: \r\n"
    "\r\n"
    "                 1000.000            1000.000            1000.000            2000.000            2000.000\r\n"
    "\r\n";

TEST(Geldata, EchoesEveryRecordInItsPrintedOrder) {
  // The third grid size must match the deck: GELDATA reads one IPV record per layer, so with KK =
  // 2 it takes two of them. Any other layer count would shift the CMAX record and what follows it.
  auto S = testing::grid_state(3, 2, 2);
  testing::use_deck(*S, kDeck);
  GELDATA(*S);
  // The whole report is compared, so this also fixes the printed order where it differs from the
  // deck: the shear block, with SHEARA and SHEARB first, comes before the gel block although the
  // BETA record is read earlier.
  EXPECT_EQ(S->files.main->text(), kEcho);
}

TEST(Geldata, StoresTheValuesAndReadsExactlyItsRecords) {
  auto S = testing::grid_state(3, 2, 2);
  testing::use_deck(*S, kDeck);
  GELDATA(*S);
  EXPECT_EQ(S->NDIFF, 2);
  EXPECT_EQ(S->NRX, 3);
  EXPECT_FLOAT_EQ(S->K1, 0.0005f);
  EXPECT_FLOAT_EQ(S->ADSA(2), 0.1f);
  // Checking the last or a middle entry of a five-value record catches values shifted between
  // components.
  EXPECT_FLOAT_EQ(S->ADSB(5), 5.0f);
  EXPECT_FLOAT_EQ(S->CL(3), 0.125f);
  EXPECT_FLOAT_EQ(S->GAMMA(4), 40.0f);
  EXPECT_FLOAT_EQ(S->ALPHA3, 0.3f);
  EXPECT_FLOAT_EQ(S->CCRIT, 1500.0f);
  EXPECT_FLOAT_EQ(S->GAMMA0, 0.5f);
  EXPECT_FLOAT_EQ(S->GAMMA3, 0.001f);
  // SHEARA is the fifth value of its record, after GAMMA0 to GAMMA3, even though the echo prints
  // it first.
  EXPECT_FLOAT_EQ(S->SHEARA, 10.0f);
  EXPECT_FLOAT_EQ(S->SHEARB, 0.5f);
  // The first index is the layer and the second the component: 0.9 is the fourth value of the
  // first IPV record, and 0.7 below is the fifth value of the second.
  EXPECT_FLOAT_EQ(S->IPV(1, 4), 0.9f);
  EXPECT_FLOAT_EQ(S->IPV(2, 5), 0.7f);
  EXPECT_FLOAT_EQ(S->CMAX(4), 2000.0f);
  // The section takes 14 records here, so the next read must return the fifteenth line. Only the
  // first 12 characters are compared, which leaves anything after the text itself out of the
  // check.
  EXPECT_EQ(S->deck().title("the line after the chemical section").substr(0, 12), "NEXT SECTION");
}

TEST(Geldata, ZeroReactionIntegerIsRejectedAtItsLine) {
  auto S = testing::grid_state(1, 1, 1);
  // A valid adsorption record follows the bad one, so the failure cannot come from the deck
  // running out.
  testing::use_deck(*S,
                    "CHEMICAL\n"
                    "0\n"
                    "0 0 0\n"
                    "0.001 0.01 0\n"
                    "0 0 0 0 0\n");
  try {
    GELDATA(*S);
    // Reached only if GELDATA returns normally; FAIL records the failure and leaves the test
    // without throwing.
    FAIL() << "NRX = 0 was accepted";
  } catch (const textio::Failure& f) {
    // Title, NDIFF and dispersion are records 1 to 3, so the K1, K2, NRX record is the fourth. The
    // number stays 4 because NRX is checked before anything further is read.
    EXPECT_EQ(f.record(), 4);
    EXPECT_NE(std::string(f.what()).find("NRX"), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find("FILE=INPUT.DAT, UNIT=5, RECORD=4"), std::string::npos) << f.what();
  }
}

TEST(Geldata, StartsWithNoChemicalAndNoPublishedVelocity) {
  auto S = testing::grid_state(3, 2, 2);
  // Nonzero values are put in first, so an array that GELDATA failed to clear would still hold 7.
  for (F3* a : {&S->CONC, &S->ADSOLD, &S->ADSRATE}) a->fill(7.0f);
  for (F3& u : S->UWFACE) u.fill(7.0f);
  testing::use_deck(*S, kDeck);
  GELDATA(*S);
  // Components are stacked along the third index, KK layers each: 5 components x 2 layers = 10.
  for (int L = 1; L <= 10; ++L)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) {
        EXPECT_EQ(S->CONC(I, J, L), 0.0f);
        EXPECT_EQ(S->ADSOLD(I, J, L), 0.0f);
        EXPECT_EQ(S->ADSRATE(I, J, L), 0.0f);
      }
  for (const F3& u : S->UWFACE)
    for (int K = 1; K <= 2; ++K)
      for (int J = 1; J <= 2; ++J)
        for (int I = 1; I <= 3; ++I) EXPECT_EQ(u(I, J, K), 0.0f);
  // GELDATA does not assign these two arrays; the check is that they still hold their neutral
  // values, a factor of 1 and no added viscosity, once the section has been read.
  EXPECT_EQ(S->RRF(2, 2, 2), 1.0f);
  EXPECT_EQ(S->DMUW(2, 2, 2), 0.0f);
}

}  // namespace
}  // namespace permsim
