// Bad decks: every failure ends the run with one diagnostic line, exit status 4, and the files
// written so far kept. Each case is a small change of one good deck.
#include "sim/testing/good_deck.h"
#include "sim/testing/run_folder.h"

namespace {

using namespace permsim::testing;

// Listed in sorted order because the tests compare it with r.files as whole vectors: a missing
// file, an extra one or a different order fails alike. Three of the names, CHEM.OUT, MAIN.OUT and
// SUMM.OUT, come from the first three lines of the good deck, so renaming a report there means
// changing this list too.
const std::vector<std::string> kAllFiles = {"CHEM.OUT", "INPUT.DAT", "MAIN.OUT", "OTNAM.TXT", "SUMM.OUT"};

// The baseline for the tests below. Their decks are small edits of this one, so their expected
// messages mean little unless the unedited deck runs to its end with status 0 and no warning.
TEST(BadDecks, TheGoodDeckRuns) {
  const std::string deck = good_deck();
  const Result r = run_deck("good", &deck);
  EXPECT_EQ(r.status, 0) << r.err;
  // Nothing but the end-of-run line (its wording is pinned by run_end_test.cpp).
  EXPECT_EQ(r.err.rfind("permsim: NMAX of 5 steps reached before TMAX", 0), 0u) << r.err;
  // The first line feed must also be the last character, so exactly one line was written. An empty
  // text would pass here as well, since size() - 1 then wraps round to npos; the prefix check
  // before it rules that out.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.files, kAllFiles);
}

// One row of kCases: the edits that spoil the good deck and the exact message they must lead to.
// Tests further down declare local structs of the same name with other fields, which hide this one
// inside those tests.
struct Case {
  // Also becomes the last part of the GoogleTest name, so it must be unique in kCases and hold
  // only letters, digits and underscores.
  const char* name;
  std::vector<Edit> changes;
  const char* diagnostic;  // the whole diagnostic line, without its line end
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadDeck : public ::testing::TestWithParam<Case> {};

// Runs once for each row of kCases. Comparing r.err as a whole pins the wording and also shows
// that no warning or second message comes with the diagnostic. The full file list holds because
// these decks fail after the three reports have been created; a deck that fails earlier, at its
// report names, belongs in the test of the names instead.
TEST_P(BadDeck, EndsWithItsDiagnosticAndKeepsTheFiles) {
  const Case& c = GetParam();
  const std::string deck = good_deck(c.changes);
  const Result r = run_deck(c.name, &deck);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, std::string(c.diagnostic) + "\n");
  EXPECT_EQ(r.files, kAllFiles);
}

const Case kCases[] = {
    {"grid_cut_short", {cut_after("DZ")},
     "end of file while reading the title line before NDXMOD, NDYMOD, NDZMOD, MODPRT in the grid section, "
     "FILE=INPUT.DAT, UNIT=5"},
    {"title_missing", {remove_line("IGEL title")}, "invalid value \"DXOPT\" for IGEL in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=7"},
    {"letter_after_number", {replace_line("DXOPT record", "-1 -1a -1")}, 
     "invalid value \"-1a\" for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=9"},
    {"zero_repeat", {replace_line("DXOPT record", "0*5 -1")}, 
     "repeat count of zero \"0*5\" for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=9"},
    {"number_too_long", {replace_line("DX", "1234567890123456789012345678901.")}, 
     "number longer than 30 digits \"1234567890123456789012345678901.\" for the DX of every block in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=10"},
    {"recurrent_pair_missing", {cut_after("layer record")}, 
     "end of file while reading IWCHG, NSTEPREC, IWREP, ISTEPREP, IPMAP, ISOMAP, ISWMAP, ISGMAP, IPBMAP, ICMAP, CHEMINT, IGEL in the recurrent-data record at step 3, time 2 days: the last record pair ended before TMAX of 100 days, FILE=INPUT.DAT, UNIT=5"},
    {"zero_well_radius", {replace_line("layer record", "0. 0. 1000.")}, 
     "RO/RW not positive (RW=0.000000): the wellbore radius RW is not positive, in the layer record of layer 1 of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=69"},
    {"zero_time_step", {replace_line("first time-step record", "0. 1. 5. 0. 0. 0.")}, 
     "the time-step record gives a time step of zero or less, FILE=INPUT.DAT, UNIT=5, RECORD=64"},
    {"dtmin_above_dtmax", {replace_line("first time-step record", "1. 6. 5. 0. 0. 0.")}, 
     "DTMIN is larger than DTMAX in the time-step record, FILE=INPUT.DAT, UNIT=5, RECORD=64"},
    {"table_without_end_row", {replace_line("saturation end row", "1.0 1.0 1.0 1.0 0. 0.")}, 
     "invalid value \"PBINIT\" for SAT, KRO, KRW, KRG, PCOW, PCGO of row 5 of the saturation table in the tables section, FILE=INPUT.DAT, UNIT=5, RECORD=36"},
    {"pressures_not_increasing", {replace_line("oil row 2", "14.7 0.8 1.2 400.")}, 
     "POIL of row 2 of the oil table does not increase from the row before in the tables section, FILE=INPUT.DAT, UNIT=5, RECORD=40"},
    {"dx_block_outside", {replace_line("DX modification", "3 1 1 120.")}, 
     "block (3,1,1) outside the grid (2,1,1) in a DX node modification record in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=15"},
    {"phi_block_outside", {replace_line("PHI modification", "1 2 1 0.25")}, 
     "block (1,2,1) outside the grid (2,1,1) in a PHI node modification record in the rock-property section, FILE=INPUT.DAT, UNIT=5, RECORD=27"},
    {"tx_face_outside", {replace_line("TX modification", "4 1 1 5.")}, 
     "face (4,1,1) outside the face array (3,1,1) in a TX modification record in the transmissibility section, FILE=INPUT.DAT, UNIT=5, RECORD=30"},
    {"tx_outer_face", {replace_line("TX modification", "1 1 1 5.")}, 
     "outer face (1,1,1) given a non-zero value (the grid is closed at its boundary) in a TX modification record in the transmissibility section, FILE=INPUT.DAT, UNIT=5, RECORD=30"},
    {"well_outside", {replace_line("well record", "3 1 1 1 1 10. 0. 0. 0.")}, 
     "well location IWELL=3, JWELL=1 outside the grid in the well record of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=68"},
    {"well_layers_outside", {replace_line("well record", "2 1 1 2 1 10. 0. 0. 0.")}, 
     "completed layers KWELL=1 to 2 outside the grid in the well record of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=68"},
    {"absurd_well_count", {replace_line("NWELL", "200000")},
     "more than 100000 wells in the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=66"},
    {"absurd_grid", {replace_line("grid size", "2000 2000 2000")},
     "grid of more than 1000000 blocks (II=2000, JJ=2000, KK=2000) in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=5"},
    {"grid_dimension_zero", {replace_line("grid size", "2 0 1")}, 
     "grid dimension below 1 (II=2, JJ=0, KK=1) in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=5"},
    {"chemical_switch_without_chemical_section", {replace_line("second recurrent record", "0 10 1 0 0 0 0 0 0 0 0. 1")}, 
     "IGEL = 1 in the recurrent-data record, but the grid section left the chemical model off, so the deck holds no chemical system data, FILE=INPUT.DAT, UNIT=5, RECORD=70"},
};

// The lambda names each test after its row, in place of the default index, so a single case can be
// picked with a filter. GoogleTest stops the program at start-up if two rows share a name.
INSTANTIATE_TEST_SUITE_P(Cases, BadDeck, ::testing::ValuesIn(kCases), [](const auto& i) { return i.param.name; });

TEST(BadDecks, ReportNamesThatCannotNameAFileOfTheRunFolder) {
  // Rejected at their line, before any report is created: only OTNAM.TXT (empty) is left.
  std::string nul = good_deck();
  // The length 8 is needed because a string built from the bare literal would end at the first
  // NUL, after "M". The eight bytes are "MAIN" in two-byte characters without a byte order mark,
  // and they replace the eight characters of MAIN.OUT, so the rest of the deck stays where it was.
  nul.replace(0, 8, std::string("M\0A\0I\0N\0", 8));
  // FF FE is the byte order mark of little-endian UTF-16, so the low byte of each character comes
  // first in the loop below.
  std::string utf16 = "\xFF\xFE";  // the whole deck saved as UTF-16 text
  // The braces matter: they give a string of two characters, "M" becoming 4D 00. With parentheses
  // the same arguments would mean ch copies of NUL.
  for (const char ch : good_deck()) utf16 += std::string{ch, '\0'};
  // Holds a finished deck instead of a list of edits, because the first two decks are made byte by
  // byte. The last two cases add blanks and a trailing word to the names, so the comparison must
  // be between the names themselves, not the raw lines.
  struct Case {
    const char* name;
    std::string deck;
    const char* diagnostic;
  } cases[] = {
      {"nul", nul,
       "the name of the main report on line 1 holds a NUL byte (is the deck saved as UTF-16 text? permsim reads "
       "plain text, ASCII or UTF-8), FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"utf16", utf16,
       "the name of the main report on line 1 holds a NUL byte (is the deck saved as UTF-16 text? permsim reads "
       "plain text, ASCII or UTF-8), FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"parent_folder", good_deck({replace_line("main report name", "../MAIN.OUT")}),
       "the name \"../MAIN.OUT\" of the main report on line 1 holds a path separator: the reports are written in the "
       "run folder, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"absolute", good_deck({replace_line("summary report name", "/tmp/S.OUT")}),
       "the name \"/tmp/S.OUT\" of the summary report on line 2 holds a path separator: the reports are written in "
       "the run folder, FILE=INPUT.DAT, UNIT=5, RECORD=2"},
      {"backslash", good_deck({replace_line("chemical report name", "A\\CHEM.OUT")}),
       "the name \"A\\CHEM.OUT\" of the chemical report on line 3 holds a path separator: the reports are written in "
       "the run folder, FILE=INPUT.DAT, UNIT=5, RECORD=3"},
      {"dot_dot", good_deck({replace_line("chemical report name", "..")}),
       "the name \"..\" of the chemical report on line 3 is not a file name in the run folder, FILE=INPUT.DAT, UNIT=5, "
       "RECORD=3"},
      {"main_and_summary_equal", good_deck({replace_line("summary report name", "MAIN.OUT    second")}),
       "the main and summary report names are the same (\"MAIN.OUT\"), FILE=INPUT.DAT, UNIT=5, RECORD=2"},
      {"summary_and_chemical_equal", good_deck({replace_line("chemical report name", "  SUMM.OUT")}),
       "the summary and chemical report names are the same (\"SUMM.OUT\"), FILE=INPUT.DAT, UNIT=5, RECORD=3"},
  };
  for (const Case& c : cases) {
    const Result r = run_deck(c.name, &c.deck);
    EXPECT_EQ(r.status, 4) << c.name;
    EXPECT_EQ(r.err, std::string(c.diagnostic) + "\n") << c.name;
    EXPECT_EQ(r.files, (std::vector<std::string>{"INPUT.DAT", "OTNAM.TXT"})) << c.name;
    // The file exists but is empty. at() throws if it is absent, which also fails the test.
    EXPECT_EQ(r.text.at("OTNAM.TXT"), "") << c.name;
  }
}

TEST(BadDecks, AReportNameCutToTwelveCharactersIsAWarning) {
  // The name has 14 characters, and the cut after the twelfth leaves "MAINREPORT.O". The word
  // after the blank is not part of the name and appears neither in the warning nor in the file
  // name.
  const std::string deck = good_deck({replace_line("main report name", "MAINREPORT.OUT comment")});
  const Result r = run_deck("long_name", &deck);
  EXPECT_EQ(r.status, 0);
  // A run that succeeds still writes its end-of-run line, so only the text before it is compared.
  EXPECT_EQ(before_run_end(r.err),
            "warning: the name \"MAINREPORT.OUT\" of the main report on line 1 is longer than 12 characters: the "
            "report is named \"MAINREPORT.O\", FILE=INPUT.DAT, UNIT=5, RECORD=1\n");
  EXPECT_EQ(r.files, (std::vector<std::string>{"CHEM.OUT", "INPUT.DAT", "MAINREPORT.O", "OTNAM.TXT", "SUMM.OUT"}));
  // A name of exactly twelve characters, or one followed by a blank, is no warning.
  for (const char* line : {"MAINREPORT.O", "MAINREPORT.O  x", "  MAIN.OUT   x"}) {
    // The limit applies to the name, not to the line: the third line has 14 characters, but
    // without its leading blanks and the trailing word the name has 8.
    const std::string exact = good_deck({replace_line("main report name", line)});
    const Result e = run_deck("name_fits", &exact);
    EXPECT_EQ(e.status, 0) << line;
    EXPECT_EQ(before_run_end(e.err), "") << line;
  }
}

// Input a person almost never means is read as given, with one warning line each; the run goes on.
TEST(BadDecks, WarningsForInputAlmostNeverMeant) {
  struct Case {
    const char* name;
    std::vector<Edit> changes;
    const char* warnings;
  } cases[] = {
      {"two_row_saturation_table", {remove_line("saturation row 2"), remove_line("saturation row 3")},
       "warning: the saturation table ends after 2 rows in the tables section, FILE=INPUT.DAT, UNIT=5, RECORD=33\n"},
      {"saturation_above_1_1", {replace_line("saturation end row", "1.5 1.0 1.0 1.0 0. 0.")},
       "warning: SAT=1.500000 outside 0 to 1.1 for row 4 of the saturation table in the tables section, "
       "FILE=INPUT.DAT, UNIT=5, RECORD=35\n"},
      {"negative_saturation", {replace_line("saturation row 1", "-0.1 0.0 0.0 0.0 0. 0.")},
       "warning: SAT=-0.100000 outside 0 to 1.1 for row 1 of the saturation table in the tables section, "
       "FILE=INPUT.DAT, UNIT=5, RECORD=32\n"},
      {"porosity_of_every_block", {replace_line("PHI", "1.2")},
       "warning: PHI=1.200000 outside 0 to 1 for every block in the rock-property section, FILE=INPUT.DAT, UNIT=5, "
       "RECORD=21\n"},
      {"porosity_of_a_layer", {replace_line("PHIOPT record", "0 -1 -1 -1"), replace_line("PHI", "-0.1")},
       "warning: PHI=-0.100000 outside 0 to 1 for layer 1 in the rock-property section, FILE=INPUT.DAT, UNIT=5, "
       "RECORD=21\n"},
      {"porosity_of_a_row", {replace_line("PHIOPT record", "1 -1 -1 -1"), replace_line("PHI", "0.2 20.")},
       "warning: PHI=20.000000 outside 0 to 1 for block (2,1,1) in the rock-property section, FILE=INPUT.DAT, UNIT=5, "
       "RECORD=21\n"},
      {"porosity_modification", {replace_line("PHI modification", "1 1 1 25.")},
       "warning: PHI=25.000000 outside 0 to 1 for block (1,1,1) in a PHI node modification record in the "
       "rock-property section, FILE=INPUT.DAT, UNIT=5, RECORD=27\n"},
      {"bounds_are_no_warning", {replace_line("PHI", "1."), replace_line("PHI modification", "1 1 1 1."), replace_line("saturation end row", "1.1 1.0 1.0 1.0 0. 0.")}, ""},
  };
  for (const Case& c : cases) {
    const std::string deck = good_deck(c.changes);
    const Result r = run_deck(c.name, &deck);
    // Status 0 and the full set of files show that the odd value did not stop the run.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(before_run_end(r.err), c.warnings) << c.name;
    EXPECT_EQ(r.files, kAllFiles) << c.name;
  }
}

// Failures in opening the files, as opposed to reading the deck. Together the blocks show the
// order of opening: the deck, then OTNAM.TXT, then the main, summary and chemical reports.
TEST(BadDecks, FileFailures) {
  const std::string deck = good_deck();
  {
    // The third argument names what already stands in the folder before the run. The existing
    // report must lead to an error rather than be overwritten.
    const Result r = run_deck("existing_output", &deck, {"SUMM.OUT"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "file already exists, FILE=SUMM.OUT, UNIT=14\n");
    // The main report was created before; the chemical report never is.
    EXPECT_EQ(r.files, (std::vector<std::string>{"INPUT.DAT", "MAIN.OUT", "OTNAM.TXT", "SUMM.OUT"}));
  }
  {
    const std::string blank = good_deck({replace_line("summary report name", "   ")});
    const Result r = run_deck("blank_name", &blank);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find(", UNIT=14"), std::string::npos) << r.err;
  }
  {
    // A null deck pointer means that no INPUT.DAT is written.
    const Result r = run_deck("no_deck", nullptr);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "file does not exist, FILE=INPUT.DAT, UNIT=5\n");
    // Not even OTNAM.TXT is there, so the deck is opened before any output file is created.
    EXPECT_TRUE(r.files.empty());
  }
  {
    // The trailing slash asks for a directory of that name. It needs a message of its own, because
    // on POSIX systems a directory can often be opened for reading and fails only at the first
    // read.
    const Result r = run_deck("unreadable_deck", nullptr, {"INPUT.DAT/"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "cannot read file: it is a directory, FILE=INPUT.DAT, UNIT=5\n");
  }
}

}  // namespace
