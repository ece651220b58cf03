// Reading the empirical tables: echo and slope listings column for column, end rows, rejections.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "sim/testing/test_support.h"
#include "sim/tables/tables.h"
#include "testing/text.h"

namespace permsim {
namespace {

using permsim::testing::blanks;
using permsim::testing::crlf;
// The tables section of a small deck; line numbers are those of the deck it is given as.
const char* const kDeck =
    "SATURATION TABLE\n"                    // 1
    "0.2 0.8 0.0 0.0 5.0 0.0\n"             // 2
    "0.5 0.3 0.2 0.1 1.0 0.5\n"             // 3
    "1.1 0.0 1.0 1.0 0.0 0.0\n"             // 4
    "BUBBLE POINT DATA\n"                   // 5
    "2000 -1.0E-5 -2.0E-5 0.05 5000 1\n"    // 6
    "OIL TABLE\n"                           // 7
    "1000 1.2 1.1 100\n"                    // 8
    "5000 0.9 1.3 500\n"                    // 9
    "WATER TABLE\n"                         // 10
    "1000 0.5 1.01 0\n"                     // 11
    "5000 0.5 1.00 0\n"                     // 12
    "GAS TABLE\n"                           // 13
    "1000 0.015 2E-3 3E-6\n"                // 14
    "2000 0.016 1E-3 3E-6\n"                // 15
    "5000 0.02 0.5E-3 3E-6\n"               // 16
    "DENSITIES\n"                           // 17
    "45 62.4 0.06 165\n";                   // 18

// A title comes back as two empty lines, one leading space, the text padded with blanks to 80
// columns, and an empty line after it. The pad is 80 less the title's length, so a title given
// here must not exceed 80 characters.
std::string title_echo(const std::string& t) { return crlf({"", "", " " + t + blanks(80 - int(t.size())), ""}); }

// The deck and the report capture must both be in place before TABLE runs, since it echoes each
// row as it reads it. A textio::Failure passes through to the caller, and S then keeps whatever
// was stored before the stop.
std::string run_table(State& S, const std::string& deck) {
  testing::use_deck(S, deck);
  testing::capture_reports(S);
  TABLE(S);
  return S.files.main->text();
}

TEST(Table, EchoesTablesAndListsSlopes) {
  State S;
  const std::string got = run_table(S, kDeck);
  // The slopes follow from the two-row oil and water tables: DBO/DP is (1.3 - 1.1) / 4000 =
  // 0.5E-04, and DRSO/DP is (89.045 - 17.809) / 4000 = 0.1781E-01. The gas table has three rows
  // and so lists two slopes, the last being (0.0005 - 0.001) / 3000 = -0.1667E-06. The oil echo
  // still shows 500.00 because it is written before the conversion.
  const std::string expected =
      crlf({"", "", blanks(14) + "***** EMPIRICAL DATA TABLE *****", "", ""}) +
      title_echo("SATURATION TABLE") +
      crlf({" " + std::string("    0.2000    0.8000    0.0000    0.0000      5.00      0.00"),
             " " + std::string("    0.5000    0.3000    0.2000    0.1000      1.00      0.50"),
             " " + std::string("    1.1000    0.0000    1.0000    1.0000      0.00      0.00")}) +
      title_echo("BUBBLE POINT DATA") +
      crlf({"   2000.00-0.100E-04 -0.200E-04      0.05   5000.00    1"}) +
      title_echo("OIL TABLE") +
      crlf({"       1000.0   1.2000    1.1000    100.00",  //
             "       5000.0   0.9000    1.3000    500.00"}) +
      title_echo("WATER TABLE") +
      crlf({"       1000.0   0.5000    1.0100      0.00",  //
             "       5000.0   0.5000    1.0000      0.00"}) +
      title_echo("GAS TABLE") +
      crlf({"       1000.0   0.0150 0.200E-02 0.300E-05",  //
             "       2000.0   0.0160 0.100E-02 0.300E-05",  //
             "       5000.0   0.0200 0.500E-03 0.300E-05"}) +
      title_echo("DENSITIES") +
      crlf({"     45.0000   62.4000    0.0600  165.0000"}) +
      crlf({"", "", blanks(14) + "***** SLOPES FOR COMPRESSIBILITY CALCULATIONS ****"}) +
      crlf({"", "", blanks(15) + "P" + blanks(8) + "BO" + blanks(6) + "DBO/DP" + blanks(8) + "RSO" + blanks(5) + "DRSO/DP",
             "",
             // RSO listed converted: 500 SCF/STB is 89.0.
             blanks(12) + " 5000.0  1.3000    0.5000E-04    89.0   0.1781E-01"}) +
      crlf({"", "", blanks(15) + "P" + blanks(8) + "BW" + blanks(6) + "DBW/DP" + blanks(8) + "RSW" + blanks(5) + "DRSW/DP",
             "",
             blanks(12) + " 5000.0  1.0000   -0.2500E-05     0.0   0.0000E+00"}) +
      crlf({"", "", blanks(15) + "P" + blanks(12) + "BG" + blanks(12) + "DBGDP",
             blanks(10) + "   2000.0      0.1000E-02    -0.1000E-05",
             blanks(10) + "   5000.0      0.5000E-03    -0.1667E-06"});
  EXPECT_EQ(got, expected);

  EXPECT_EQ(S.NSAT, 3);
  EXPECT_EQ(S.NOIL, 2);  // the row at PTMAX exactly ends the table
  EXPECT_EQ(S.NWAT, 2);
  EXPECT_EQ(S.NGAS, 3);
  EXPECT_EQ(S.PTMAX, 5000.0f);
  EXPECT_EQ(S.PBSW, 1);
  // The conversion overwrites the column in place, so the stored ratio is no longer the one in the
  // deck.
  EXPECT_FLOAT_EQ(S.RSO(2), 500.0f * 0.17809f);
  EXPECT_FLOAT_EQ(S.DBGDP(2), -1e-6f);
  EXPECT_EQ(S.DBGDP(1), 0.0f);
  EXPECT_EQ(S.DBODP(1), 0.0f);
  EXPECT_EQ(S.RHOROCK, 165.0f);
  // The last of the 18 records is the densities row, so every table stopped exactly at its end row
  // and read nothing beyond it.
  EXPECT_EQ(S.deck().line(), 18);
}

TEST(Table, PressureTableEndsAtItsFirstRowAtOrAbovePtmax) {
  State S;
  std::string deck = kDeck;
  // The 17 characters replaced are the whole end row, newline included. The oil table then runs
  // 1000, 2000, 3000, 4000, 4500, 5200, and only the sixth row reaches the PTMAX of 5000.
  deck.replace(deck.find("5000 0.9 1.3 500\n"), 17,
               "2000 1.1 1.15 200\n3000 1.0 1.2 300\n4000 1.0 1.25 400\n4500 0.95 1.27 450\n5200 0.9 1.3 500\n");
  run_table(S, deck);
  EXPECT_EQ(S.NOIL, 6);
  EXPECT_EQ(S.POIL(6), 5200.0f);
  // An unchanged water count shows that reading resumed at the water title after the longer oil
  // table.
  EXPECT_EQ(S.NWAT, 2);
}

// A deck that breaks the table structure, and where the run must stop.
struct Rejection {
  const char* what;
  // Must occur in kDeck, where the first match is replaced; otherwise the replace call throws
  // std::out_of_range.
  const char* find;
  const char* replace;
  // Counted from 1 with titles included. The replacements keep the number of lines, so the numbers
  // beside kDeck still apply.
  long record;
  const char* message;
};

TEST(Table, RejectsBrokenTables) {
  // In the last case a saturation of 1.0 lies below 1.0999 and does not end the table, so row 4 is
  // sought in record 5, the bubble-point title, and cannot be read as numbers.
  const Rejection cases[] = {
      {"equal pressures", "5000 0.9 1.3 500\n", "1000 0.9 1.3 500\n", 9, "POIL of row 2 of the oil table does not increase"},
      {"falling gas pressure", "2000 0.016", "900 0.016", 15, "PGAS of row 2 of the gas table does not increase"},
      {"falling saturation", "0.5 0.3 0.2", "0.1 0.3 0.2", 3, "SAT of row 2 of the saturation table does not increase"},
      {"saturation table without end row: the next title is read as a row", "1.1 0.0 1.0", "1.0 0.0 1.0", 5,
       "SAT, KRO, KRW, KRG, PCOW, PCGO of row 4 of the saturation table in the tables section"},
  };
  for (const auto& c : cases) {
    State S;
    std::string deck = kDeck;
    deck.replace(deck.find(c.find), std::string(c.find).size(), c.replace);
    try {
      run_table(S, deck);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const textio::Failure& f) {
      EXPECT_EQ(f.record(), c.record) << c.what;
      EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << c.what << ": " << f.what();
      EXPECT_NE(std::string(f.what()).find(", FILE=INPUT.DAT, UNIT=5"), std::string::npos) << f.what();
    }
  }
}

TEST(Table, StopsAtFortyRowsWithoutEndRow) {
  std::string deck = "SATURATION TABLE\n";
  // Saturations rise by 0.02 to 0.90, so no row ends the table and none breaks the increasing
  // order.
  for (int i = 1; i <= 45; ++i) deck += std::to_string(i * 0.02) + " 0 0 0 0 0\n";
  State S;
  try {
    run_table(S, deck);
    ADD_FAILURE() << "no failure";
  } catch (const textio::Failure& f) {
    // The title is record 1, which puts row 40 in record 41; the stop comes before row 41 is read.
    EXPECT_EQ(f.record(), 41);
    EXPECT_NE(std::string(f.what()).find("saturation table reaches 40 rows without its end row"), std::string::npos)
        << f.what();
  }

  // Forty rows with the end row last are a full table.
  deck = "SATURATION TABLE\n";
  // These 39 rows reach 0.78, and the 1.1 row becomes row 40. The end row is tested before the
  // room check, so a table that is exactly full passes.
  for (int i = 1; i <= 39; ++i) deck += std::to_string(i * 0.02) + " 0 0 0 0 0\n";
  deck += "1.1 0 0 0 0 0\nBUBBLE\n";
  State T;
  testing::use_deck(T, deck);
  testing::capture_reports(T);
  EXPECT_THROW(TABLE(T), textio::Failure);  // the deck ends in the bubble-point record
  // NSAT is set as soon as the end row is read, so it survives the later failure.
  EXPECT_EQ(T.NSAT, 40);
}

}  // namespace
}  // namespace permsim
