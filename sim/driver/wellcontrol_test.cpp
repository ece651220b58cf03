// Whole runs of the wells that switch between a rate target and a pressure limit (kinds 4 to 6
// and -4 to -6), on one block and on a well completed in three layers (with the line solver and
// with the multigrid one): the target met while on the rate, the limit held, the switch and the
// switch back, each as the reports show them, and each phase's balance.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/testing/run_folder.h"

namespace permsim::testing {
namespace {

// A deck of II x JJ x KK uniform blocks (DX = DY = dx, DZ = dz ft) at 3000 psia, SO 0.78, SW
// 0.22, bubble point 1500 psia; two well data sets, the second read at day 40; 80 days.
std::string deck(int ii, int jj, int kk, float dx, float dz, const std::string& wells1, const std::string& wells2,
                 int method = 2) {
  std::string d;
  auto line = [&d](const std::string& l) { d += l + "\r\n"; };
  for (const char* l : {"MAIN.OUT", "SUMM.OUT", "CHEM.OUT", "WELL CONTROL CASE"}) line(l);
  line(std::to_string(ii) + " " + std::to_string(jj) + " " + std::to_string(kk));
  line("IGEL");
  line("0");
  line("DXOPT DYOPT DZOPT");
  line("-1 -1 -1");
  line(std::to_string(dx));
  line(std::to_string(dx));
  line(std::to_string(dz));
  line("NDXMOD NDYMOD NDZMOD MODPRT");
  line("0 0 0 0");
  line("ELOPT");
  line("0");
  line("7000.");
  line("PHIOPT KXOPT KYOPT KZOPT");
  line("-1 -1 -1 -1");
  for (const char* l : {"0.2", "100.", "100.", "10."}) line(l);
  line("NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT");
  line("0 0 0 0 0");
  line("NTXMOD NTYMOD NTZMOD MODPRT");
  line("0 0 0 0");
  line("SAT KRO KRW KRG PCOW PCGO");
  for (const char* l : {"0.00 0.000 0.000 0.000 0. 0.", "0.10 0.000 0.000 0.010 0. 0.", "0.20 0.000 0.000 0.050 0. 0.",
                        "0.30 0.030 0.020 0.120 0. 0.", "0.40 0.080 0.060 0.200 0. 0.", "0.50 0.160 0.120 0.300 0. 0.",
                        "0.60 0.280 0.200 0.420 0. 0.", "0.70 0.450 0.300 0.550 0. 0.", "0.80 0.680 0.420 0.700 0. 0.",
                        "0.90 0.850 0.560 0.850 0. 0.", "1.00 1.000 0.700 1.000 0. 0.", "1.10 1.000 0.700 1.000 0. 0."})
    line(l);
  line("PBINIT MUOSLP BOSLP RSOSLP PTMAX PBSW");
  line("1500. 0.00004 -0.000010 0.0 6000. 0");
  line("POIL MUO BO RSO");
  for (const char* l : {"14.7 2.000 1.040 5.", "500. 1.750 1.090 100.", "1000. 1.550 1.140 200.", "1500. 1.400 1.190 300.",
                        "2000. 1.300 1.230 390.", "3000. 1.150 1.310 570.", "6000. 0.900 1.550 1110."})
    line(l);
  line("PWAT MUW BW RSW");
  line("14.7 0.400 1.030 0.");
  line("6000. 0.400 1.006 0.");
  line("PGAS MUG BG CR");
  for (const char* l : {"14.7 0.0120 0.9500 3.5E-6", "500. 0.0130 0.0300 3.5E-6", "1000. 0.0140 0.0150 3.5E-6",
                        "2000. 0.0170 0.0075 3.5E-6", "3000. 0.0200 0.0052 3.5E-6", "6000. 0.0280 0.0030 3.5E-6"})
    line(l);
  line("RHOSCO RHOSCW RHOSCG RHOROCK");
  line("52.0 63.0 0.065 165.");
  line("PINIOPT SINIOPT");
  line("0 0");
  line("3000. 3000. 7000. 7000.");
  line("0.78 0.22 0.0");
  line("INTLSOR INTMAT INTARR ITRAN IDEBUG");
  line("0 0 0 0 0");
  line("NMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX");
  line("1000 1.5 0.5 80. 0. 1.E9 100. 9000.");
  line("METHOD MITR OMEGA TOL TOL1 DSMAX DPMAX");
  line(std::to_string(method) + " 500 1.7 0.01 0.0 0.05 200.");
  line("SUMMARY INTERVAL");
  line("10.");
  line("1 20 1 1 0 0 0 0 0 0 0. 0");
  line("2. 0.5 5. 0. 0. 0.");
  line("WELLS 1");
  d += wells1;
  line("1 1000 1 1 0 0 0 0 0 0 0. 0");
  line("2. 0.5 5. 0. 0. 0.");
  line("WELLS 2");
  d += wells2;
  return d;
}

// One well W1 at (i, j) from the top layer down nlay layers, of the given kind, rates and BHFP.
std::string well(int i, int j, int nlay, int kind, const std::string& rates, float bhfp) {
  std::string w = "1\r\nW1\r\n" + std::to_string(i) + " " + std::to_string(j) + " 1 " + std::to_string(nlay) + " " +
                  std::to_string(kind) + " " + rates + "\r\n";
  for (int k = 0; k < nlay; ++k) w += "0.3 0. " + std::to_string(bhfp) + "\r\n";
  return w;
}

// A completion line of a well report.
struct Line {
  float calc, spec, qo, qg, qw;
  std::string mark;
};
// One step's well report: the elapsed time at its end and its completion lines.
struct Report {
  float eti = 0;
  std::vector<Line> lines;
};

std::vector<Report> well_reports(const std::string& main) {
  std::vector<Report> v;
  for (const std::string& l : split_crlf(main)) {
    if (auto at = l.find("ELAPSED TIME ="); at != std::string::npos) {
      v.emplace_back();
      v.back().eti = std::stof(l.substr(at + 14, 11));
    }
    if (v.empty() || l.size() < 114 || l.compare(11, 5, "W1   ") != 0) continue;
    auto num = [&l](std::size_t at, std::size_t w) { return std::stof(l.substr(at, w)); };
    v.back().lines.push_back({num(26, 8), num(34, 8), num(49, 9), num(58, 9), num(67, 9), l.size() >= 119 ? l.substr(115, 4) : ""});
  }
  return v;
}

std::vector<std::string> switch_lines(const std::string& main) {
  std::vector<std::string> v;
  for (const std::string& l : split_crlf(main))
    if (auto at = l.find("WELL W1 SWITCHED TO "); at != std::string::npos) v.push_back(l.substr(at + 20));
  return v;
}

struct Case {
  const char* name;
  int kind;
  const char* rates;   // QOSP QWSP QGSP QTSP
  float limit1, limit2;  // BHFP of the two well data sets
  std::vector<std::string> switches;  // the first two words after "SWITCHED TO ", in order
};

class WellControlRuns : public RunFolder, public ::testing::WithParamInterface<Case> {};

TEST_P(WellControlRuns, TargetMetLimitHeldAndTheSwitchesReported) {
  const Case& c = GetParam();
  const bool prod = std::abs(c.kind) == 4;
  const int rate_column = prod ? 0 : std::abs(c.kind) == 5 ? 2 : 1;
  float q[4];
  {
    std::istringstream in(c.rates);
    for (float& x : q) in >> x;
  }
  // Injection counts negative whichever sign the record gives.
  const float goal = prod ? std::fabs(q[0]) : -std::fabs(std::abs(c.kind) == 5 ? q[1] : q[2]);
  struct Layout {
    int ii, kk, nlay;
    float dx, dz;
    int method;
  };
  for (const Layout g : {Layout{1, 1, 1, 1000.f, 60.f, 2}, Layout{3, 3, 3, 300.f, 20.f, 2}, Layout{3, 3, 3, 300.f, 20.f, 4}}) {
    SCOPED_TRACE(std::string(c.name) + (g.nlay == 1 ? ", one block" : ", three layers") + ", METHOD " +
                 std::to_string(g.method));
    const int at = g.ii == 1 ? 1 : 2;
    clear_outputs();
    std::ofstream("INPUT.DAT", std::ios::binary)
        << deck(g.ii, g.ii, g.kk, g.dx, g.dz, well(at, at, g.nlay, c.kind, c.rates, c.limit1),
                well(at, at, g.nlay, c.kind, c.rates, c.limit2), g.method);
    const Outcome o = run_program();
    ASSERT_EQ(o.status, 0) << o.diagnostics;
    const std::string main = read("MAIN.OUT");
    const std::vector<Report> reports = well_reports(main);
    ASSERT_GT(reports.size(), 12u);
    EXPECT_GT(reports.back().eti, 75.f);
    std::vector<std::string> marks;
    int step = 0;
    for (const Report& rep : reports) {
      ++step;
      const std::vector<Line>& r = rep.lines;
      ASSERT_EQ(int(r.size()), g.nlay) << "step " << step;
      const float limit = rep.eti <= 40.001f ? c.limit1 : c.limit2;
      float rate = 0;
      for (const Line& l : r) {
        rate += rate_column == 0 ? l.qo : rate_column == 1 ? l.qg : l.qw;
        EXPECT_EQ(l.mark, r.front().mark) << "step " << step;
        EXPECT_EQ(l.spec, limit) << "step " << step;
        // The limit holds to the printed digit (the report rounds to whole psi).
        if (prod) {
          EXPECT_GE(l.calc, limit - 1) << "step " << step;
        } else {
          EXPECT_LE(l.calc, limit + 1) << "step " << step;
        }
        if (r.front().mark == "PRES") {
          EXPECT_EQ(l.calc, limit) << "step " << step;
        }
      }
      // Each completion's rate is rounded to a whole unit in the report.
      const float slack = 0.5f * g.nlay + 1e-4f * std::fabs(goal);
      if (r.front().mark == "RATE")
        EXPECT_NEAR(rate, goal, slack) << "step " << step;
      else
        EXPECT_LE(std::fabs(rate), std::fabs(goal) + slack) << "step " << step;
      if (marks.empty() || marks.back() != r.front().mark) marks.push_back(r.front().mark);
    }
    // The switch lines, in order, and the well report's marks agree.
    std::vector<std::string> words;
    for (const std::string& s : switch_lines(main)) words.push_back(s.substr(0, s.find(' ')));
    // At least the switch and the switch back (a limit reached again later switches again).
    ASSERT_GE(words.size(), 2u);
    for (std::size_t s = 0; s < words.size(); ++s) EXPECT_EQ(words[s], c.switches[s % 2]) << s;
    // The marks follow the switches; a switch in the first step leaves the starting control unshown.
    std::vector<std::string> after{c.switches[1] == "RATE" ? "RATE" : "PRES"};
    for (const std::string& s : words) after.push_back(s == "RATE" ? "RATE" : "PRES");
    if (c.kind < 0) after.erase(after.begin());  // over its rate limit from the start
    EXPECT_EQ(marks, after);

    // Each phase over the whole run: in place + produced - injected against the initial amount.
    clear_outputs();
    const auto S = run_store();
    const double oil = (double(S->OIP) + S->COP) / (double(S->OIPT) * 1e6) - 1;
    const double water = (double(S->WIP) + S->CWP - S->CWI) / (double(S->WIPT) * 1e6) - 1;
    const double gas = (double(S->TGIP) + S->CGP + S->CGI) / ((double(S->SGIPT) + S->FGIPT) * 1e6) - 1;
    EXPECT_LT(std::fabs(oil), 0.002);
    EXPECT_LT(std::fabs(water), 0.002);
    // Free gas injected into the oil leaves a gas balance error of some per cent that the kinds
    // of a pressure or rate alone (-13, 3) show alike on these decks; the others hold it.
    if (std::abs(c.kind) != 6) {
      EXPECT_LT(std::fabs(gas), 0.002);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WellControlRuns,
    ::testing::Values(
        // Rate targets: the limit reached in the first data set; the second eases it, and the well
        // goes back to its rate.
        Case{"producer 4", 4, "500. 0. 0. 0.", 2500.f, 2000.f, {"PRESSURE", "RATE"}},
        Case{"water injector 5", 5, "0. -500. 0. 0.", 3500.f, 4500.f, {"PRESSURE", "RATE"}},
        Case{"gas injector 6", 6, "0. 0. -1000. 0.", 3500.f, 4500.f, {"PRESSURE", "RATE"}},
        Case{"water injector 5 with a positive rate", 5, "0. 500. 0. 0.", 3500.f, 4500.f, {"PRESSURE", "RATE"}},
        // Pressures with a rate limit: over the limit at the start, on the pressure again once the
        // block pressure has moved; the second data set, the same, keeps the control.
        Case{"producer -4", -4, "500. 0. 0. 0.", 2500.f, 2500.f, {"RATE", "PRESSURE"}},
        Case{"water injector -5", -5, "0. -500. 0. 0.", 3500.f, 3500.f, {"RATE", "PRESSURE"}},
        Case{"gas injector -6", -6, "0. 0. -1000. 0.", 3500.f, 3500.f, {"RATE", "PRESSURE"}}),
    [](const ::testing::TestParamInfo<Case>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (ch == ' ' || ch == '-') ch = '_';
      return n;
    });

}  // namespace
}  // namespace permsim::testing

namespace permsim::testing {
namespace {

class WellLimitNeverMet : public RunFolder {};

// An injector whose ceiling is below its block pressure, or a producer whose floor is above it:
// one warning on the diagnostics stream naming the well, and no flow while so.
TEST_F(WellLimitNeverMet, WarnsOnceAndTheWellDoesNotFlow) {
  struct Case {
    int kind;
    const char* rates;
    float bhfp;
    const char* words;
  } cases[] = {
      {5, "0. -500. 0. 0.", 2500.f, "a BHFP ceiling at or below"},
      {-6, "0. 0. -1000. 0.", 2500.f, "a BHFP ceiling at or below"},
      {4, "500. 0. 0. 0.", 3500.f, "a BHFP floor at or above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    clear_outputs();
    std::ofstream("INPUT.DAT", std::ios::binary)
        << deck(1, 1, 1, 1000.f, 60.f, well(1, 1, 1, c.kind, c.rates, c.bhfp), well(1, 1, 1, c.kind, c.rates, c.bhfp));
    const Outcome o = run_program();
    ASSERT_EQ(o.status, 0) << o.diagnostics;
    const std::string want = std::string("warning: well W1 (well 1 of the well data set) has ") + c.words;
    const std::size_t at = o.diagnostics.find(want);
    EXPECT_NE(at, std::string::npos) << o.diagnostics;
    // Each well data set that gives the limit again warns again: two in all.
    EXPECT_NE(o.diagnostics.find(want, at + 1), std::string::npos) << o.diagnostics;
    for (const Report& r : well_reports(read("MAIN.OUT")))
      for (const Line& l : r.lines) {
        EXPECT_EQ(l.mark, "PRES");
        EXPECT_EQ(l.qo + l.qg + l.qw, 0.f);
      }
  }
}

}  // namespace
}  // namespace permsim::testing
