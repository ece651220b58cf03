// Grid geometry: title box and summary heading, every block-size option, node modifications,
// midpoint depths and the rejected decks.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sim/grid/grid.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

using namespace permsim::testing;
using Lines = std::vector<std::string>;

// A grid section: title, II JJ KK, IGEL, the three codes, the size records (each ending in a
// newline), the modification counts with their records, and the top-depth option and values.
std::string grid_deck(const std::string& dims, const std::string& codes, const std::string& sizes,
                      const std::string& mods = "0 0 0 0\n", const std::string& elev = "0\n1000\n") {
  // With these records the dimensions stand on record 2, the codes on record 6 and the size
  // records start at 7. RejectsDimensionsAndBlocksOutsideTheGrid counts on these positions, so a
  // line added or dropped here shifts its expected record numbers.
  return "WATERFLOOD TEST\n" + dims + "\nIGEL\n0\nDXOPT DYOPT DZOPT\n" + codes + "\n" + sizes +
         "NDXMOD NDYMOD NDZMOD MODPRT\n" + mods + "ELOPT\n" + elev;
}

// Reports and deck are attached before GRID1 runs, since it reads the one and writes the other.
// The State is handed back so that a test can look at both the arrays and the report text.
std::unique_ptr<State> run_grid(const std::string& deck) {
  auto S = std::make_unique<State>();
  testing::capture_reports(*S);
  testing::use_deck(*S, deck);
  GRID1(*S);
  return S;
}

// Sizes for a 3 x 2 x 2 grid with codes 1 1 1: two DX rows of three values, three DY columns of
// two values, then four DZ rows, two per layer. These nine records fill 7 to 15, which puts the
// modification counts on record 17 and the first modification on 18.
const std::string kDistSizes = "1 2 3\n4 5 6\n10 11\n12 13\n14 15\n7 7 7\n7 7 7\n8 8 8\n8 8 8\n";

TEST(Grid1, TitleBoxOnMainReportAndHeadingOnSummary) {
  auto S = run_grid(grid_deck("1 1 1", "-1 -1 -1", "100\n100\n10\n"));
  // The 15 characters of the title are padded with 65 blanks to 80, the inner width of the box;
  // the star lines are 82 wide because they also cover the two side stars.
  const std::string title = "WATERFLOOD TEST" + std::string(65, ' ');
  const std::string stars = std::string(23, ' ') + std::string(82, '*');
  const std::string side = std::string(23, ' ') + "*" + std::string(80, ' ') + "*";
  const Lines m = main_lines(*S);
  // Stops the test on a short report, where m.begin() + 7 would run past the end.
  ASSERT_GE(m.size(), 7u);
  EXPECT_EQ(Lines(m.begin(), m.begin() + 7),
            (Lines{stars, side, std::string(23, ' ') + "*" + title + "*", side, stars, "", ""}));
  EXPECT_EQ(S->TITLE, title);

  const Lines s = report_lines_strict(S->files.summary->text());
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(Lines(s.begin(), s.begin() + 5), (Lines{title, "", "", "   SUMMARY REPORT", ""}));
  EXPECT_EQ(s[7], "");
  // Each label ends in its own column; nothing else stands on the line.
  const std::vector<std::pair<std::string, std::size_t>> ends = {
      {"N", 5},    {"ETI", 13}, {"PAVG", 22}, {"OPR", 29},  {"COP", 39},   {"GPR", 47},  {"CGP", 65}, {"FOR", 74},
      {"WPR", 82}, {"CWP", 91}, {"WOR", 100}, {"PVWI", 109}, {"CPOI", 132}, {"WIR", 141}, {"CWI", 149}};
  // Each number is the 1-based column of a label's last character, so the label starts at offset
  // end - size: ETI ending in 13 goes to offset 10. A replacement has the length of what it
  // replaces, so the line stays 149 wide and later labels do not move.
  std::string rebuilt(149, ' ');
  for (const auto& [label, end] : ends) rebuilt.replace(end - label.size(), label.size(), label);
  EXPECT_EQ(s[5], rebuilt);
  // Units are compared as words, which leaves the gaps between them unchecked; only the place of
  // (DAY), offset 9 or column 10, is pinned below.
  std::istringstream units(s[6]);
  Lines words{std::istream_iterator<std::string>(units), std::istream_iterator<std::string>()};
  EXPECT_EQ(words, (Lines{"(DAY)", "(PSI)", "(STB/D)", "(BBL)", "(MCF/D)", "(MCF)", "(STB/D)", "(BBL)", "(B/B)",
                          "(LB)", "(B/D)", "(BBL)"}));
  EXPECT_EQ(s[6].find("(DAY)"), 9u);
}

// One run of GRID1 for a choice of size codes: the first strings go into grid_deck, blocks is
// compared with the report and check looks at the filled arrays.
struct SizeCase {
  const char* name;
  std::string dims, codes, sizes;
  std::vector<Lines> blocks;  // each must stand in the main report, line after line
  std::function<void(const State&)> check;
};

TEST(Grid1, BlockSizeOptionsEchoAndFill) {
  const std::vector<SizeCase> cases = {
      {"one value for every block",
       "2 1 1",
       "-1 -1 -1",
       "100\n50\n10\n",
       {{"", "", "", "", "", t15("GRID BLOCK LENGTH (DX) IS INITIALLY SET AT  100.0000 FOR ALL NODES"), "", "", "",
         "", "", "", "", "", t15("GRID BLOCK WIDTH  (DY) IS INITIALLY SET AT   50.0000 FOR ALL NODES"), "", "", "",
         "", "", "", "", "", t15("GRID BLOCK DEPTH  (DZ) IS INITIALLY SET AT   10.0000 FOR ALL NODES"), "", "", "",
         "", "", "", "", t15("********** NODE MIDPOINT ELEVATIONS **********")}},
       [](const State& S) {
         EXPECT_EQ(S.DX(1, 1, 1), 100.0f);
         EXPECT_EQ(S.DX(2, 1, 1), 100.0f);
         EXPECT_EQ(S.DY(2, 1, 1), 50.0f);
         EXPECT_EQ(S.DZ(2, 1, 1), 10.0f);
       }},
      {"one value per column, row and layer",
       "3 2 2",
       "0 0 0",
       "100 200 300\n10 20\n5 6\n",
       {{t15("GRID SIZE (DX) IN COLUMN    1 IS INITIALLY SET AT  100.00 FOR ALL NODES"), "",
         t15("GRID SIZE (DX) IN COLUMN    2 IS INITIALLY SET AT  200.00 FOR ALL NODES"), "",
         t15("GRID SIZE (DX) IN COLUMN    3 IS INITIALLY SET AT  300.00 FOR ALL NODES"), "", "", "", "",
         t15("GRID SIZE (DY) IN ROW       1 IS INITIALLY SET AT   10.00 FOR ALL NODES"), "",
         t15("GRID SIZE (DY) IN ROW       2 IS INITIALLY SET AT   20.00 FOR ALL NODES"), "", "", "", "",
         t15("GRID SIZE (DZ) IN LAYER     1 IS INITIALLY SET AT    5.00 FOR ALL NODES"), "",
         t15("GRID SIZE (DZ) IN LAYER     2 IS INITIALLY SET AT    6.00 FOR ALL NODES"), "", "", "", ""}},
       [](const State& S) {
         // Blocks away from the first row and layer show that a column's DX is spread over all J
         // and K; the DY and DZ checks do the same for rows and layers.
         EXPECT_EQ(S.DX(1, 2, 2), 100.0f);
         EXPECT_EQ(S.DX(3, 1, 2), 300.0f);
         EXPECT_EQ(S.DY(3, 1, 2), 10.0f);
         EXPECT_EQ(S.DY(1, 2, 1), 20.0f);
         EXPECT_EQ(S.DZ(3, 2, 1), 5.0f);
         EXPECT_EQ(S.DZ(1, 1, 2), 6.0f);
       }},
      {"distributions: DX by rows, DY by columns of layer 1, DZ by rows of every layer",
       "3 2 2",
       "1 1 1",
       kDistSizes,
       {{"", "", t15("********GRID BLOCK LENGTH (DX) DISTRIBUTION********"), "", "", " K = 1", "",
         "     1.    2.    3.", "     4.    5.    6.", "", " K = 2", "", "     1.    2.    3.",
         "     4.    5.    6.", "", "", "", "", "", t15("********GRID BLOCK WIDTH  (DY) DISTRIBUTION********"), "",
         "", " K = 1", "", "    10.   11.", "    12.   13.", "    14.   15.", "", " K = 2", "",
         "    10.   12.   14.", "    11.   13.   15.", "", "", "", "", "",
         t15("********GRID BLOCK DEPTH  (DZ) DISTRIBUTION********"), "", "", " K = 1", "", "     7.    7.    7.",
         "     7.    7.    7.", "", " K = 2", "", "     8.    8.    8.", "     8.    8.    8.", "", "", ""}},
       [](const State& S) {
         // DX is read for one layer only: I=3, J=2 is the third value of the second record, 6, and
         // layer 2 must repeat it.
         EXPECT_EQ(S.DX(3, 2, 1), 6.0f);
         EXPECT_EQ(S.DX(3, 2, 2), 6.0f);
         EXPECT_EQ(S.DY(1, 2, 1), 11.0f);  // column 1 holds 10 11 (J = 1, 2)
         EXPECT_EQ(S.DY(2, 1, 2), 12.0f);  // layer 2 copies layer 1
         // DZ has records for each layer, so the two layers differ: 7 from the first pair of rows,
         // 8 from the second.
         EXPECT_EQ(S.DZ(2, 2, 1), 7.0f);
         EXPECT_EQ(S.DZ(2, 2, 2), 8.0f);
       }},
  };
  // The trace puts the case name into any failure message, since all cases share these lines.
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto S = run_grid(grid_deck(c.dims, c.codes, c.sizes));
    const Lines m = main_lines(*S);
    for (const Lines& b : c.blocks) EXPECT_BLOCK(m, b);
    c.check(*S);
  }
}

TEST(Grid1, NodeModificationsWithCountsAndPrintSwitch) {
  // DX: one record, printed after; DY: negative count, header and print but no record read;
  // DZ: count 0, nothing at all.
  auto S = run_grid(grid_deck("3 2 2", "1 1 1", kDistSizes, "1 -1 0 1\n2 2 2 999.\n"));
  // Although both layers were filled from the same DX records, a modification reaches a single
  // block: (2,2,1) keeps its 5.
  EXPECT_EQ(S->DX(2, 2, 2), 999.0f);
  EXPECT_EQ(S->DX(2, 2, 1), 5.0f);
  const Lines m = main_lines(*S);
  // The whole stretch is matched as one block, so a stray line between the DX echo, the two
  // reprinted distributions and the elevations also fails the test. DY shows its heading with no
  // echo under it.
  EXPECT_BLOCK(m, {"", "", "", "", t15("********GRID BLOCK LENGTH (DX) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW DX VALUE"),
                   std::string(15, ' ') + "    2    2    2" + "     " + "      999.0000", "", "",
                   t15("********GRID BLOCK LENGTH (DX) DISTRIBUTION********"), "", "", " K = 1", "",
                   "     1.    2.    3.", "     4.    5.    6.", "", " K = 2", "", "     1.    2.    3.",
                   "     4.  999.    6.", "", "", t15("********GRID BLOCK WIDTH  (DY) NODE MODIFICATIONS**********"), "",
                   t15("     I    J    K         NEW DY VALUE"), "", "",
                   t15("********GRID BLOCK WIDTH  (DY) DISTRIBUTION********"), "", "", " K = 1", "",
                   "    10.   12.   14.", "    11.   13.   15.", "", " K = 2", "", "    10.   12.   14.",
                   "    11.   13.   15.", "", "", t15("********** NODE MIDPOINT ELEVATIONS **********")});
  // The single DZ distribution is the one printed when the sizes were read; a count of 0 must not
  // print it again, even with MODPRT at 1.
  EXPECT_EQ(count_lines(m, t15("********GRID BLOCK DEPTH  (DZ) DISTRIBUTION********")), 1);
  EXPECT_EQ(S->files.main->text().find("(DZ) NODE MODIFICATIONS"), std::string::npos);
}

TEST(Grid1, ModificationsWithoutPrintSwitchAndNullValue) {
  // MODPRT = 0: only the header and the echo; a record without its value keeps the block's size.
  auto S = run_grid(grid_deck("3 2 2", "1 1 1", kDistSizes, "2 0 0 0\n1 2 1 /\n3 1 2 42\n"));
  // The slash ends the record before a value is given, so the block keeps the 4 that opens the
  // second DX record.
  EXPECT_EQ(S->DX(1, 2, 1), 4.0f);
  EXPECT_EQ(S->DX(3, 1, 2), 42.0f);
  const Lines m = main_lines(*S);
  // The echo shows what the array holds after the record, hence 4.0000 for the record that gave no
  // value.
  EXPECT_BLOCK(m, {t15("     I    J    K         NEW DX VALUE"),
                   std::string(15, ' ') + "    1    2    1" + "     " + "        4.0000",
                   std::string(15, ' ') + "    3    1    2" + "     " + "       42.0000", "", "",
                   t15("********** NODE MIDPOINT ELEVATIONS **********")});
  EXPECT_EQ(count_lines(m, t15("********GRID BLOCK LENGTH (DX) DISTRIBUTION********")), 1);
}

TEST(Grid1, MidpointDepths) {
  // One top depth: midpoints half a thickness below the bottom of the block above.
  auto S = run_grid(grid_deck("1 1 2", "-1 -1 0", "100\n100\n20 30\n", "0 0 0 0\n", "0\n500\n"));
  // Top 500 plus half of 20 gives 510; the first layer's bottom is 520, and half of 30 below that
  // gives 535.
  EXPECT_EQ(S->ELEV(1, 1, 1), 510.0f);
  EXPECT_EQ(S->ELEV(1, 1, 2), 535.0f);
  const Lines m = main_lines(*S);
  ASSERT_GE(m.size(), 12u);
  // Counting back from the end also proves that the elevations are the last thing written to the
  // main report.
  EXPECT_EQ(Lines(m.end() - 12, m.end()),
            (Lines{"", "", t15("********** NODE MIDPOINT ELEVATIONS **********"), "", "", " K = 1", "", "   510.", "",
                   " K = 2", "", "   535."}));

  // Top depths per block, read by rows; any ELOPT other than 1 reads one value.
  auto T = run_grid(grid_deck("2 2 1", "-1 -1 -1", "100\n100\n10\n", "0 0 0 0\n", "1\n100 200\n300 400\n"));
  // Each midpoint is its own top plus 5, half the thickness of 10. The value 300 opens the second
  // row, so it belongs to I=1, J=2.
  EXPECT_EQ(T->ELEV(1, 1, 1), 105.0f);
  EXPECT_EQ(T->ELEV(2, 1, 1), 205.0f);
  EXPECT_EQ(T->ELEV(1, 2, 1), 305.0f);
  EXPECT_EQ(T->ELEV(2, 2, 1), 405.0f);
  auto U = run_grid(grid_deck("2 1 1", "-1 -1 -1", "100\n100\n10\n", "0 0 0 0\n", "2\n1000\n"));
  EXPECT_EQ(U->ELEV(2, 1, 1), 1005.0f);
}

TEST(Grid1, ChemicalSwitchIsReadAsGiven) {
  std::string deck = grid_deck("1 1 1", "-1 -1 -1", "100\n100\n10\n");
  // Six characters are replaced, the heading, its newline and the digit, so that no other 0 in the
  // deck is touched.
  deck.replace(deck.find("IGEL\n0"), 6, "IGEL\n2");
  EXPECT_EQ(run_grid(deck)->IGEL, 2);
}

// A deck that must fail: line is the 1-based deck record the failure has to name, and text is a
// part of its description.
struct Rejection {
  const char* name;
  std::string deck;
  long line;
  const char* text;
};

TEST(Grid1, RejectsDimensionsAndBlocksOutsideTheGrid) {
  // The block counts grow on purpose: 2,000,000 is merely over the limit, 10^15 no longer fits 32
  // bits and 8 x 10^27 no longer fits 64, so a wrapped product could pass for a small grid. The DZ
  // case fails on 19 because its first record, 18, is valid.
  const std::vector<Rejection> cases = {
      {"II of 0", grid_deck("0 1 1", "-1 -1 -1", "100\n100\n10\n"), 2, "grid dimension below 1"},
      {"negative KK", grid_deck("2 2 -1", "-1 -1 -1", "100\n100\n10\n"), 2, "grid dimension below 1"},
      {"absurd block count", grid_deck("1000 1000 2", "-1 -1 -1", "100\n100\n10\n"), 2, "more than 1000000 blocks"},
      {"block count past 32 bits", grid_deck("100000 100000 100000", "-1 -1 -1", "100\n100\n10\n"), 2,
       "more than 1000000 blocks"},
      {"block count past 64 bits", grid_deck("2000000000 2000000000 2000000000", "-1 -1 -1", "100\n100\n10\n"), 2,
       "more than 1000000 blocks"},
      {"DX block past the last column", grid_deck("3 2 2", "1 1 1", kDistSizes, "1 0 0 0\n4 1 1 5.\n"), 18,
       "block (4,1,1) outside the grid (3,2,2) in a DX node modification record in the grid section"},
      {"DY block in row 0", grid_deck("3 2 2", "1 1 1", kDistSizes, "0 1 0 0\n1 0 1 5.\n"), 18,
       "block (1,0,1) outside the grid"},
      {"DZ block below the last layer, after a good record",
       grid_deck("3 2 2", "1 1 1", kDistSizes, "0 0 2 0\n1 1 1 5.\n1 1 3 5.\n"), 19,
       "block (1,1,3) outside the grid (3,2,2) in a DZ node modification record"},
  };
  for (const Rejection& c : cases) {
    SCOPED_TRACE(c.name);
    // The State is set up here and not through run_grid, so that only GRID1 itself runs inside
    // deck_failure.
    State S;
    testing::capture_reports(S);
    testing::use_deck(S, c.deck);
    const textio::Failure f = deck_failure([&] { GRID1(S); });
    EXPECT_EQ(f.record(), c.line);
    EXPECT_NE(f.description().find(c.text), std::string::npos) << f.description();
  }
}

TEST(Grid1, RejectedRecordTouchesNothing) {
  State S;
  testing::capture_reports(S);
  testing::use_deck(S, grid_deck("3 2 2", "1 1 1", kDistSizes, "1 0 0 0\n3 3 1 77.\n"));
  deck_failure([&] { GRID1(S); });
  // Every block is searched, as a value stored under a bad index could turn up in a different
  // block.
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) EXPECT_NE(S.DX(I, J, K), 77.0f);
  // The echo would print the value with four decimals, so its absence shows that the record was
  // refused before the echo too.
  EXPECT_EQ(S.files.main->text().find("77.0000"), std::string::npos);
}

}  // namespace
}  // namespace permsim
