// Whole runs of small variants of one good deck: the chemical switch and a well kind.
#include "sim/testing/good_deck.h"
#include "sim/testing/run_folder.h"

namespace {

using namespace permsim::testing;

// A chemical section for one layer, inserted after the standard densities (line 49).
const char* kChemical =
    "CHEMICAL SYSTEM\n"
    "2\n"
    "1. 1. 0.1\n"
    "0.5 0.3 1\n"
    "0.1 0.1 0.1 0.1 0.1\n"
    "0.01 0.01 0.01 0.01 0.01\n"
    "0.5 0.5 0.5 0.5 0.5\n"
    "1. 1. 1. 10. 14.\n"
    "1. 0.1 0.01\n"
    "1. 0.1 0.01 100.\n"
    "0.5 0.1 0.01 0.001 1. 0.5\n"
    "1. 1. 1. 1. 1.\n"
    "1000. 1000. 1000. 5000. 5000.\n";

bool has(const Result& r, const std::string& file, const std::string& text) {
  auto it = r.text.find(file);
  return it != r.text.end() && it->second.find(text) != std::string::npos;
}

TEST(WholeRun, ChemicalSectionReadButTheRecurrentSwitchKeepsTheModelOff) {
  // IGEL = 1 in the grid section reads the chemical data; IGEL = 0 in every recurrent record
  // never runs the chemical step, so the chemical report stays empty.
  const std::string deck = good_deck({replace_line("IGEL", "1"), insert_after("densities", kChemical)});
  const Result r = run_deck("igel_grid_only", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r, "MAIN.OUT", "CHEMICAL SYSTEM PARAMETERS"));
  EXPECT_EQ(r.text.at("CHEM.OUT"), "");
}

TEST(WholeRun, ChemicalStepRunsWhenTheRecurrentRecordSwitchesItOn) {
  const std::string deck =
      good_deck({replace_line("IGEL", "1"), insert_after("densities", kChemical), replace_line("first recurrent record", "1 2 1 0 0 0 0 0 0 0 0. 1"), replace_line("second recurrent record", "0 10 1 0 0 0 0 0 0 0 0. 1")});
  const Result r = run_deck("igel_on", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.text.at("CHEM.OUT"), "");
}

TEST(WholeRun, ChemicalSwitchOfTwoReadsNoChemicalSection) {
  const std::string deck = good_deck({replace_line("IGEL", "2")});
  const Result r = run_deck("igel_two", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(r, "MAIN.OUT", "CHEMICAL SYSTEM PARAMETERS"));
}

TEST(WholeRun, ReactionIntegerOfZeroIsRejected) {
  const std::string chem = std::string(kChemical);
  std::string zero = chem;
  zero.replace(zero.find("0.5 0.3 1\n"), 10, "0.5 0.3 0\n");
  const std::string deck = good_deck({replace_line("IGEL", "1"), insert_after("densities", zero.c_str())});
  const Result r = run_deck("nrx_zero", &deck);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "invalid value NRX = 0 (the reaction integer N must not be 0) in the chemical section, FILE=INPUT.DAT, "
            "UNIT=5, RECORD=53\n");
}

TEST(WholeRun, ExplicitPressureSpecifiedGasInjector) {
  // The well of block (2,1,1) becomes a kind -3 gas injector at 4000 psi: it injects (negative gas
  // rate) and the echo names its kind.
  const std::string deck = good_deck({replace_line("well record", "2 1 1 1 -3 0. 0. 0. 0."), replace_line("layer record", "0.25 0. 4000.")});
  const Result r = run_deck("gas_injector", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r, "MAIN.OUT", "BLOCK   2  1  1 CONTAINS AN EXPLICIT PRESSURE SPECIFIED GAS INJECTION WELL"));
  // The first well line: ID, I, J, K, CALC BHFP, SPEC BHFP, PI, oil, gas, water, ...
  const std::string& main = r.text.at("MAIN.OUT");
  const size_t at = main.find("           P1      2  1  1");
  ASSERT_NE(at, std::string::npos);
  std::istringstream line(main.substr(at, main.find('\r', at) - at));
  std::string id;
  int i, j, k;
  float calc, spec, pi, oil, gas;
  line >> id >> i >> j >> k >> calc >> spec >> pi >> oil >> gas;
  EXPECT_EQ(calc, -1.0f);  // pressure-specified: no calculated flowing pressure
  EXPECT_EQ(oil, 0.0f);
  EXPECT_LT(gas, 0.0f);
}

}  // namespace

namespace {

TEST(WholeRun, TimeStepItemsLeftEmptyKeepThePreviousRecordsValues) {
  // The first pair gives 1 day 12 hours for two steps; the second gives the days and limits and
  // ends with a slash, so its hours are still 12 and step 3 is 1.5 days long too (the step-size
  // rules change nothing: FACINC 1, limits never reached).
  const std::string deck = good_deck({replace_line("NMAX record", "5 1.0 0.5 100. 0. 100000. 0. 10000."), replace_line("METHOD record", "2 100 1.0 0.01 0. 1.0 5000."), replace_line("first time-step record", "1. 1. 5. 12. 0. 0."), replace_line("second time-step record", "1. 1. 5. /")});
  const Result r = run_deck("time_step_items_kept", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& summary = r.text.at("SUMM.OUT");
  EXPECT_NE(summary.find("\r\n     3    4.50"), std::string::npos) << summary;
}

}  // namespace

namespace {

TEST(WholeRun, BlocksWithoutPoreVolumeTakeNoPartInTheSaturationBalance) {
  // Block (1,1,1) without porosity: once an inactive block (no permeability, no transmissibility
  // to its neighbour), once with flow through it. Both runs end normally (0/0 in the saturation
  // update stopped them with status 3 at step 1).
  const std::string inactive = good_deck({replace_line("NPHIMOD record", "1 1 1 1 0"), replace_line("PHI modification", "1 1 1 0."), insert_after("PHI modification", "1 1 1 0.\n1 1 1 0.\n1 1 1 0."), replace_line("NTXMOD record", "0 0 0 0"), remove_line("TX modification")});
  const std::string permeable = good_deck({replace_line("PHI modification", "1 1 1 0.")});
  for (const std::string* deck : {&inactive, &permeable}) {
    const Result r = run_deck("zero_pore_volume", deck);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(before_run_end(r.err), "");  // no diagnostic, only the lines that tell how the run ended
    const std::string& summary = r.text.at("SUMM.OUT");
    EXPECT_NE(summary.find("\r\n     5 "), std::string::npos) << summary;  // all five steps
  }
}

}  // namespace

namespace {

TEST(WholeRun, AByteOrderMarkBeforeTheDeckIsPassedOver) {
  const std::string deck = good_deck();
  const std::string marked = "\xEF\xBB\xBF" + deck;
  const Result plain = run_deck("no_mark", &deck);
  const Result r = run_deck("byte_order_mark", &marked);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(before_run_end(r.err), "");
  EXPECT_EQ(r.files, plain.files);
  for (const auto& [file, text] : plain.text)
    if (file != "INPUT.DAT") {
      EXPECT_EQ(r.text.at(file), text) << file;
    }
}

}  // namespace

namespace {

// Cumulative polymer injected (CPOI) of every summary row.
std::vector<float> polymer_injected(const std::string& summary) {
  std::vector<float> v;
  for (const std::string& line : split_crlf(summary)) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() == 15 && std::isdigit(static_cast<unsigned char>(f[0][0]))) v.push_back(std::stof(f[12]));
  }
  return v;
}

TEST(WholeRun, ConcentrationsAnInjectorLeavesUnfilledAreZero) {
  // The injector gives 5000 ppm of polymer in the first data set and only its chromate in the
  // second ("100. /"): from the third step on no polymer is injected (it once went on at 5000 ppm).
  const std::string deck = slurp(fs::path(PERMSIM_SOURCE_DIR) / "fuzz/regressions/run-cinj-unfilled-record");
  const Result r = run_deck("cinj_unfilled", &deck);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<float> cpoi = polymer_injected(r.text.at("SUMM.OUT"));
  ASSERT_EQ(cpoi.size(), 4u);
  EXPECT_GT(cpoi[1], cpoi[0]);
  EXPECT_GT(cpoi[0], 0);
  EXPECT_EQ(cpoi[2], cpoi[1]);
  EXPECT_EQ(cpoi[3], cpoi[1]);
}

}  // namespace
