// Start-up of a run: the file set, OTNAM.TXT, the banner, the deck sections and the summary interval.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/testing/loop_deck.h"
#include "sim/testing/run_folder.h"
#include "testing/text.h"

namespace permsim::testing {
namespace {

// A deck that ends after the summary interval, with NMAX = -1: the run ends right after start-up.
DeckParts ends_after_startup() {
  DeckParts d;
  d.limits = "-1 1.0 0.5 1500. 0. 50000. 0. 6000.";
  d.recurrent = "";
  return d;
}

using Startup = RunFolder;

TEST_F(Startup, FileListBannerAndReportsOfARunEndedAtOnce) {
  write("INPUT.DAT", ends_after_startup().text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 0);
  // Only the end-of-run line.
  EXPECT_EQ(r.diagnostics.rfind("permsim: NMAX below 0: the run ends after start-up; elapsed 0 days, 0 steps", 0), 0u)
      << r.diagnostics;
  EXPECT_EQ(r.diagnostics.find('\n'), r.diagnostics.size() - 1) << r.diagnostics;
  EXPECT_EQ(read("OTNAM.TXT"), "  Output Files: \r\n" + blanks(16) + "MAIN.OUT    \r\n" + blanks(16) + "SUMM.OUT    \r\n" +
                                   blanks(16) + "CHEM.OUT    \r\n");
  EXPECT_TRUE(exists("SUMM.OUT"));
  EXPECT_EQ(read("CHEM.OUT"), "");

  const std::string stars = blanks(29) + std::string(69, '*');
  const std::string side = blanks(29) + "*" + blanks(67) + "*";
  const std::vector<std::string> banner = {
      "", "", stars, side, side,
      blanks(29) + "*" + blanks(19) + "             ORVIK:   " + blanks(26) + "*",
      blanks(29) + "*" + blanks(17) + "BLACK OIL PRIMARY AND SECONDARY RECOVERY MODEL" + blanks(4) + "*",
      blanks(29) + "*" + blanks(17) + "    FOR PERMEABILITY MODIFICATION TREATMENT  " + blanks(5) + "*",
      blanks(29) + "*" + blanks(28) + "(VERSION 1.1)" + blanks(26) + "*",
      side, side, stars, "", "", ""};
  const std::vector<std::string> lines = split_crlf(read("MAIN.OUT"));
  ASSERT_GT(lines.size(), banner.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(banner.size())), banner);
  // The grid echo follows the banner at once; the run title's box starts in column 24.
  EXPECT_EQ(lines[banner.size()], blanks(23) + std::string(82, '*'));
  // Nothing of the loop: no recurrent data were needed, no initial volumes are printed.
  EXPECT_EQ(count_of(read("MAIN.OUT"), "INITIAL FLUID VOLUMES"), 0);
}

TEST_F(Startup, SummaryIntervalSetsTheFirstSummaryTime) {
  DeckParts d = ends_after_startup();
  d.sumint = "30.";
  write("INPUT.DAT", d.text());
  auto S = run_store();
  EXPECT_EQ(S->SUMINT, 30.0f);
  EXPECT_EQ(S->TSUMNEXT, 30.0f);
}

// A name is the field's text up to its first blank; only columns 1 to 12 of the line count,
// and OTNAM.TXT lists the twelve columns as they are.
TEST_F(Startup, NamesAreCutAtTheFirstBlankAndAtColumnTwelve) {
  DeckParts d = ends_after_startup();
  d.names = "A B\n  LEADING.OUT\nLONGNAME.OUTXYZ\n";
  write("INPUT.DAT", d.text());
  EXPECT_EQ(run_program().status, 0);
  EXPECT_TRUE(exists("A"));
  EXPECT_TRUE(exists("LEADING.OU"));
  EXPECT_TRUE(exists("LONGNAME.OUT"));
  EXPECT_FALSE(exists("LONGNAME.OUTXYZ"));
  EXPECT_EQ(read("OTNAM.TXT"), "  Output Files: \r\n" + blanks(16) + "A B         \r\n" + blanks(16) + "  LEADING.OU\r\n" +
                                   blanks(16) + "LONGNAME.OUT\r\n");
}

TEST_F(Startup, GelSwitchOtherThanOneReadsNoChemicalSection) {
  DeckParts d = ends_after_startup();
  d.igel = "2";
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 0) << r.diagnostics;
}

TEST_F(Startup, MissingDeckCreatesNothing) {
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("FILE=INPUT.DAT, UNIT=5"), std::string::npos) << r.diagnostics;
  EXPECT_FALSE(exists("OTNAM.TXT"));
}

TEST_F(Startup, DeckShorterThanThreeLinesLeavesAnEmptyFileList) {
  write("INPUT.DAT", "MAIN.OUT\nSUMM.OUT\n");
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("end of file"), std::string::npos) << r.diagnostics;
  EXPECT_NE(r.diagnostics.find("FILE=INPUT.DAT, UNIT=5"), std::string::npos) << r.diagnostics;
  EXPECT_EQ(read("OTNAM.TXT"), "");
  EXPECT_FALSE(exists("MAIN.OUT"));
}

// Every file is created new: an existing one is never written, and what was created before stays.
TEST_F(Startup, ExistingOutputFileStopsTheRunUntouched) {
  write("INPUT.DAT", ends_after_startup().text());
  write("SUMM.OUT", "keep me\n");
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("FILE=SUMM.OUT, UNIT=14"), std::string::npos) << r.diagnostics;
  EXPECT_EQ(read("SUMM.OUT"), "keep me\n");
  EXPECT_EQ(count_of(read("OTNAM.TXT"), "\r\n"), 4);
  EXPECT_TRUE(exists("MAIN.OUT"));
  EXPECT_FALSE(exists("CHEM.OUT"));
}

TEST_F(Startup, ExistingFileListStopsTheRunUntouched) {
  write("INPUT.DAT", ends_after_startup().text());
  write("OTNAM.TXT", "old list\n");
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("FILE=OTNAM.TXT, UNIT=13"), std::string::npos) << r.diagnostics;
  EXPECT_EQ(read("OTNAM.TXT"), "old list\n");
  EXPECT_FALSE(exists("MAIN.OUT"));
}

TEST_F(Startup, BlankNameStopsTheRun) {
  DeckParts d = ends_after_startup();
  d.names = "MAIN.OUT\n            \nCHEM.OUT\n";
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("UNIT=14"), std::string::npos) << r.diagnostics;
  EXPECT_FALSE(exists("CHEM.OUT"));
}

}  // namespace
}  // namespace permsim::testing
