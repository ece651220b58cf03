// The reports do not depend on the number of threads: runs of two 900-block decks with 1 thread
// and with 2 and 4 threads leave the same files, byte for byte. One deck has three phases, four
// layers, gravity and capillary pressure and gas injection; the other a gel treatment, whose
// chemical step reads the water velocities of the saturation update. The threshold below which the
// per-block loops stay on one thread is set to zero, so the threads do run on this grid.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sim/testing/run_folder.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> run_with_threads(const std::string& name, const std::string& deck, int threads,
                                                    const char* min_blocks = "0") {
  setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
  setenv("PERMSIM_PARALLEL_MIN_BLOCKS", min_blocks, 1);
  const permsim::testing::Result r = permsim::testing::run_deck("threads-" + name + std::to_string(threads), &deck);
  unsetenv("OMP_NUM_THREADS");
  unsetenv("PERMSIM_PARALLEL_MIN_BLOCKS");
  EXPECT_EQ(r.status, 0) << r.err;
  return r.text;
}

TEST(Threads, ReportsAreTheSameForEveryThreadCount) {
  struct Case {
    const char* name;
    const char* last_row;  // the summary row of the last step
    const char* report;    // a report the run must fill
  };
  for (const Case c : {Case{"gas", "    31  358.22", "MAIN.OUT"}, Case{"gel", "    34  150.00", "CHEM.OUT"}}) {
    const std::string deck =
        permsim::testing::slurp(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "threads" / c.name / "INPUT.DAT");
    ASSERT_FALSE(deck.empty()) << c.name;
    const auto one = run_with_threads(c.name, deck, 1);
    ASSERT_GT(one.at(c.report).size(), 100000u) << c.name;
    ASSERT_NE(one.at("SUMMARY.OUT").find(c.last_row), std::string::npos) << c.name << ": the run ends early";
    for (int threads : {2, 4}) {
      const auto many = run_with_threads(c.name, deck, threads);
      ASSERT_EQ(many.size(), one.size()) << c.name << ", " << threads << " threads";
      for (const auto& [file, text] : one) {
        ASSERT_TRUE(many.count(file)) << file;
        EXPECT_TRUE(many.at(file) == text) << c.name << ": " << file << " differs with " << threads << " threads";
      }
    }
  }
}

// The line solver's sweeps on threads (each sweep under way on a thread of its own) leave the
// reports of one thread, byte for byte, at 2, 4 and 8 threads: decks of many layers with OMEGA
// adapting and fixed, one long layer, two layers (only two sweeps under way at once), rows of 16
// blocks and more (solved in double precision where that gives the same floats). Their solves stop
// on convergence after every number of sweeps modulo 8, so at each position of the pipeline, and
// at the sweep limit.
TEST(Threads, LineSolverReportsAreTheSameForEveryThreadCount) {
  std::set<int> stops;  // sweeps at convergence modulo 8, of the decks with OMEGA fixed
  for (const char* name : {"layers", "layer", "two", "fixed"}) {
    const std::string deck =
        permsim::testing::slurp(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "threads" / name / "INPUT.DAT");
    ASSERT_FALSE(deck.empty()) << name;
    const auto one = run_with_threads(name, deck, 1, "1");
    std::string main;
    for (const auto& [file, text] : one)
      if (file.size() > 4 && file.substr(file.size() - 4) == ".OUT") main = text;
    ASSERT_NE(main.find("CONVERGENCE(LSOR)  HAS BEEN REACHED"), std::string::npos) << name;
    const std::string key = "HAS BEEN REACHED AFTER ";
    if (std::string(name) == "layer" || std::string(name) == "fixed")
      for (std::size_t at = main.find(key); at != std::string::npos; at = main.find(key, at + 1))
        stops.insert(std::atoi(main.c_str() + at + key.size()) % 8);
    for (int threads : {2, 4, 8}) {
      const auto many = run_with_threads(name, deck, threads, "1");
      ASSERT_EQ(many.size(), one.size()) << name << ", " << threads << " threads";
      for (const auto& [file, text] : one) {
        ASSERT_TRUE(many.count(file)) << file;
        EXPECT_TRUE(many.at(file) == text) << name << ": " << file << " differs with " << threads << " threads";
      }
    }
  }
  EXPECT_EQ(stops.size(), 8u);
}

}  // namespace
