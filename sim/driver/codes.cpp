// Run control: print intervals, time-step and stop limits, solver parameters and their echo.
#include "sim/driver/driver.h"
#include "sim/flow/flow.h"

namespace permsim {

// Reads the run-control section of the deck into the State and echoes it on the main report. Three
// title lines alternate with three records, so the deck must stand at the print-control title on
// entry, and it is left just after the solver record. The METHOD code then picks which solver
// text, if any, appears between the limits and the time-step criteria. The print counters are set
// last, from the intervals of the first record.
void CODES(State& S) {
  // The eight numeric descriptors take their values by position, so they must stay in step with
  // the list passed at the write. The pairs of slashes at both ends give two blank lines each.
  static const textio::Layout kLimits(
      R"(/, /, T15, "MAXIMUM NUMBER OF TIME-STEPS =", I10, /, )"
      R"(T15, "FACTOR FOR INCREASING DELT =", F10.6, 3X, "WHEN DSMAX AND DPMAX NOT EXCEEDED.", /, )"
      R"(T15, "FACTOR FOR DECREASING DELT =", F10.6, 3X, "WHEN DSMAX OR DPMAX IS EXCEEDED.", /, )"
      R"(T15, "MAXIMUM SIMULATION TIME =", F11.6, /, )"
      R"(T15, "MAXIMUM RESERVOIR WOR/TIME-STEP =", F8.0, " STB/STB", /, )"
      R"(T15, "MAXIMUM RESERVOIR GOR/TIME-STEP =", F8.0, " SCF/STB", /, )"
      R"(T15, "MINIMUM AVERAGE RESERVOIR PRESSURE/TIME-STEP =", F8.0, /, )"
      R"(T15, "MAXIMUM AVERAGE RESERVOIR PRESSURE/TIME-STEP =", F8.0, /, /)");
  static const textio::Layout kBandMethod(R"(/, /, T15, "SOLUTION METHOD IS BAND")");
  static const textio::Layout kLineMethod(
      R"(/, /, T15, "SOLUTION METHOD IS LSOR:", /, )"
      R"(T20, "MAXIMUM NUMBER OF ITERATIONS      (MITR) = ", 5X, I5, /, )"
      R"(T20, "INITIAL ACCELERATION PARAMETER    (OMEGA) = ", F10.4, /, )"
      R"(T20, "MAXIMUM PRESSURE RESIDUAL          (TOL) = ", F10.4, /, )"
      R"(T20, "PARAMETER FOR CHANGING OMEGA      (TOL1) = ", F10.4)");
  static const textio::Layout kD4Method(R"(/, /, T15, "SOLUTION METHOD IS D4.")");
  static const textio::Layout kMultigridMethod(
      R"(/, /, T15, "SOLUTION METHOD IS BICGSTAB WITH PFMG MULTIGRID:", /, )"
      R"(T20, "MAXIMUM NUMBER OF ITERATIONS      (MITR) = ", 5X, I5, /, )"
      R"(T20, "RELATIVE RESIDUAL TOLERANCE              = ", E10.3)");
  // Kept apart from the method texts because it can follow either the line-relaxation or the
  // multigrid block.
  static const textio::Layout kImplicitSaturations(
      R"(/, T20, "SATURATIONS ARE IMPLICIT (NEWTON); DSMAX AND DPMAX ARE THE CHANGES A STEP AIMS AT")");
  static const textio::Layout kStepCriteria(
      R"(/, T15, "AUTOMATIC TIME STEP CRITERIA:", /, )"
      R"(T20, "MAXIMUM ALLOWED SATURATION CHANGE (DSMAX) = ", F10.4, /, )"
      R"(T20, "MAXIMUM ALLOWED PRESSURE CHANGE   (DPMAX) = ", F10.4, /)");

  S.deck().title("the print-control title in the run-control section");
  S.deck().read({S.INTLSOR, S.INTMAT, S.INTARR, S.ITRAN, S.IDEBUG},
                "INTLSOR, INTMAT, INTARR, ITRAN, IDEBUG in the run-control section");

  S.deck().title("the time-step limits title in the run-control section");
  S.deck().read({S.NMAX, S.FACINC, S.FACDEC, S.TMAX, S.WORMAX, S.GORMAX, S.PAVGMIN, S.PAVGMAX},
                "NMAX, FACINC, FACDEC, TMAX, WORMAX, GORMAX, PAVGMIN, PAVGMAX in the run-control section");
  S.out().write(kLimits, {S.NMAX, S.FACINC, S.FACDEC, S.TMAX, S.WORMAX, S.GORMAX, S.PAVGMIN, S.PAVGMAX});

  S.deck().title("the solution-method title in the run-control section");
  // One record serves every method, so the deck must supply OMEGA and TOL1 even where the echo
  // leaves them out.
  S.deck().read({S.METHOD, S.MITR, S.OMEGA, S.TOL, S.TOL1, S.DSMAX, S.DPMAX},
                "METHOD, MITR, OMEGA, TOL, TOL1, DSMAX, DPMAX in the run-control section");
  // Codes 1 to 3 only select the echo: the pressure equation is solved by line relaxation. Code 4
  // selects the multigrid solver; codes 12 and 14 line relaxation and the multigrid solver with the
  // implicit saturation update; any other code writes no method line and means line relaxation.
  if (S.METHOD == 1) S.out().write(kBandMethod);
  // METHOD 12 prints this block and then the implicit-saturation line; METHOD 7 matches none of
  // these conditions and goes straight to the criteria.
  if (S.METHOD == 2 || S.METHOD == 12) S.out().write(kLineMethod, {S.MITR, S.OMEGA, S.TOL, S.TOL1});
  if (S.METHOD == 3) S.out().write(kD4Method);
  // The tolerance printed is the constant kPfmgTolerance, not the TOL just read, which stays in
  // the State.
  if (S.METHOD == 4 || S.METHOD == 14) S.out().write(kMultigridMethod, {S.MITR, kPfmgTolerance});
  if (S.METHOD == 12 || S.METHOD == 14) S.out().write(kImplicitSaturations);
  S.out().write(kStepCriteria, {S.DSMAX, S.DPMAX});

  // Each counter starts at its own interval, so the first record must have been read by now; an
  // interval of 0 gives a counter of 0.
  S.NEXTLSOR = S.INTLSOR;
  S.NEXTMAT = S.INTMAT;
  S.NEXTARR = S.INTARR;
}

}  // namespace permsim
