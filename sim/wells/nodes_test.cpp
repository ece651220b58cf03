// Tests of the well input: reading a well data set, its echo, the productivity indices, rejections.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/wells/wells.h"
#include "sim/testing/test_support.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::blanks;
using testing::use_deck;
using testing::well_state;

TEST(Nodes, ReadsTheDataSetAndEchoesItLineForLine) {
  auto S = well_state(2, 1, 2);
  S->IGEL = 1;
  S->size_wells(3);
  S->CINJ(1, 1) = 9;  // well 1 of this set has no concentration record: it is cleared
  use_deck(*S,
           "WELL DATA SET 1\r\n"
           "3\r\n"
           "PROD1 first producer\r\n"
           "1 1 1 2 1 100 0 0 0\r\n"
           "0.25 0 1500\r\n"
           "0.25 0 1400\r\n"
           "INJ2\r\n"
           "2,1,2,1,-12, 0,-500,0,0\r\n"
           "0.25 0 4000\r\n"
           "100 200 0 5000 0\r\n"
           "OTHER\r\n"
           "2 1 1 1 0 0 -1 0 0\r\n"
           "0.25 0 1000\r\n"
           "1 2 3 4 5\r\n"
           "NEXT LINE\r\n");
  NODES(*S, S->NWELL);

  EXPECT_EQ(S->NWELL, 3);
  EXPECT_EQ(S->WELLID(1), "PROD1");
  EXPECT_EQ(S->WELLID(2), "INJ2 ");
  EXPECT_EQ(S->WKIND(2), -12);
  EXPECT_FLOAT_EQ(S->BHFP(1, 2), 1400);
  EXPECT_EQ(S->IWBLK(1, 1, 1), 1);
  EXPECT_EQ(S->IWBLK(1, 1, 2), 1);
  EXPECT_EQ(S->IWBLK(2, 1, 2), 2);
  EXPECT_EQ(S->IWBLK(2, 1, 1), 3);
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(S->CINJ(1, c), 0) << c;
  EXPECT_FLOAT_EQ(S->CINJ(2, 4), 5000);
  EXPECT_FLOAT_EQ(S->CINJ(2, 2), 200);
  // A kind 0 well with a negative water rate still has its concentration record read.
  EXPECT_FLOAT_EQ(S->CINJ(3, 5), 5);
  EXPECT_EQ(S->deck().title("next"), "NEXT LINE" + blanks(71));

  const std::string pid = "  1.619424";
  const std::string zero13 = blanks(9) + "0.00";
  const std::string expected =
      "\r\n\r\n" + blanks(14) + "RESERVOIR CONTAINS THE FOLLOWING RATE NODES          (FOR VERTICAL WELLS)\r\n\r\n" +
      " " + "   NODE   " + "   " + "  OIL(STBD)" + "   " + "WATER(STBD)" + "   " + "GAS(MCFD)" + "   " +
      "TOTAL(RBD)" + "   " + "BHFP(PSIA)" + "   " + "PID\r\n" +
      " " + "  1  1  1" + "   " + "     100.00" + zero13 + zero13 + zero13 + "      1500.00" + pid + "\r\n" +
      " " + "  1  1  2" + "   " + "     100.00" + zero13 + zero13 + zero13 + "      1400.00" + pid + "\r\n" +
      " " + "  2  1  2" + "   " + "       0.00" + "      -500.00" + zero13 + zero13 + "      4000.00" + pid + "\r\n" +
      " " + "  2  1  1" + "   " + "       0.00" + "        -1.00" + zero13 + zero13 + "      1000.00" + pid + "\r\n" +
      "\r\n\r\n" +
      blanks(14) + "BLOCK   1  1  1 CONTAINS A RATE SPECIFIED PRODUCING WELL\r\n" +
      blanks(14) + "BLOCK   1  1  2 CONTAINS A RATE SPECIFIED PRODUCING WELL\r\n" +
      blanks(14) + "BLOCK   2  1  2 CONTAINS AN IMPLICIT PRESSURE SPECIFIED WATER INJECTION WELL\r\n";
  EXPECT_EQ(S->files.main->text(), expected);
}

TEST(Nodes, KindLinesCarryTheTextOfEachCode) {
  struct Case {
    int kind;
    const char* line;  // text after "BLOCK   1  1  1"; nullptr: no line
  } cases[] = {
      {1, " CONTAINS A RATE SPECIFIED PRODUCING WELL"},
      {2, " CONTAINS A RATE SPECIFIED WATER INJECTION WELL"},
      {3, " CONTAINS A RATE SPECIFIED GAS INJECTION WELL"},
      {-1, " CONTAINS AN EXPLICIT PRESSURE SPECIFIED PRODUCING WELL"},
      {-2, " CONTAINS AN EXPLICIT PRESSURE SPECIFIED WATER INJECTION WELL"},
      {-3, " CONTAINS AN EXPLICIT PRESSURE SPECIFIED GAS INJECTION WELL"},
      {-11, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED PRODUCING WELL"},
      {-12, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED WATER INJECTION WELL"},
      {-13, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED GAS INJECTION WELL"},
      {4, " CONTAINS A RATE SPECIFIED PRODUCING WELL WITH A PRESSURE FLOOR"},
      {5, " CONTAINS A SURFACE RATE WATER INJECTION WELL WITH A PRESSURE CEILING"},
      {6, " CONTAINS A SURFACE RATE GAS INJECTION WELL WITH A PRESSURE CEILING"},
      {-4, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED PRODUCING WELL WITH A RATE LIMIT"},
      {-5, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED WATER INJECTION WELL WITH A RATE LIMIT"},
      {-6, " CONTAINS AN IMPLICIT PRESSURE SPECIFIED GAS INJECTION WELL WITH A RATE LIMIT"},
      {0, nullptr},
      {7, nullptr},
      {-7, nullptr},
      {-14, nullptr},
  };
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    use_deck(*S, "WELLS\n1\nW\n1 1 1 1 " + std::to_string(c.kind) + " 0 0 0 0\n0.25 0 2000\n");
    NODES(*S, S->NWELL);
    const std::string text = S->files.main->text();
    const std::string tail = "\r\n\r\n\r\n";  // the empty record after the layer line
    const std::size_t end_of_layers = text.find(tail);
    ASSERT_NE(end_of_layers, std::string::npos) << c.kind;
    const std::string kind_lines = text.substr(end_of_layers + tail.size());
    EXPECT_EQ(kind_lines, c.line ? blanks(14) + "BLOCK   1  1  1" + c.line + "\r\n" : "") << c.kind;
  }
}

TEST(Nodes, AnEmptyDataSetReadsTitleAndCountOnly) {
  auto S = well_state(1, 1, 1);
  S->NWELL = 4;
  use_deck(*S, "NO WELLS\n0\nNEXT\n");
  NODES(*S, S->NWELL);
  EXPECT_EQ(S->NWELL, 0);
  EXPECT_EQ(S->files.main->text(), "");
  EXPECT_EQ(S->deck().title("next").substr(0, 4), "NEXT");
}

TEST(Nodes, ProductivityIndexOfTheEquivalentRadius) {
  struct Case {
    float dx, dy, kx, ky, rw, skin, pid;
  } cases[] = {
      // RO = 0.14 x sqrt(100^2 + 100^2) = 19.799 ft; 7.08 / ln(19.799 / 0.25)
      {100, 100, 100, 100, 0.25f, 0, 1.6194236f},
      // anisotropic: r = 0.5, RO = 38.482 ft; sqrt(2500) x 0.0708 / (ln(RO / 0.25) + 2)
      {100, 200, 100, 25, 0.25f, 2, 0.50309151f},
  };
  for (const Case& c : cases) {
    auto S = well_state(1, 1, 1);
    S->DX.fill(c.dx);
    S->DY.fill(c.dy);
    S->KX.fill(c.kx);
    S->KY.fill(c.ky);
    use_deck(*S, "WELLS\n1\nW\n1 1 1 1 1 0 0 0 0\n" + std::to_string(c.rw) + " " + std::to_string(c.skin) +
                     " 2000\n");
    NODES(*S, S->NWELL);
    EXPECT_NEAR(S->PID(1, 1), c.pid, 2e-6 * c.pid) << c.dy;
  }
}

TEST(Nodes, ANewDataSetKeepsMarksAndCumulativesAndClearsUnreadConcentrations) {
  auto S = well_state(2, 1, 2);
  S->IGEL = 1;
  use_deck(*S,
           "SET 1\n1\nA\n1 1 1 2 1 100 -5 0 0\n0.25 0 1500\n0.25 0 1500\n10 20 30 40 50\n"
           "SET 2\n2\nB\n2 1 1 1 2 0 -300 0 0\n0.25 0 4000\nC\n1 1 0 0 0 0 0 0 0\n"
           "NEXT\n");
  NODES(*S, S->NWELL);
  EXPECT_FLOAT_EQ(S->CINJ(1, 3), 30);
  S->CUMOC(1, 2) = 7;  // the cumulative of slot (1, 2) belongs to the slot
  S->IGEL = 0;         // the recurrent record switched the chemical model off
  NODES(*S, S->NWELL);

  EXPECT_EQ(S->NWELL, 2);
  EXPECT_EQ(S->WELLID(2), "C    ");
  EXPECT_EQ(S->IWBLK(1, 1, 1), 1);
  EXPECT_EQ(S->IWBLK(1, 1, 2), 1);
  EXPECT_EQ(S->IWBLK(2, 1, 1), 1);
  EXPECT_EQ(S->IWBLK(2, 1, 2), 0);
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(S->CINJ(1, c), 0) << c;
  EXPECT_FLOAT_EQ(S->CUMOC(1, 2), 7);
  EXPECT_EQ(S->deck().title("next").substr(0, 4), "NEXT");
}

TEST(Nodes, ConcentrationsTheRecordLeavesUnfilledAreZero) {
  // A slash ends the record: the items after it are 0, not what the well number held in the data
  // set before (which may have been another well).
  auto S = well_state(1, 1, 1);
  S->IGEL = 1;
  use_deck(*S,
           "SET 1\n1\nA\n1 1 1 1 2 0 -5 0 0\n0.25 0 3500\n10 20 30 40 50\n"
           "SET 2\n1\nB\n1 1 1 1 2 0 -5 0 0\n0.25 0 3500\n1,,3 /\n"
           "NEXT\n");
  NODES(*S, S->NWELL);
  NODES(*S, S->NWELL);
  const float expected[] = {1, 0, 3, 0, 0};
  for (int c = 1; c <= 5; ++c) EXPECT_FLOAT_EQ(S->CINJ(1, c), expected[c - 1]) << c;
  EXPECT_EQ(S->deck().title("next").substr(0, 4), "NEXT");
}

TEST(Nodes, NullRadiusAndSkinKeepTheValuesOfTheLayerRecordBefore) {
  // RW and SKIN of each layer record start from the record read before, in this data set or an
  // earlier one, like every null item; the index of each completion shows which values it used.
  auto S = well_state(1, 1, 2);
  use_deck(*S,
           "SET 1\n1\nA\n1 1 1 2 1 100 0 0 0\n0.25 2 1500\n, , 1400\n"
           "SET 2\n1\nB\n1 1 2 1 1 100 0 0 0\n/\n"
           "NEXT\n");
  NODES(*S, S->NWELL);
  const float with_skin = S->PID(1, 1);
  EXPECT_NEAR(with_skin, 7.08f / (std::log(19.799f / 0.25f) + 2), 1e-5f);
  EXPECT_FLOAT_EQ(S->PID(1, 2), with_skin);
  EXPECT_FLOAT_EQ(S->BHFP(1, 2), 1400);
  NODES(*S, S->NWELL);
  EXPECT_FLOAT_EQ(S->PID(1, 2), with_skin);
  EXPECT_FLOAT_EQ(S->BHFP(1, 2), 1400);
  EXPECT_EQ(S->deck().title("next").substr(0, 4), "NEXT");
}

TEST(Nodes, TheCompletionStoreGrowsWithTheLayersCompleted) {
  // 2000 wells on a grid of 1000 layers, each completed in the top layer: 2000 slots, far inside
  // the bound, although 2000 wells times 1000 layers would pass it.
  auto S = well_state(1, 1, 1000);
  std::string deck = "MANY\n2000\n";
  for (int n = 1; n <= 2000; ++n) deck += "W\n1 1 1 1 1 1 0 0 0\n0.25 0 1000\n";
  deck += "DEEP\n2\nA\n1 1 999 2 1 1 0 0 0\n0.25 0 1000\n0.25 0 1000\nB\n1 1 1 1 1 1 0 0 0\n0.25 0 1000\n";
  use_deck(*S, deck);
  NODES(*S, S->NWELL);
  EXPECT_EQ(S->NWELL, 2000);
  EXPECT_EQ(S->layer_capacity, 1);
  S->CUMOC(2000, 1) = 3;
  // A later data set completing deeper layers is refused only when the slots of every well number
  // would pass the bound: 2000 x 1000 do.
  try {
    NODES(*S, S->NWELL);
    ADD_FAILURE() << "2000 well numbers down to layer 1000 accepted";
  } catch (const textio::Failure& f) {
    EXPECT_EQ(f.description(), "more than 1000000 completion slots (2000 well numbers times 1000 layers) in the well "
                               "record of well 1 of the well data set");
  }
  auto T = well_state(1, 1, 1000);
  use_deck(*T, "SET\n2\nA\n1 1 999 2 1 1 0 0 0\n0.25 0 1000\n0.25 0 1000\nB\n1 1 1 1 1 1 0 0 0\n0.25 0 1000\n");
  NODES(*T, T->NWELL);
  EXPECT_EQ(T->layer_capacity, 1000);
  EXPECT_GT(T->PID(1, 1000), 0);
}

TEST(Nodes, MoreThanFifteenWellsAreAccepted) {
  auto S = well_state(1, 1, 1);
  std::string deck = "MANY\n16\n";
  for (int n = 1; n <= 16; ++n) deck += "W" + std::to_string(n) + "\n1 1 1 1 0 0 0 0 0\n0.25 0 1000\n";
  use_deck(*S, deck);
  NODES(*S, S->NWELL);
  EXPECT_EQ(S->NWELL, 16);
  EXPECT_EQ(S->WELLID(16), "W16  ");
  EXPECT_EQ(S->IWBLK(1, 1, 1), 16);
}

TEST(Nodes, RejectsWellsOutsideTheGridAndRadiiWithoutALogarithm) {
  struct Case {
    const char* record;
    const char* layer;
    long line;         // deck line named by the diagnostic
    const char* says;  // part of the description
  } cases[] = {
      {"3 1 1 1 1 0 0 0 0", "0.25 0 1000", 4, "outside the grid"},
      {"1 0 1 1 1 0 0 0 0", "0.25 0 1000", 4, "outside the grid"},
      {"1 1 2 2 1 0 0 0 0", "0.25 0 1000", 4, "outside the grid"},
      {"1 1 0 1 1 0 0 0 0", "0.25 0 1000", 4, "outside the grid"},
      {"1 1 1 1 1 0 0 0 0", "0 0 1000", 5, "RO/RW not positive (RW=0.000000): the wellbore radius RW is not positive"},
      {"1 1 1 1 1 0 0 0 0", "-0.25 0 1000", 5, "RO/RW not positive (RW=-0.250000): the wellbore radius"},
      // a null RW before any layer record was read is 0
      {"1 1 1 1 1 0 0 0 0", ", 0 1000", 5, "RO/RW not positive (RW=0.000000): the wellbore radius"},
      // the cause is the block, not the radius
      {"2 1 1 1 1 0 0 0 0", "0.25 0 1000", 5,
       "RO/RW not positive (RW=0.250000): the completion block (2,1,1) has KX=0.000000, KY=100.000000"},
      {"2 1 2 1 1 0 0 0 0", "0.25 0 1000", 5,
       "the equivalent radius RO=0.000000 of the completion block (2,1,2) is not positive (DX=0.000000, DY=0.000000)"},
  };
  for (const Case& c : cases) {
    auto S = well_state(2, 1, 2);
    S->KX(2, 1, 1) = 0;  // a shale block
    S->DX(2, 1, 2) = 0;  // a block of no extent
    S->DY(2, 1, 2) = 0;
    use_deck(*S, std::string("WELLS\n1\nW\n") + c.record + "\n" + c.layer + "\n");
    try {
      NODES(*S, S->NWELL);
      ADD_FAILURE() << "accepted " << c.record << " / " << c.layer;
    } catch (const textio::Failure& f) {
      EXPECT_EQ(f.record(), c.line) << c.record;
      EXPECT_NE(f.description().find(c.says), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find("FILE=INPUT.DAT, UNIT=5"), std::string::npos) << f.what();
    }
  }
}

}  // namespace
}  // namespace permsim
