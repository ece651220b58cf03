// Whole runs with the multigrid pressure solver (METHOD 4): the answers of the line solver's run
// within the solver tolerance's reach, the same bytes for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/testing/multigrid.h"
#include "sim/testing/run_folder.h"

namespace fs = std::filesystem;

namespace {

using permsim::testing::run_deck;
using permsim::testing::slurp;

// Lines of a text ended by LF or CR LF, without their ends.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    v.push_back(l);
  }
  return v;
}
using Result = permsim::testing::Result;

// The deck with items of the record after the title line starting with title replaced: item
// number (0-based) and its new text.
std::string with_items(const std::string& deck, const std::string& title,
                       const std::vector<std::pair<size_t, std::string>>& items) {
  auto lines = split_lines(deck);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(title, 0) != 0) continue;
    std::istringstream in(lines[i + 1]);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    for (const auto& [n, text] : items) f.at(n) = text;
    std::string rec;
    for (const std::string& w : f) rec += (rec.empty() ? "" : " ") + w;
    lines[i + 1] = rec;
    return permsim::testing::crlf(lines);
  }
  ADD_FAILURE() << "no title " << title;
  return deck;
}

// Summary rows: elapsed days, average pressure and cumulative oil.
struct Row {
  double eti, pavg, cop;
};

std::vector<Row> summary_rows(const std::string& text) {
  std::vector<Row> rows;
  for (const std::string& l : split_lines(text)) {
    std::istringstream in(l);
    long n;
    Row r;
    double opr;
    if (in >> n >> r.eti >> r.pavg >> opr >> r.cop) rows.push_back(r);
  }
  return rows;
}

// The value of a quantity of the rows b at elapsed time t, interpolated linearly.
double at_time(const std::vector<Row>& b, double t, double Row::*q) {
  for (size_t i = 1; i < b.size(); ++i)
    if (b[i].eti >= t) {
      const double f = (t - b[i - 1].eti) / (b[i].eti - b[i - 1].eti);
      return b[i - 1].*q + f * (b[i].*q - b[i - 1].*q);
    }
  return b.back().*q;
}

std::string summary_name(const std::string& deck) {
  std::string second = split_lines(deck).at(1);
  return second.substr(0, second.find_first_of(" \r"));
}

const fs::path kDecks = fs::path(PERMSIM_SOURCE_DIR) / "tests" / "decks";

// Each deck run with METHOD 4 and with the line solver converged as far as single precision lets
// it (TOL = 0.00001 psi is never met; 300 sweeps reach the same answers as 5000):
// at every summary time the average pressure and the cumulative oil agree within 0.1 % (the
// step sequences may differ a little, since a step is repeated on a threshold of the pressure
// change: the rows are compared at the same times). The line solver at the decks' own TOL of
// 0.01 psi stops short of the solution by more on the 3-D deck (0.09 % in average pressure at day
// 30, where the multigrid run is within 0.02 %). Not the waterflood example: gas leaves solution
// there late in its 1500 days and the runs drift apart by some tenths of a per cent whatever the
// solver (its line-solver runs at TOL 0.01 and 0.00001 differ by 0.4 % in average pressure at day
// 1007).
TEST(Multigrid, AnswersAgreeWithATightLineSolve) {
  PERMSIM_NEEDS_MULTIGRID();
  for (const char* name : {"example-gas-injection", "example-pressure-wells", "multigrid-waterflood"}) {
    const std::string deck = slurp(kDecks / name / "INPUT.DAT");
    const std::string line = with_items(deck, "METHOD", {{0, "2"}, {1, "300"}, {3, "0.00001"}});
    const std::string multigrid = with_items(deck, "METHOD", {{0, "4"}});
    const Result a = run_deck(std::string(name) + "-m2", &line);
    const Result b = run_deck(std::string(name) + "-m4", &multigrid);
    ASSERT_EQ(a.status, 0) << name << a.err;
    ASSERT_EQ(b.status, 0) << name << b.err;
    const auto ra = summary_rows(a.text.at(summary_name(deck)));
    const auto rb = summary_rows(b.text.at(summary_name(deck)));
    ASSERT_GE(ra.size(), 3u) << name;
    ASSERT_GE(rb.size(), 3u) << name;
    for (const Row& r : ra) {
      if (r.eti > rb.back().eti) break;
      EXPECT_NEAR(at_time(rb, r.eti, &Row::pavg), r.pavg, 1e-3 * r.pavg) << name << " day " << r.eti;
      EXPECT_NEAR(at_time(rb, r.eti, &Row::cop), r.cop, 1e-3 * std::fabs(r.cop) + 0.5) << name << " day " << r.eti;
    }
  }
}

// The multigrid run's reports are the same bytes whatever the thread count (its golden folder
// holds them for the default).
TEST(Multigrid, SameBytesForEveryThreadCount) {
  PERMSIM_NEEDS_MULTIGRID();
  const fs::path src = kDecks / "multigrid-waterflood";
  const std::string deck = slurp(src / "INPUT.DAT");
  const char* before = std::getenv("OMP_NUM_THREADS");
  const std::string saved = before ? before : "";
  for (const char* threads : {"1", "4"}) {
    setenv("OMP_NUM_THREADS", threads, 1);
    const Result r = run_deck(std::string("multigrid-threads-") + threads, &deck);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& e : fs::directory_iterator(src / "expected")) {
      const std::string f = e.path().filename().string();
      EXPECT_TRUE(r.text.count(f) && r.text.at(f) == slurp(e.path())) << f << " with " << threads << " threads";
    }
  }
  if (before)
    setenv("OMP_NUM_THREADS", saved.c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
}

}  // namespace
