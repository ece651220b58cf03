// Bad decks: every failure ends the run with one diagnostic line, exit status 4, and the files
// written so far kept. Each case is a small change of one good deck.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A good deck: 2 x 1 x 1 blocks, one producer, two recurrent pairs. Line numbers are in the
// comments of the cases below.
const char* kGood =
    "MAIN.OUT\n"                              // 1
    "SUMM.OUT\n"                              // 2
    "CHEM.OUT\n"                              // 3
    "TWO BLOCKS\n"                            // 4
    "2 1 1\n"                                 // 5
    "IGEL\n"                                  // 6
    "0\n"                                     // 7
    "DXOPT DYOPT DZOPT\n"                     // 8
    "-1 -1 -1\n"                              // 9
    "100.\n"                                  // 10
    "100.\n"                                  // 11
    "10.\n"                                   // 12
    "NDXMOD NDYMOD NDZMOD MODPRT\n"           // 13
    "1 0 0 0\n"                               // 14
    "2 1 1 120.\n"                            // 15
    "ELOPT\n"                                 // 16
    "0\n"                                     // 17
    "5000.\n"                                 // 18
    "PHIOPT KXOPT KYOPT KZOPT\n"              // 19
    "-1 -1 -1 -1\n"                           // 20
    "0.2\n"                                   // 21
    "100.\n"                                  // 22
    "100.\n"                                  // 23
    "10.\n"                                   // 24
    "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT\n"   // 25
    "1 0 0 0 0\n"                             // 26
    "1 1 1 0.25\n"                            // 27
    "NTXMOD NTYMOD NTZMOD MODPRT\n"           // 28
    "1 0 0 0\n"                               // 29
    "2 1 1 5.\n"                              // 30
    "SATURATION TABLE\n"                      // 31
    "0.0 0.0 0.0 0.0 0. 0.\n"                 // 32
    "0.2 0.0 0.0 0.1 0. 0.\n"                 // 33
    "0.8 0.7 0.4 0.7 0. 0.\n"                 // 34
    "1.1 1.0 1.0 1.0 0. 0.\n"                 // 35
    "PBINIT MUOSLP BOSLP RSOSLP PTMAX PBSW\n"  // 36
    "2000. 0. 0. 0. 5000. 1\n"                // 37
    "OIL TABLE\n"                             // 38
    "14.7 1.0 1.05 10.\n"                     // 39
    "2000. 0.8 1.2 400.\n"                    // 40
    "5000. 0.7 1.3 700.\n"                    // 41
    "WATER TABLE\n"                           // 42
    "14.7 0.5 1.0 0.\n"                       // 43
    "5000. 0.5 1.0 0.\n"                      // 44
    "GAS TABLE\n"                             // 45
    "14.7 0.01 0.9 3.E-6\n"                   // 46
    "5000. 0.03 0.003 3.E-6\n"                // 47
    "DENSITIES\n"                             // 48
    "53. 62.4 0.06 165.\n"                    // 49
    "PINIOPT SINIOPT\n"                       // 50
    "2 2\n"                                   // 51
    "3000.\n"                                 // 52
    "0.8\n"                                   // 53
    "0.2\n"                                   // 54
    "PRINT CONTROL\n"                         // 55
    "1 0 0 0 0\n"                             // 56
    "LIMITS\n"                                // 57
    "5 1.2 0.5 100. 0. 100000. 0. 10000.\n"   // 58
    "SOLVER\n"                                // 59
    "2 100 1.0 0.01 0. 0.5 500.\n"            // 60
    "SUMMARY INTERVAL\n"                      // 61
    "1.\n"                                    // 62
    "1 2 1 0 0 0 0 0 0 0 0. 0\n"              // 63
    "1. 1. 5. 0. 0. 0.\n"                     // 64
    "WELLS\n"                                 // 65
    "1\n"                                     // 66
    "P1\n"                                    // 67
    "2 1 1 1 1 10. 0. 0. 0.\n"                // 68
    "0.25 0. 1000.\n"                         // 69
    "0 10 1 0 0 0 0 0 0 0 0. 0\n"             // 70
    "1. 1. 5. 0. 0. 0.\n";                    // 71

std::vector<std::string> lines_of(const std::string& t) {
  std::vector<std::string> v;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\r\n";
  return s;
}

// The good deck with line n (1-based) replaced by text, or removed when text is null, or the
// deck cut after line n when cut is set.
struct Change {
  int line = 0;
  const char* text = nullptr;
  bool cut = false;
};

std::string changed(const std::vector<Change>& changes) {
  auto v = lines_of(kGood);
  // Apply from the bottom so that line numbers stay those of the good deck.
  auto sorted = changes;
  std::sort(sorted.begin(), sorted.end(), [](const Change& a, const Change& b) { return a.line > b.line; });
  for (const Change& c : sorted) {
    if (c.cut)
      v.resize(static_cast<size_t>(c.line));
    else if (c.text)
      v[static_cast<size_t>(c.line - 1)] = c.text;
    else
      v.erase(v.begin() + (c.line - 1));
  }
  return join(v);
}

struct Result {
  int status;
  std::string err;
  std::vector<std::string> files;
};

Result run_deck(const std::string& name, const std::string* deck, const std::vector<std::string>& present = {}) {
  const fs::path dir = fs::temp_directory_path() / ("permsim-bad-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (deck) std::ofstream(dir / "INPUT.DAT", std::ios::binary) << *deck;
  for (const auto& p : present) {
    if (p == "INPUT.DAT/") fs::create_directory(dir / "INPUT.DAT");
    else std::ofstream(dir / p) << "kept\n";
  }
  const fs::path err = dir.string() + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), "", {}};
  std::ifstream e(err);
  std::ostringstream s;
  s << e.rdbuf();
  r.err = s.str();
  for (const auto& f : fs::directory_iterator(dir)) r.files.push_back(f.path().filename().string());
  std::sort(r.files.begin(), r.files.end());
  // Files that were there before must be unchanged.
  for (const auto& p : present)
    if (p != "INPUT.DAT/") {
      std::ifstream k(dir / p);
      std::string line;
      std::getline(k, line);
      EXPECT_EQ(line, "kept") << name << ": " << p << " was overwritten";
    }
  fs::remove_all(dir);
  fs::remove(err);
  return r;
}

const std::vector<std::string> kAllFiles = {"CHEM.OUT", "INPUT.DAT", "MAIN.OUT", "OTNAM.TXT", "SUMM.OUT"};

TEST(BadDecks, TheGoodDeckRuns) {
  const std::string deck = changed({});
  const Result r = run_deck("good", &deck);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.files, kAllFiles);
}

struct Case {
  const char* name;
  std::vector<Change> changes;
  const char* diagnostic;  // the whole diagnostic line, without its line end
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadDeck : public ::testing::TestWithParam<Case> {};

TEST_P(BadDeck, EndsWithItsDiagnosticAndKeepsTheFiles) {
  const Case& c = GetParam();
  const std::string deck = changed(c.changes);
  const Result r = run_deck(c.name, &deck);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, std::string(c.diagnostic) + "\n");
  EXPECT_EQ(r.files, kAllFiles);
}

const Case kCases[] = {
    {"grid_cut_short", {{12, nullptr, true}},
     "end of file while reading the title line before NDXMOD, NDYMOD, NDZMOD, MODPRT in the grid section, "
     "FILE=INPUT.DAT, UNIT=5"},
    {"title_missing", {{6, nullptr}}, "invalid value for IGEL in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=7"},
    {"letter_after_number", {{9, "-1 -1a -1"}}, 
     "invalid value for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=9"},
    {"zero_repeat", {{9, "0*5 -1"}}, 
     "repeat count of zero for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=9"},
    {"number_too_long", {{10, "1234567890123456789012345678901."}}, 
     "number longer than 30 digits for the DX of every block in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=10"},
    {"recurrent_pair_missing", {{69, nullptr, true}}, 
     "end of file while reading IWCHG, NSTEPREC, IWREP, ISTEPREP, IPMAP, ISOMAP, ISWMAP, ISGMAP, IPBMAP, ICMAP, CHEMINT, IGEL in the recurrent-data record, FILE=INPUT.DAT, UNIT=5"},
    {"zero_well_radius", {{69, "0. 0. 1000."}}, 
     "RO/RW not positive (RW=0.000000) in the layer record of layer 1 of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=69"},
    {"zero_time_step", {{64, "0. 1. 5. 0. 0. 0."}}, 
     "the time-step record gives a time step of zero or less, FILE=INPUT.DAT, UNIT=5, RECORD=64"},
    {"dtmin_above_dtmax", {{64, "1. 6. 5. 0. 0. 0."}}, 
     "DTMIN is larger than DTMAX in the time-step record, FILE=INPUT.DAT, UNIT=5, RECORD=64"},
    {"table_without_end_row", {{35, "1.0 1.0 1.0 1.0 0. 0."}}, 
     "invalid value for SAT, KRO, KRW, KRG, PCOW, PCGO of row 5 of the saturation table in the tables section, FILE=INPUT.DAT, UNIT=5, RECORD=36"},
    {"pressures_not_increasing", {{40, "14.7 0.8 1.2 400."}}, 
     "POIL of row 2 of the oil table does not increase from the row before in the tables section, FILE=INPUT.DAT, UNIT=5, RECORD=40"},
    {"dx_block_outside", {{15, "3 1 1 120."}}, 
     "block (3,1,1) outside the grid (2,1,1) in a DX node modification record in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=15"},
    {"phi_block_outside", {{27, "1 2 1 0.25"}}, 
     "block (1,2,1) outside the grid (2,1,1) in a PHI node modification record in the rock-property section, FILE=INPUT.DAT, UNIT=5, RECORD=27"},
    {"tx_face_outside", {{30, "4 1 1 5."}}, 
     "face (4,1,1) outside the face array (3,1,1) in a TX modification record in the transmissibility section, FILE=INPUT.DAT, UNIT=5, RECORD=30"},
    {"tx_outer_face", {{30, "1 1 1 5."}}, 
     "outer face (1,1,1) given a non-zero value (the grid is closed at its boundary) in a TX modification record in the transmissibility section, FILE=INPUT.DAT, UNIT=5, RECORD=30"},
    {"well_outside", {{68, "3 1 1 1 1 10. 0. 0. 0."}}, 
     "well location IWELL=3, JWELL=1 outside the grid in the well record of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=68"},
    {"well_layers_outside", {{68, "2 1 1 2 1 10. 0. 0. 0."}}, 
     "completed layers KWELL=1 to 2 outside the grid in the well record of well 1 of the well data set, FILE=INPUT.DAT, UNIT=5, RECORD=68"},
    {"grid_dimension_zero", {{5, "2 0 1"}}, 
     "grid dimension below 1 (II=2, JJ=0, KK=1) in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=5"},
    {"chemical_switch_without_chemical_section", {{70, "0 10 1 0 0 0 0 0 0 0 0. 1"}}, 
     "IGEL = 1 in the recurrent-data record, but the grid section left the chemical model off, so the deck holds no chemical system data, FILE=INPUT.DAT, UNIT=5, RECORD=70"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BadDeck, ::testing::ValuesIn(kCases), [](const auto& i) { return i.param.name; });

TEST(BadDecks, FileFailures) {
  const std::string deck = changed({});
  {
    const Result r = run_deck("existing_output", &deck, {"SUMM.OUT"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "file already exists, FILE=SUMM.OUT, UNIT=14\n");
    // The main report was created before; the chemical report never is.
    EXPECT_EQ(r.files, (std::vector<std::string>{"INPUT.DAT", "MAIN.OUT", "OTNAM.TXT", "SUMM.OUT"}));
  }
  {
    const std::string blank = changed({{2, "   "}});
    const Result r = run_deck("blank_name", &blank);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find(", UNIT=14"), std::string::npos) << r.err;
  }
  {
    const Result r = run_deck("no_deck", nullptr);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "file does not exist, FILE=INPUT.DAT, UNIT=5\n");
    EXPECT_TRUE(r.files.empty());
  }
  {
    const Result r = run_deck("unreadable_deck", nullptr, {"INPUT.DAT/"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("FILE=INPUT.DAT, UNIT=5"), std::string::npos) << r.err;
  }
}

}  // namespace
