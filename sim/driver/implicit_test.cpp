// Whole runs of the implicit saturation update (METHOD 12 and 14): a Buckley-Leverett displacement
// against its analytic solution, gravity segregation, every well kind, a gel deck, the balance of
// each phase, and the step control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sim/driver/driver.h"
#include "sim/driver/stepctl.h"
#include "sim/testing/loop_deck.h"
#include "sim/testing/run_folder.h"
#include "testing/text.h"

namespace permsim::testing {
namespace {

// A grid of II x JJ x KK blocks of DX x DY x DZ ft at uniform porosity and permeability, uniform
// initial saturations, and the run-control and recurrent records given.
struct Deck {
  int ii = 10, jj = 1, kk = 1;
  std::string dx = "10.", dy = "10.", dz = "10.", phi = "0.2", kx = "100.", kz = "100.";
  std::string tables = kTables;
  std::string pbsw = "0";
  std::string igel = "0";
  std::string chemistry;  // the chemical section, when igel is 1
  std::string init = "3000. 2900. 6000. 4000.\n0.75 0.25 0.0";
  std::string limits = "100000 1.5 0.5 100. 0. 1000000. 0. 10000.";
  std::string solver = "12 500 1.7 0.0001 0.0 0.2 200.";
  std::string recurrent;

  std::string text() const {
    std::string tab = tables;
    if (auto at = tab.find("{PBSW}"); at != std::string::npos) tab.replace(at, 6, pbsw);
    return "MAIN.OUT\nSUMM.OUT\nCHEM.OUT\nIMPLICIT TEST DECK\n" + std::to_string(ii) + " " + std::to_string(jj) + " " +
           std::to_string(kk) + "\nCHEMICAL MODEL SWITCH\n" + igel + "\nDXOPT DYOPT DZOPT\n-1 -1 -1\n" + dx + "\n" +
           dy + "\n" + dz + "\nNDXMOD NDYMOD NDZMOD MODPRT\n0 0 0 0\nELOPT\n0\n5000.\nPHIOPT KXOPT KYOPT KZOPT\n"
           "-1 -1 -1 -1\n" + phi + "\n" + kx + "\n" + kx + "\n" + kz +
           "\nNPHIMOD NKXMOD NKYMOD NKZMOD MODPRT\n0 0 0 0 0\nNTXMOD NTYMOD NTZMOD MODPRT\n0 0 0 0\n" + tab +
           chemistry + "PINIOPT SINIOPT\n0 0\n" + init + "\nINTLSOR INTMAT INTARR ITRAN IDEBUG\n0 0 0 0 0\n"
           "NMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX\n" + limits +
           "\nMETHOD MITR OMEGA TOL TOL1 DSMAX DPMAX\n" + solver + "\nSUMMARY INTERVAL (DAYS)\n10.\n" + recurrent;
  }
};

// The recurrent pair of a run to TMAX: no maps or reports, steps from dt up to dtmax.
std::string run_pair(const std::string& dt, const std::string& dtmax, const std::string& wells) {
  return std::string(wells.empty() ? "0" : "1") + " 100000 0 0 0 0 0 0 0 0 0. 0\n" + dt + " 0.0001 " + dtmax +
         " 0. 0. 0.\n" + wells;
}

// Each phase's (in place + produced - injected - initially in place) / (initially in place +
// injected), %, of a whole run.
struct Balance {
  double oil, water, gas;
};

class Implicit : public RunFolder {
 protected:
  // Start-up and the loop on the deck, the store kept; initial: the store after start-up and the
  // fluids in place only.
  static std::unique_ptr<State> run_of(const Deck& d, int64_t max_steps = -1) {
    write("INPUT.DAT", d.text());
    return run_quietly(max_steps);
  }
  // The run of the INPUT.DAT in the folder, its diagnostics kept off the test's output.
  static std::unique_ptr<State> run_quietly(int64_t max_steps = -1) {
    clear_outputs();
    RunLimits limits;
    limits.max_steps = max_steps;
    std::FILE* err = std::tmpfile();
    limits.diagnostics = err;
    auto S = run_store(limits);
    std::fclose(err);
    return S;
  }
  static Balance balance(const Deck& d) {
    const auto S0 = run_of(d, 0);
    const auto S = run_of(d);
    EXPECT_EQ(S->driver.end, DriverOwn::End::tmax);
    EXPECT_EQ(S->driver.implicit.unconverged, 0);
    const double oil0 = S0->OIP, water0 = S0->WIP, gas0 = S0->TGIP;
    Balance b;
    b.oil = (double(S->OIP) + S->COP - oil0) / oil0 * 100;
    b.water = (double(S->WIP) + S->CWP - S->CWI - water0) / (water0 + S->CWI) * 100;
    // The gas injected is counted negative.
    b.gas = gas0 - S->CGI > 0 ? (double(S->TGIP) + S->CGP + S->CGI - gas0) / (gas0 - S->CGI) * 100 : 0;
    return b;
  }
};

// Tables of a dead oil and water of little compressibility, Corey exponents 2 from a connate
// water of 0.2 to a residual oil of 0.2 in steps of 0.05 (the oil's relative permeability is
// looked up at its own saturation), oil 2 cp, water 0.5 cp.
std::string corey_tables() {
  std::string t = "SAT      KRO      KRW      KRG     PCOW     PCGO\n";
  auto row = [&](double s) {
    const double e = std::clamp((s - 0.2) / 0.6, 0.0, 1.0);
    t += std::to_string(s) + " " + std::to_string(e * e) + " " + std::to_string(e * e) + " 0. 0. 0.\n";
  };
  for (int i = 0; i <= 20; ++i) row(i * 0.05);
  row(1.1);
  t += "PBINIT   MUOSLP   BOSLP    RSOSLP   PTMAX   PBSW\n14.7 0. 0. 0. 8000. 1\n"
       "POIL     MUO      BO       RSO (SCF/STB)\n14.7 2. 1. 0.\n8000. 2. 1. 0.\n"
       "PWAT     MUW      BW       RSW\n14.7 0.5 1. 0.\n8000. 0.5 1. 0.\n"
       "PGAS     MUG      BG (FT3/SCF)  CR (1/PSI)\n14.7 0.02 0.005 3.0E-6\n8000. 0.02 0.005 3.0E-6\n"
       "RHOSCO   RHOSCW   RHOSCG   RHOROCK (LB/FT3)\n53.0 62.4 0.06 165.\n";
  return t;
}

// The fractional flow of water of the Corey tables, with their relative permeabilities taken
// linearly between the rows as the simulator takes them.
double fw(double s) {
  auto kr = [](double v) {
    const double lo = std::floor(v / 0.05) * 0.05, hi = lo + 0.05;
    auto at = [&](double x) {
      const double e = std::clamp((x - 0.2) / 0.6, 0.0, 1.0);
      return e * e;
    };
    return at(lo) + (at(hi) - at(lo)) * (v - lo) / 0.05;
  };
  const double w = kr(s) / 0.5, o = kr(1 - s) / 2;
  return w + o > 0 ? w / (w + o) : 0;
}

// A 1-D waterflood of 200 blocks (10 ft, porosity 0.2, 100 ft2 of cross-section) at 8 STB/D:
// after 200 days, 0.32 of a pore volume injected, the front of the implicit update at steps of
// up to 2 days (about 1.2 blocks of front travel per step) stands where the analytic solution
// puts it, and the saturation behind it follows the solution's rarefaction. (The smeared front
// runs ahead of the analytic one as the steps grow: +2.3 % at 1 day, +3.0 % at 2, +4.4 % at 4.)
TEST_F(Implicit, BuckleyLeverettFrontAndShockSaturation) {
  Deck d;
  d.ii = 200;
  d.tables = corey_tables();
  d.init = "3000. 2900. 6000. 4000.\n0.8 0.2 0.0";
  d.limits = "100000 1.5 0.5 200. 0. 1000000. 0. 10000.";
  d.solver = "12 500 1.7 0.0001 0.0 0.3 200.";
  d.recurrent = run_pair("0.05", "2.", "WELLS\n2\nINJ\n1 1 1 1 2 0. -8. 0. 0.\n0.25 0. 9000.\nPROD\n200 1 1 1 -11 0. 0. "
                                       "0. 0.\n0.25 0. 3000.\n");
  const auto S = run_of(d);
  // The analytic solution: the shock saturation from the tangent to the fractional flow from the
  // initial saturation, the front at x = v t f'(Sf), the saturation s behind it where x = v t f'(s).
  auto slope = [](double s) { return (fw(s + 1e-4) - fw(s - 1e-4)) / 2e-4; };
  double sf = 0.2, best = 0;
  for (double s = 0.2005; s < 0.8; s += 0.0005)
    if (fw(s) / (s - 0.2) > best) best = fw(s) / (s - 0.2), sf = s;
  const double vt = 8 * 5.615 * double(S->ETI) / (100 * 0.2);  // ft
  const double front = vt * fw(sf) / (sf - 0.2);
  ASSERT_GT(front, 500);
  ASSERT_LT(front, 1800);
  // Front of the run: where SW first falls below the mean of the shock and initial saturations.
  // Block I's centre is at (I - 0.5) x 10 ft; the crossing is taken linearly between two centres.
  const double mid = (sf + 0.2) / 2;
  double xf = 0;
  for (int I = 2; I <= 200; ++I)
    if (S->SW(I, 1, 1) < mid) {
      const double a = S->SW(I - 1, 1, 1), b = S->SW(I, 1, 1);
      xf = (I - 1.5 + (a - mid) / (a - b)) * 10;
      break;
    }
  EXPECT_NEAR(xf, front, 0.04 * front) << "shock saturation " << sf;
  // Behind the front: at 60 % and 85 % of the front distance.
  for (double at : {0.6, 0.85}) {
    const double x = at * front;
    double s = sf;
    while (s < 0.8 && vt * slope(s) > x) s += 0.0005;
    const int I = int(x / 10) + 1;
    EXPECT_NEAR(S->SW(I, 1, 1), s, 0.02) << "at " << x << " ft";
  }
  // The shock saturation itself: the largest saturation step between neighbours lies at the front
  // and rises from the initial saturation to near Sf over a few blocks.
  const float behind = S->SW(int(0.95 * front / 10) + 1, 1, 1);
  EXPECT_NEAR(behind, sf, 0.04);
  EXPECT_EQ(S->driver.implicit.failures, 0);
}

// The same displacement at short steps by the explicit update and by the implicit one: the cumulative
// oil within 1 %.
TEST_F(Implicit, AgreesWithTheExplicitUpdateAtShortSteps) {
  Deck d;
  d.ii = 50;
  d.tables = corey_tables();
  d.init = "3000. 2900. 6000. 4000.\n0.75 0.25 0.0";
  d.limits = "100000 1.5 0.5 300. 0. 1000000. 0. 10000.";
  const std::string wells =
      "WELLS\n2\nINJ\n1 1 1 1 2 0. -10. 0. 0.\n0.25 0. 9000.\nPROD\n50 1 1 1 -11 0. 0. 0. 0.\n0.25 0. 3000.\n";
  d.recurrent = run_pair("0.1", "0.5", wells);
  d.solver = "2 500 1.7 0.0001 0.0 0.05 200.";
  const auto ex = run_of(d);
  d.solver = "12 500 1.7 0.0001 0.0 0.05 200.";
  const auto im = run_of(d);
  d.solver = "12 500 1.7 0.0001 0.0 1. 200.";
  d.recurrent = run_pair("0.1", "10.", wells);
  const auto longer = run_of(d);
  ASSERT_GT(ex->CWP, 10);  // past breakthrough
  EXPECT_NEAR(im->COP / ex->COP, 1, 0.01);
  EXPECT_NEAR(im->CWP / ex->CWP, 1, 0.05);
  EXPECT_NEAR(longer->COP / ex->COP, 1, 0.03);
  EXPECT_LT(longer->driver.steps, im->driver.steps / 4);
}

// A closed column of ten blocks, half water and half oil throughout: the water sinks and the oil
// rises against each other (no total flow through any face), the column ends segregated, and
// each phase is kept.
TEST_F(Implicit, GravitySegregationInAClosedColumn) {
  Deck d;
  d.ii = 1;
  d.kk = 10;
  d.tables = corey_tables();
  d.init = "3000. 2900. 6000. 4000.\n0.5 0.5 0.0";
  d.limits = "100000 1.5 0.5 2000. 0. 1000000. 0. 10000.";
  d.solver = "12 500 1.7 0.0001 0.0 0.2 200.";
  d.recurrent = run_pair("1.", "50.", "");
  const Balance b = balance(d);
  EXPECT_LT(std::fabs(b.oil), 0.01);
  EXPECT_LT(std::fabs(b.water), 0.01);
  const auto S = run_of(d);
  EXPECT_NEAR(S->SW(1, 1, 1), 0.2, 0.03);   // top: oil with connate water
  EXPECT_NEAR(S->SW(1, 1, 10), 0.8, 0.03);  // bottom: water with residual oil
  for (int K = 1; K < 10; ++K) EXPECT_LE(S->SW(1, 1, K), S->SW(1, 1, K + 1) + 1e-4f) << K;
  EXPECT_LT(S->driver.steps, 200);
}

// The well kinds, with a live oil that frees and takes up gas: each run ends at TMAX without a
// failed Newton iteration left, and keeps each phase's cumulative balance within 0.1 %. The rate gas injector (kind 3) of this deck drives the explicit update and this one
// alike past PAVGMAX within two days, and is left out.
TEST_F(Implicit, EveryWellKindKeepsEachPhase) {
  struct Case {
    const char* name;
    std::string wells;
    double gas = 0.1;  // bound of the gas balance, %
  };
  const std::string prod = "PROD\n5 1 1 1 -11 0. 0. 0. 0.\n0.25 0. 2700.\n";
  const Case cases[] = {
      {"rate producer, rate water injector", "2\nPROD\n5 1 1 1 1 20. 0. 0. 0.\n0.25 0. 500.\nINJ\n1 1 1 1 2 0. -30. 0. 0.\n0.25 0. 6000.\n"},
      {"explicit pressure producer and water injector", "2\nPROD\n5 1 1 1 -1 0. 0. 0. 0.\n0.25 0. 2800.\nINJ\n1 1 1 1 -2 0. 0. 0. 0.\n0.25 0. 3200.\n"},
      {"explicit pressure gas injector", "2\n" + prod + "INJ\n1 1 1 1 -3 0. 0. 0. 0.\n0.25 0. 3200.\n"},
      {"implicit pressure water injector", "2\n" + prod + "INJ\n1 1 1 1 -12 0. 0. 0. 0.\n0.25 0. 3400.\n"},
      {"implicit pressure gas injector", "2\n" + prod + "INJ\n1 1 1 1 -13 0. 0. 0. 0.\n0.25 0. 3200.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deck d;
    d.ii = 5;
    d.dx = "100.";
    d.dy = "100.";
    d.limits = "100000 1.5 0.5 200. 0. 1000000000. 0. 10000.";
    d.recurrent = run_pair("0.5", "5.", "WELLS\n" + c.wells);
    const Balance b = balance(d);
    EXPECT_LT(std::fabs(b.oil), 0.1);
    EXPECT_LT(std::fabs(b.water), 0.1);
    EXPECT_LT(std::fabs(b.gas), c.gas);
    const auto S = run_of(d);
    EXPECT_GT(S->COP, 0);
  }
}

// Step control: the next step grows by at most FACINC at no change, stays at a change equal to
// its target and shrinks as the change passes it, never below a tenth.
TEST(ImplicitStep, NextStepTowardTheTargets) {
  State S;
  S.DELT = 2;
  S.FACINC = 1.5f;
  S.DSMAX = 0.1f;
  S.DPMAX = 100;
  struct Case {
    float ds, dp, next;
  };
  for (const Case c : {Case{0, 0, 3}, Case{0.1f, 0, 2}, Case{0.3f, 0, 1}, Case{0, 300, 1}, Case{0.05f, 50, 2.6666667f},
                       Case{100, 0, 0.2f}}) {
    S.DSSTEP = c.ds;
    S.DPSTEP = c.dp;
    EXPECT_FLOAT_EQ(implicit_next_step(S), c.next) << c.ds << " " << c.dp;
  }
  S.FACDEC = 0.3f;
  EXPECT_FLOAT_EQ(implicit_retry_factor(S), 0.3f);
  S.FACDEC = 1;
  EXPECT_FLOAT_EQ(implicit_retry_factor(S), 0.5f);
}

}  // namespace
}  // namespace permsim::testing

namespace permsim::testing {
namespace {

// The gel example with the implicit update: at the explicit update's steps it carries the same
// chemicals (within 2 % measured) and recovers the same oil; at long steps it runs to TMAX with its
// chemical step in sub-steps.
TEST_F(Implicit, GelDeckRunsWithChemicalSubsteps) {
  std::string deck = read(std::string(PERMSIM_SOURCE_DIR) + "/tests/decks/example-gel/INPUT.DAT");
  auto replace = [&](const std::string& a, const std::string& b) {
    const auto at = deck.find(a);
    ASSERT_NE(at, std::string::npos) << a;
    deck.replace(at, a.size(), b);
  };
  replace("\n60    1.5", "\n100000 1.5");
  auto run = [&](const std::string& method, const std::string& step = "5. 1. 5.") {
    std::string d = deck;
    d.replace(d.find("\n5. 1. 5."), 9, "\n" + step);
    const auto at = d.find("\n2      300  1.7");
    d.replace(at, 3, "\n" + method + " ");
    write("INPUT.DAT", d);
    for (const char* f : {"GEL.OUT", "GEL.SUM", "GEL.CHM"}) std::filesystem::remove(f);
    return run_quietly();
  };
  // The deck's record pairs cover numbers of steps: the two updates are compared at the same steps.
  const auto ex = run("2", "0.2 0.01 0.2");
  const auto im = run("12", "0.2 0.01 0.2");
  EXPECT_EQ(im->driver.end, DriverOwn::End::tmax);
  EXPECT_EQ(im->driver.steps, ex->driver.steps);
  // The chemical in place of each component: the sum of concentration x water volume.
  for (int c = 1; c <= kComponents; ++c) {
    auto amount = [&](const State& S) {
      double a = 0;
      for (int K = 1; K <= S.KK; ++K)
        for (int J = 1; J <= S.JJ; ++J)
          for (int I = 1; I <= S.II; ++I) a += double(S.CONC(I, J, S.comp_layer(c, K))) * S.VP(I, J, K) * S.SW(I, J, K);
      return a;
    };
    const double a = amount(*ex), b = amount(*im);
    // Components 4 and 5 are traces here (1e-4 against 1e6).
    if (a > 1) {
      EXPECT_NEAR(b / a, 1, 0.05) << "component " << c;
    }
  }
  EXPECT_NEAR(im->COP / ex->COP, 1, 0.01);
  // Long steps: the chemical step runs in sub-steps.
  const auto longer = run("12", "5. 1. 5.");
  EXPECT_EQ(longer->driver.end, DriverOwn::End::tmax);
  EXPECT_GE(longer->driver.implicit.substeps, longer->driver.steps);
  EXPECT_GT(count_of(read("GEL.CHM"), "COMPONENT ="), 0);
}

}  // namespace
}  // namespace permsim::testing
