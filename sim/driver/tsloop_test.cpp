// Whole runs of small decks through the time-step loop: record pairs, step sizes, repetitions,
// the ends of a run and its stop tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/testing/loop_deck.h"
#include "sim/testing/run_folder.h"
#include "testing/text.h"

namespace permsim::testing {
namespace {

// NMAX, then FACINC, FACDEC, TMAX, WORMAX, GORMAX, PAVGMIN, PAVGMAX.
std::string limits(int nmax, const std::string& rest = "1.0 0.5 1500. 0. 50000. 0. 6000.") {
  return std::to_string(nmax) + " " + rest;
}

using Loop = RunFolder;

// 1 day 12 hours is 1.5 days; ten steps of it reach 15 days, where the next pair is read before
// anything else of that pass.
TEST_F(Loop, StepFromDaysAndHoursAndTheNextPairAfterItsSteps) {
  DeckParts d;
  d.limits = limits(11);
  d.recurrent = pair(10, "1. 0.1 30. 12. 0. 0.") + pair(10, "2. 0.1 30. 0. 0. 0.");
  write("INPUT.DAT", d.text());
  auto S = run_store();
  std::vector<float> expected(10, 1.5f);
  expected.push_back(2.0f);
  EXPECT_EQ(step_sizes(), expected);
  EXPECT_EQ(S->ETI, 17.0f);
  EXPECT_EQ(S->TNEXTREC, 35.0f);
}

TEST_F(Loop, PairDueInTheLastPassIsReadBeforeTheStepCountEndsTheRun) {
  DeckParts d;
  d.recurrent = pair(10, "1. 0.1 30. 12. 0. 0.");
  d.limits = limits(9);
  write("INPUT.DAT", d.text());
  EXPECT_EQ(run_program().status, 0);
  EXPECT_EQ(step_sizes().size(), 9u);

  clear_outputs();
  d.limits = limits(10);
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.diagnostics.find("end of file"), std::string::npos) << r.diagnostics;
  EXPECT_EQ(step_sizes().size(), 10u);  // the ten steps stay in the report
}

// FACINC doubles the step, DTMAX caps it, the next pair's time cuts it; a step size read later
// goes through the same rules (here DTMIN raises it before the pair's time cuts it), the first
// step's size does not.
TEST_F(Loop, StepSizeRulesInTheirOrder) {
  DeckParts d;
  d.limits = limits(4, "2.0 0.5 1500. 0. 50000. 0. 6000.");
  d.recurrent = pair(5, "1. 0.1 3. 0. 0. 0.") + pair(2, "0.5 2.5 3. 0. 0. 0.") + pair(5, "1. 0.1 3. 0. 0. 0.");
  write("INPUT.DAT", d.text());
  run_store();
  EXPECT_EQ(step_sizes(), (std::vector<float>{1, 2, 2, 1}));
}

// A pair that covers no steps (NSTEPREC of 0 or less) covers one step of its size, exactly as
// NSTEPREC = 1: FACINC of 1.5 does not take the step past the pair's DELT (a 2-day pair after a
// 1-day step is a 2-day step, not 3), the next pass reads a new pair, and no step has zero length.
TEST_F(Loop, PairCoveringNoStepsGivesOneStepOfItsSize) {
  DeckParts d;
  d.limits = limits(3, "1.5 0.5 1500. 0. 50000. 0. 6000.");
  d.recurrent = pair(0, "1. 0.1 30. 0. 0. 0.") + pair(0, "2. 0.1 30. 0. 0. 0.") + pair(-1, "1.5 0.1 30. 0. 0. 0.") +
                pair(0, "1. 0.1 30. 0. 0. 0.");
  write("INPUT.DAT", d.text());
  auto S = run_store();
  EXPECT_EQ(step_sizes(), (std::vector<float>{1, 2, 1.5f}));
  EXPECT_EQ(S->ETI, 4.5f);
}

// Every report of a run whose pairs say NSTEPREC = 0 or -3 is that of the same run with
// NSTEPREC = 1, also where a step shorter than its pair's DELT (FACDEC) makes the pair cover two
// steps.
TEST_F(Loop, PairCoveringNoStepsIsAPairCoveringOne) {
  auto reports = [&](int nsteprec) {
    clear_outputs();
    DeckParts d;
    d.limits = limits(6, "1.5 0.5 1500. 0. 50000. 0. 6000.");
    d.solver = "2 300 1.9 0.01 0.0 0.5 60.";
    d.recurrent = pair(nsteprec, "1. 0.1 30. 0. 0. 0.", two_wells(3)) + pair(nsteprec, "2. 0.1 30. 0. 0. 0.") +
                  pair(nsteprec, "4. 0.1 30. 0. 0. 0.") + pair(100, "3. 0.1 30. 0. 0. 0.");
    write("INPUT.DAT", d.text());
    EXPECT_EQ(run_program().status, 0);
    return read("MAIN.OUT") + read("SUMM.OUT");
  };
  const std::string one = reports(1);
  EXPECT_EQ(reports(0), one);
  EXPECT_EQ(reports(-3), one);
}

TEST_F(Loop, NoStepsAllowedWritesTheInitialStateOnly) {
  DeckParts d;
  d.limits = limits(0);
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 0) << r.diagnostics;
  const std::string main = read("MAIN.OUT");
  EXPECT_EQ(count_of(main, "TOTAL INITIAL FLUID VOLUMES IN RESERVOIR:"), 1);
  EXPECT_EQ(count_of(main, "INITIAL ARRAYS"), 1);
  EXPECT_EQ(count_of(main, "RESERVOIR PRESSURE DISTRIBUTION"), 1);
  EXPECT_EQ(count_of(main, "RESERVOIR CONTAINS THE FOLLOWING RATE NODES"), 1);  // the pair and its wells were read
  EXPECT_EQ(count_of(main, "SUMMARY REPORT: ORVIK MODEL"), 0);
  EXPECT_EQ(count_of(read("SUMM.OUT"), "\r\n"), 8);  // the heading only

  // The first pair is read even so.
  clear_outputs();
  d.recurrent = "";
  write("INPUT.DAT", d.text());
  EXPECT_EQ(run_program().status, 4);
}

TEST_F(Loop, NegativeStepCountEndsTheRunBeforeAnyRecurrentData) {
  DeckParts d;
  d.limits = limits(-1);
  d.recurrent = "";
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diagnostics.rfind("permsim: NMAX below 0: the run ends after start-up;", 0), 0u) << r.diagnostics;
  EXPECT_EQ(count_of(read("MAIN.OUT"), "INITIAL FLUID VOLUMES"), 0);
}

// The run ends when half the step would reach TMAX: before the initial volumes when the first
// step is too long.
TEST_F(Loop, MaximumTimeAgainstHalfTheStep) {
  struct Case {
    const char* tmax;
    int volumes, steps;
  };
  for (const Case c : {Case{"0.4", 0, 0}, Case{"0.5", 0, 0}, Case{"0.6", 1, 1}, Case{"1.5", 1, 1}, Case{"1.6", 1, 2}}) {
    SCOPED_TRACE(c.tmax);
    clear_outputs();
    DeckParts d;
    d.limits = limits(5, std::string("1.0 0.5 ") + c.tmax + " 0. 50000. 0. 6000.");
    d.recurrent = pair(10, "1. 0.1 30. 0. 0. 0.");
    write("INPUT.DAT", d.text());
    const Outcome r = run_program();
    EXPECT_EQ(r.status, 0) << r.diagnostics;
    EXPECT_EQ(count_of(read("MAIN.OUT"), "TOTAL INITIAL FLUID VOLUMES"), c.volumes);
    EXPECT_EQ(int(step_sizes().size()), c.steps);
  }
}

// Time-step records that give no usable step, and a chemical switch the deck cannot serve, are
// rejected with the line of the record.
TEST_F(Loop, UnusableRecurrentRecordsAreRejectedWithTheirLine) {
  struct Case {
    const char* record;  // recurrent-data record, then time-step record
    const char* message;
    int line;  // of the pair, 0 the recurrent-data record, 1 the time-step record
  };
  const Case cases[] = {
      {"0 10 1 1 1 1 1 1 0 0 0. 0\n0. 0. 1. 0. 0. 0.", "time step of zero or less", 1},
      {"0 10 1 1 1 1 1 1 0 0 0. 0\n-1. 0. 1. 0. 0. 0.", "time step of zero or less", 1},
      {"0 10 1 1 1 1 1 1 0 0 0. 0\n1. 2. 1. 0. 0. 0.", "DTMIN is larger than DTMAX", 1},
      {"0 10 1 1 1 1 1 1 0 0 0. 0\n1. 0. 0. 0. 0. 0.", "DTMAX is zero or less", 1},
      {"0 10 1 1 1 1 1 1 0 0 0. 1\n1. 0. 1. 0. 0. 0.", "IGEL = 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    clear_outputs();
    DeckParts d;
    d.recurrent = std::string(c.record) + "\n";
    write("INPUT.DAT", d.text());
    const Outcome r = run_program();
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.diagnostics.find(c.message), std::string::npos) << r.diagnostics;
    const std::string where = "FILE=INPUT.DAT, UNIT=5, RECORD=" + std::to_string(d.first_recurrent_line() + c.line);
    EXPECT_NE(r.diagnostics.find(where), std::string::npos) << r.diagnostics;
  }
}

// With DSMAX = DPMAX = 0 every attempt reaches a limit: the step is repeated until DELT reaches
// DTMIN, however small, or the shortest step of 1e-6 day when DTMIN is 0 or less; FACDEC of 1
// repeats nothing.
TEST_F(Loop, RepetitionsStopAtTheShortestStep) {
  struct Case {
    const char* facdec;
    const char* dtmin;
    float step;
  };
  for (const Case c : {Case{"0.5", "0.", 1e-6f}, Case{"0.", "0.", 1e-6f}, Case{"0.5", "-1.", 1e-6f},
                       Case{"0.5", "0.1", 0.1f}, Case{"0.5", "2.5E-7", 2.5e-7f}, Case{"1.0", "0.", 1.0f}}) {
    SCOPED_TRACE(std::string(c.facdec) + " " + c.dtmin);
    clear_outputs();
    DeckParts d;
    d.limits = limits(1, std::string("1.0 ") + c.facdec + " 1500. 0. 50000. 0. 6000.");
    d.solver = "2 300 1.9 0.01 0.0 0.0 0.0";
    d.recurrent = pair(100, std::string("1. ") + c.dtmin + " 30. 0. 0. 0.");
    write("INPUT.DAT", d.text());
    auto S = run_store();
    EXPECT_EQ(S->ETI, c.step);
    EXPECT_TRUE(std::isfinite(S->P(1, 1, 1)));
  }
}

// A repeated attempt starts from the start-of-step state and from no well source terms: with
// tables that give the discarded attempt nothing else to leave behind, the repeated attempt of
// 0.1 day computes exactly what a first attempt of 0.1 day computes (an implicit producer
// counted twice would lower the pressures), and the fluids in place are set up once.
TEST_F(Loop, RepeatedAttemptMatchesAFirstAttemptOfItsSize) {
  auto run = [&](const char* step, const char* dpmax) {
    clear_outputs();
    DeckParts d;
    d.tables = kFlatTables;
    d.limits = limits(1);
    d.solver = std::string("2 300 1.9 0.01 0.0 1.0 ") + dpmax;
    d.recurrent = pair(10, std::string(step) + " 0.1 30. 0. 0. 0.", two_wells(3));
    write("INPUT.DAT", d.text());
    return run_store();
  };
  auto once = run("0.1", "100000.");
  const std::string once_main = read("MAIN.OUT");
  auto repeated = run("0.2", "0.");  // 0.2 is repeated once, at 0.1 = DTMIN
  EXPECT_EQ(count_of(read("MAIN.OUT"), "TOTAL INITIAL FLUID VOLUMES"), 1);
  EXPECT_EQ(repeated->ETI, 0.1f);
  for (int I = 1; I <= 3; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(repeated->P(I, 1, 1), once->P(I, 1, 1));
    EXPECT_EQ(repeated->SO(I, 1, 1), once->SO(I, 1, 1));
    EXPECT_EQ(repeated->SW(I, 1, 1), once->SW(I, 1, 1));
    EXPECT_FLOAT_EQ(repeated->VP(I, 1, 1), 20000.0f);
  }
  EXPECT_LT(once->P(3, 1, 1), 3000.0f);  // the producer drew the pressure down
  EXPECT_EQ(repeated->COP, once->COP);
  EXPECT_EQ(repeated->MBO, once->MBO);
  EXPECT_LT(std::fabs(repeated->MBO), 1e-3f);
  EXPECT_LT(std::fabs(repeated->MBW), 1e-3f);
}

// Changes exactly at their limits (here none at all, with limits of 0): the step reaches the
// limits but is not repeated, since DELT is already DTMIN, and the next DELT is neither increased
// nor decreased; below the limits it grows by FACINC. With FACDEC = 1 no step is repeated whatever
// DTMIN allows, and changes equal to the limits still leave DELT as it is.
TEST_F(Loop, ChangesEqualToTheLimitsNeitherGrowNorShrinkTheStep) {
  struct Case {
    const char* criteria;  // DSMAX DPMAX
    const char* facdec;
    const char* step;      // time-step record: days DTMIN DTMAX hours minutes seconds
    std::vector<float> steps;
  };
  for (const Case& c : {Case{"0. 0.", "0.5", "1. 1. 30. 0. 0. 0.", {1, 1, 1}},
                        Case{"0.5 1000.", "0.5", "1. 1. 30. 0. 0. 0.", {1, 2, 4}},
                        Case{"0. 0.", "1.0", "1. 0.1 30. 0. 0. 0.", {1, 1, 1}}}) {
    SCOPED_TRACE(std::string(c.criteria) + ", FACDEC " + c.facdec);
    clear_outputs();
    DeckParts d;
    d.tables = kFlatTables;
    d.limits = limits(3, std::string("2.0 ") + c.facdec + " 1500. 0. 50000. 0. 6000.");
    d.solver = std::string("2 300 1.9 0.01 0.0 ") + c.criteria;
    d.recurrent = pair(100, c.step);
    write("INPUT.DAT", d.text());
    auto S = run_store();
    EXPECT_EQ(S->DSSTEP, 0.0f);
    EXPECT_EQ(S->DPSTEP, 0.0f);
    EXPECT_EQ(S->NREPEAT, 0);
    EXPECT_EQ(step_sizes(), c.steps);
  }
}

// The stop tests of an accepted step, first one that holds: its message ends the main report,
// and the step writes no summary row and no step report.
TEST_F(Loop, StopTestsEndTheRunWithTheirMessage) {
  struct Case {
    const char* limits;  // FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX
    std::vector<std::string> message;
  };
  const std::string t15 = blanks(14);
  const Case cases[] = {
      {"1.0 0.5 1500. 1E-9 0. 0. 6000.",
       {t15 + "MAXIMUM WOR HAS BEEN EXCEEDED --- SIMULATION IS BEING TERMINATED"}},
      {"1.0 0.5 1500. 0. 0. 0. 6000.", {t15 + "MAXIMUM GOR HAS BEEN EXCEEDED --- SIMULATION IS BEING TERMINATED"}},
      // GORMAX is in SCF/STB, the balance's GOR in MSCF/STB: the producing GOR of 500 SCF/STB (the
      // solution ratio, 0.5 MSCF/STB) is above a GORMAX of 100.
      {"1.0 0.5 1500. 0. 100. 0. 6000.", {t15 + "MAXIMUM GOR HAS BEEN EXCEEDED --- SIMULATION IS BEING TERMINATED"}},
      {"1.0 0.5 1500. 0. 50000. 5000. 6000.",
       {t15 + "MINIMUM AVERAGE RESERVOIR PRESSURE WAS NOT ACHIEVED --- SIMULATION IS BEING TERMINATED"}},
      {"1.0 0.5 1500. 0. 50000. 0. 0.",
       {t15 + "MAXIMUM AVERAGE RESERVOIR PRESSURE" + blanks(19) +
        "HAS BEEN EXCEEDED --- SIMULATION IS BEING TERMINATED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    clear_outputs();
    DeckParts d;
    d.limits = std::string("5 ") + c.limits;
    d.recurrent = pair(10, "1. 0.1 30. 0. 0. 0.", two_wells(3));
    write("INPUT.DAT", d.text());
    const Outcome r = run_program();
    EXPECT_EQ(r.status, 0) << r.diagnostics;
    const std::vector<std::string> lines = split_crlf(read("MAIN.OUT"));
    ASSERT_GE(lines.size(), 4u);
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"", c.message[0], "", ""}));
    EXPECT_EQ(count_of(read("MAIN.OUT"), "SIMULATION IS BEING TERMINATED"), 1);
    EXPECT_EQ(count_of(read("MAIN.OUT"), "END OF REPORT"), 0);
    EXPECT_EQ(count_of(read("SUMM.OUT"), "\r\n"), 8);  // heading only
  }
}

// WORMAX = 0 switches the WOR test off: with water produced the run goes on to NMAX.
TEST_F(Loop, NoWorLimitWhenItIsZero) {
  DeckParts d;
  d.limits = limits(3, "1.0 0.5 1500. 0. 50000. 0. 6000.");
  d.recurrent = pair(10, "1. 0.1 30. 0. 0. 0.", two_wells(3));
  write("INPUT.DAT", d.text());
  auto S = run_store();
  EXPECT_GT(S->WOR, 0.0f);
  EXPECT_EQ(step_sizes().size(), 3u);
  EXPECT_EQ(count_of(read("MAIN.OUT"), "TERMINATED"), 0);
}

// A depletion below the bubble point frees gas; the bubble points follow it unless PBSW = 1.
TEST_F(Loop, BubblePointsFollowFreeGasUnlessSwitchedOff) {
  for (const char* pbsw : {"0", "1"}) {
    SCOPED_TRACE(pbsw);
    clear_outputs();
    DeckParts d;
    d.pbsw = pbsw;
    d.limits = limits(4);
    d.recurrent = pair(10, "1. 0.1 30. 12. 0. 0.",
                       "WELLS\n1\nPROD1\n2 1 1 1 1 300. 0. 0. 0.\n0.25 0. 500.\n");
    write("INPUT.DAT", d.text());
    auto S = run_store();
    bool gas = false, moved = false;
    for (int I = 1; I <= 3; ++I) {
      gas = gas || S->SG(I, 1, 1) > 0.0001f;
      moved = moved || S->PBUB(I, 1, 1) != 2500.0f;
    }
    EXPECT_TRUE(gas);
    EXPECT_EQ(moved, std::string(pbsw) == "0");
  }
}

// A rate beyond the range of the reals makes the solution non-finite: the run stops with status
// 3 and a message naming the block and the step, and keeps what it wrote.
TEST_F(Loop, NonFiniteSolutionStopsTheRun) {
  DeckParts d;
  d.recurrent = pair(10, "1. 0.1 30. 0. 0. 0.", "WELLS\n1\nPROD1\n2 1 1 1 1 1E38 0. 0. 0.\n0.25 0. 500.\n");
  write("INPUT.DAT", d.text());
  const Outcome r = run_program();
  EXPECT_EQ(r.status, 3) << r.diagnostics;
  EXPECT_NE(r.diagnostics.find("no longer finite"), std::string::npos) << r.diagnostics;
  EXPECT_NE(r.diagnostics.find("time step 1"), std::string::npos) << r.diagnostics;
  EXPECT_EQ(count_of(read("MAIN.OUT"), "TOTAL INITIAL FLUID VOLUMES"), 1);
}

// A bound on the steps set for the run ends it like NMAX.
TEST_F(Loop, StepBoundOfTheRunActsLikeNmax) {
  DeckParts d;
  d.limits = limits(50);
  write("INPUT.DAT", d.text());
  RunLimits bound;
  bound.max_steps = 2;
  const Outcome r = run_program(bound);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(step_sizes().size(), 2u);
  EXPECT_NE(r.diagnostics.find("\npermsim: the bound of 2 steps set for this run reached before TMAX of "),
            std::string::npos)
      << r.diagnostics;
}

}  // namespace
}  // namespace permsim::testing
