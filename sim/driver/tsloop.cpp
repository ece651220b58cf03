// The time-step loop: recurrent data, step size, attempts and repetitions, accepted-step work, stop tests.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/chem/chem.h"
#include "sim/driver/driver.h"
#include "sim/driver/interrupt.h"
#include "sim/transport/numerical.h"
#include "sim/printout/reports.h"
#include "sim/driver/runend.h"
#include "sim/driver/stepctl.h"
#include "sim/transport/implicit_sat.h"
#include "sim/transport/transport.h"
#include "sim/flow/flow.h"
#include "sim/printout/printout.h"
#include "sim/parallel/parallel.h"
#include "sim/vtk/vtk.h"
#include "sim/wells/wells.h"

namespace permsim {

namespace {

// The shortest step the loop computes when DTMIN gives no lower limit (DTMIN of 0 or less), days:
// repetitions and the FACDEC rule then never take DELT below it (about 0.09 s). A positive DTMIN,
// however small, is the limit itself.
constexpr float kShortestStep = 1.0e-6f;

float floor_step(const State& S) { return S.DTMIN > 0 ? S.DTMIN : kShortestStep; }

// Recurrent-data record and time-step record; a well data set when announced.
void read_recurrent(State& S) {
  auto& d = S.deck();
  try {
    d.read({S.IWCHG, S.NSTEPREC, S.IWREP, S.ISTEPREP, S.IPMAP, S.ISOMAP, S.ISWMAP, S.ISGMAP, S.IPBMAP, S.ICMAP,
            S.CHEMINT, S.IGEL},
           "IWCHG, NSTEPREC, IWREP, ISTEPREP, IPMAP, ISOMAP, ISWMAP, ISGMAP, IPBMAP, ICMAP, CHEMINT, IGEL in the "
           "recurrent-data record");
  } catch (const textio::Failure& f) {
    // The records ran out after a pair: say where the run was and why it needed one more.
    if (S.N <= 1 || f.description().rfind("end of file", 0) != 0) throw;
    throw textio::Failure(f.description() + records_ran_out(S.N, S.ETI, S.TMAX), d.name(), d.unit());
  }
  if (S.IGEL == 1 && !S.driver.chemical_section_read)
    d.fail("IGEL = 1 in the recurrent-data record, but the grid section left the chemical model off, so the deck "
           "holds no chemical system data");
  auto& [days, hours, minutes, seconds] = S.driver.time_step_record;
  d.read({days, S.DTMIN, S.DTMAX, hours, minutes, seconds},
         "days, DTMIN, DTMAX, hours, minutes, seconds in the time-step record");
  const float delt = float(((LD(hours) / 24 + days) + LD(minutes) / 1440) + LD(seconds) / 86400);
  if (!(delt > 0)) d.fail("the time-step record gives a time step of zero or less");
  if (S.DTMIN > S.DTMAX) d.fail("DTMIN is larger than DTMAX in the time-step record");
  if (!(S.DTMAX > 0)) d.fail("DTMAX is zero or less in the time-step record");
  if (S.IWCHG != 0) NODES(S, S.NWELL);
  S.DELT = delt;
  // A pair that covers no steps (NSTEPREC of 0 or less) covers one, exactly as NSTEPREC = 1: its
  // step is capped at the pair's DELT like every other step.
  const int32_t covered = S.NSTEPREC > 0 ? S.NSTEPREC : 1;
  S.TNEXTREC = float(LD(S.DELT) * covered + S.ETI);
}

// A step never passes the time of the next record pair (unless that time is no later than ETI,
// when a step of DELT is too short to change the elapsed time).
void clamp_to_next_record(State& S) {
  const float left = float(LD(S.TNEXTREC) - S.ETI);
  if (float(LD(S.ETI) + S.DELT) > S.TNEXTREC && left > 0) S.DELT = left;
}

// DELT from the previous step's changes and the limits in force.
void adapt_step(State& S) {
  if (implicit_saturations(S)) {
    S.DELT = implicit_next_step(S);
  } else {
    if (S.DSSTEP < S.DSMAX && S.DPSTEP < S.DPMAX) S.DELT = float(LD(S.DELT) * S.FACINC);
    if (S.DSSTEP > S.DSMAX || S.DPSTEP > S.DPMAX) S.DELT = float(LD(S.DELT) * S.FACDEC);
  }
  if (S.DELT < S.DTMIN) S.DELT = S.DTMIN;
  if (S.DTMIN <= 0 && S.DELT < kShortestStep) S.DELT = kShortestStep;
  if (S.DELT > S.DTMAX) S.DELT = S.DTMAX;
  clamp_to_next_record(S);
}

// Largest changes of the attempt: signed change of largest magnitude, first block wins ties.
struct Changes {
  float dp = 0, dso = 0, dsw = 0, dsg = 0;
};

// c keeps each first change larger in magnitude than the one it holds.
void take_larger(Changes& c, float dp, float dso, float dsw, float dsg) {
  if (std::fabs(dp) > std::fabs(c.dp)) c.dp = dp;
  if (std::fabs(dso) > std::fabs(c.dso)) c.dso = dso;
  if (std::fabs(dsw) > std::fabs(c.dsw)) c.dsw = dsw;
  if (std::fabs(dsg) > std::fabs(c.dsg)) c.dsg = dsg;
}

void largest_changes(State& S) {
  const int II = S.II, JJ = S.JJ, NR = S.JJ * S.KK;
  const int threads = block_threads(S, long(II) * NR);
  // The largest of each piece of rows, then of the pieces in order: the first largest block.
  std::vector<Changes> part(static_cast<std::size_t>(threads));
  row_parts(threads, NR, [&](int r0, int r1, int t) {
    Changes c;
    for (int r = r0; r < r1; ++r) {
      const int J = r % JJ + 1, K = r / JJ + 1;
      for (int I = 1; I <= II; ++I) {
        const float a = float(LD(S.P(I, J, K)) - S.POLD(I, J, K));
        const float b = float(LD(S.SO(I, J, K)) - S.SOOLD(I, J, K));
        const float d = float(LD(S.SW(I, J, K)) - S.SWOLD(I, J, K));
        const float e = float(LD(S.SG(I, J, K)) - S.SGOLD(I, J, K));
        take_larger(c, a, b, d, e);
      }
    }
    part[t] = c;
  });
  Changes m;
  for (int t = 0; t < threads; ++t) take_larger(m, part[t].dp, part[t].dso, part[t].dsw, part[t].dsg);
  S.DPSTEP = std::fabs(m.dp);
  S.DSSTEP = std::fabs(m.dso);
  if (std::fabs(m.dsg) > S.DSSTEP) S.DSSTEP = std::fabs(m.dsg);
  if (std::fabs(m.dsw) > S.DSSTEP) S.DSSTEP = std::fabs(m.dsw);
}

// Stop tests of an accepted step; true when the run ends here.
bool stop_test(State& S) {
  static const textio::Layout kWor(R"L(/, T15, "MAXIMUM WOR HAS BEEN EXCEEDED --- SIMULATION", " IS BEING TERMINATED", /, /)L");
  static const textio::Layout kGor(R"L(/, T15, "MAXIMUM GOR HAS BEEN EXCEEDED --- SIMULATION", " IS BEING TERMINATED", /, /)L");
  static const textio::Layout kPmin(
      R"L(/, T15, "MINIMUM AVERAGE RESERVOIR PRESSURE WAS NOT", " ACHIEVED --- SIMULATION IS BEING TERMINATED", /, /)L");
  static const textio::Layout kPmax(
      R"L(/, T15, "MAXIMUM AVERAGE RESERVOIR PRESSURE                   HAS BEEN EXCEEDED --- SIMULATION IS BEING TERMINATED", /, /)L");
  if (S.WORMAX != 0 && S.WOR > S.WORMAX) {
    S.out().write(kWor);
    S.driver.end = DriverOwn::End::wor;
    return true;
  }
  // The balance keeps the GOR in MSCF/STB; the limit is in SCF/STB.
  if (LD(S.GOR) * kMscfToScf > S.GORMAX) {
    S.out().write(kGor);
    S.driver.end = DriverOwn::End::gor;
    return true;
  }
  if (S.PAVG < S.PAVGMIN) {
    S.out().write(kPmin);
    S.driver.end = DriverOwn::End::pavgmin;
    return true;
  }
  if (S.PAVG > S.PAVGMAX) {
    S.out().write(kPmax);
    S.driver.end = DriverOwn::End::pavgmax;
    return true;
  }
  return false;
}

// Each row of blocks copied by body(offset of its first block, blocks in the row), the rows on
// the per-block loops' threads.
template <class Body>
void each_row(const State& S, Body&& body) {
  const int II = S.II, NR = S.JJ * S.KK;
  row_parts(block_threads(S, long(II) * NR), NR, [&](int r0, int r1, int) {
    body(std::size_t(r0) * std::size_t(II), std::size_t(r1 - r0) * std::size_t(II));
  });
}

void restore_start_of_step(State& S) {
  each_row(S, [&S](std::size_t x, std::size_t n) {
    std::copy_n(S.POLD.data() + x, n, S.P.data() + x);
    std::copy_n(S.SOOLD.data() + x, n, S.SO.data() + x);
    std::copy_n(S.SWOLD.data() + x, n, S.SW.data() + x);
    std::copy_n(S.SGOLD.data() + x, n, S.SG.data() + x);
    // The source terms of the discarded attempt would count the implicit wells twice in
    // the repeated pressure equation: every attempt starts from none.
    std::fill_n(S.QOBLK.data() + x, n, 0.0f);
    std::fill_n(S.QWBLK.data() + x, n, 0.0f);
    std::fill_n(S.QGBLK.data() + x, n, 0.0f);
  });
}

void end_of_step(State& S) {
  each_row(S, [&S](std::size_t x, std::size_t n) {
    std::fill_n(S.QOBLK.data() + x, n, 0.0f);
    std::fill_n(S.QWBLK.data() + x, n, 0.0f);
    std::fill_n(S.QGBLK.data() + x, n, 0.0f);
    std::copy_n(S.P.data() + x, n, S.POLD.data() + x);
    std::copy_n(S.SO.data() + x, n, S.SOOLD.data() + x);
    std::copy_n(S.SW.data() + x, n, S.SWOLD.data() + x);
    std::copy_n(S.SG.data() + x, n, S.SGOLD.data() + x);
  });
  PUBLISH(S);
}

// One attempt at the step DELT: well rates, pressure equation and its solution, saturation
// update, and the largest changes it made. False when the implicit update did not converge.
bool attempt(State& S) {
  const float rdelt = float(1 / LD(S.DELT));
  if (S.NWELL != 0) QRATE(S, S.NWELL);
  SOLMAT(S, rdelt, kHalfPsiPerFt, S.N);
  if (implicit_saturations(S)) IMPVEX(S, rdelt);
  if (S.NWELL != 0) PRATEI(S, S.NWELL);
  const auto solve = [&S] {
    if (multigrid_pressure(S))
      PFMG(S, S.N);
    else
      LSOR(S, S.N);
  };
  if (S.NWELL != 0 && ANYSWITCHING(S, S.NWELL))
    WELLSOLVE(S, S.NWELL, solve);
  else
    solve();
  if (S.NWELL != 0) PRATEO(S, S.NWELL);
  bool converged = true;
  if (implicit_saturations(S)) {
    converged = IMPSAT(S, S.DELT <= floor_step(S));
    if (!converged && S.DELT > floor_step(S)) return false;
  } else {
    SATUPD(S);
  }
  check_finite(S);
  largest_changes(S);
  return converged;
}

// The attempt changed too much and a shorter step is still possible.
bool too_large(const State& S) {
  return (S.DSSTEP >= S.DSMAX || S.DPSTEP >= S.DPMAX) && S.DELT > floor_step(S) && S.FACDEC < 1;
}

// The attempt is repeated with a shorter step: the explicit update's changes beyond the limits,
// the implicit one's Newton failure.
bool repeat_attempt(const State& S, bool converged) {
  if (implicit_saturations(S)) return !converged && S.DELT > floor_step(S);
  return too_large(S);
}

// Shortens DELT by FACDEC for a repetition and returns the blocks to the start of the step.
void shorten_and_restore(State& S) {
  ++S.NREPEAT;
  ++S.driver.repetitions;
  const float factor = implicit_saturations(S) ? implicit_retry_factor(S) : S.FACDEC;
  S.DELT = float(LD(S.DELT) * factor);
  if (S.DELT < floor_step(S)) S.DELT = floor_step(S);
  clamp_to_next_record(S);
  S.ETINEW = float(LD(S.ETI) + S.DELT);
  restore_start_of_step(S);
}

// Work of an accepted step: free gas, chemicals, bubble points, fluids in place, reports, the
// balance and the stop tests; true when the run ends here.
bool accept(State& S) {
  if (!implicit_saturations(S)) GASCLEAN(S);
  if (S.IGEL == 1) {
    if (implicit_saturations(S))
      S.driver.implicit.substeps += GELSUB(S);
    else
      GEL(S);
  }
  if (S.PBSW != 1) {
    if (implicit_saturations(S))
      IMPBUB(S);
    else
      PBUPDATE(S);
  }
  S.OIPOLD = S.OIP;
  S.WIPOLD = S.WIP;
  S.TGIPOLD = S.TGIP;
  volumes_from_sums(S);
  S.TGIP = float(LD(S.SGIP) + S.FGIP);
  if (S.IDEBUG != 0) ARRPRT(S);
  WELLREP(S);
  if (S.NWELL != 0) WELLSWITCHES(S);
  S.DELTOLD = S.DELT;
  S.ETI = float(LD(S.ETI) + S.DELT);
  MATBAL(S, S.DELTOLD, kCuFtToBbl);
  if (stop_test(S)) return true;
  if (S.ETI >= S.TSUMNEXT) {
    SUMROW(S);
    if (S.vtk.on) VTKSTEP(S, S.ETI, S.N);
  }
  if (S.ISTEPREP != 0) PRTPS(S, S.N + 1, S.DELTOLD);
  if (S.N == S.NEXTARR && S.INTARR != 0) BLKPRT(S);
  if (S.N == S.NEXTLSOR) S.NEXTLSOR += S.INTLSOR;
  if (S.N == S.NEXTMAT) S.NEXTMAT += S.INTMAT;
  if (S.N == S.NEXTARR) S.NEXTARR += S.INTARR;
  end_of_step(S);
  return false;
}

}  // namespace

void TSLOOP(State& S) {
  // At most NMAX + 1 passes; the last one ends before any step is computed. A bound on the
  // steps set for the run (tests, fuzzing) ends it the same way when it is the smaller.
  int64_t nmax = S.NMAX;
  if (S.limits.max_steps >= 0 && S.limits.max_steps < nmax) nmax = S.limits.max_steps;
  const int64_t passes = nmax + 1;
  for (S.N = 1; S.N <= passes; ++S.N) {
    if (S.ETINEW >= S.TNEXTREC) {
      read_recurrent(S);
    }
    if (S.N == 1)
      S.DELTOLD = S.DELT;
    else
      adapt_step(S);
    S.ETINEW = float(LD(S.ETI) + S.DELT);
    if (float(LD(S.DELT) * 0.5f + S.ETI) >= S.TMAX) {
      S.driver.end = DriverOwn::End::tmax;
      return;
    }
    S.NREPEAT = 0;

    for (;;) {  // attempts
      check_stop();
      if (S.N == 1 && S.NREPEAT == 0) {
        INITVOL(S);
        PRTPS(S, 1, S.DELTOLD);
        if (S.vtk.on) VTKSTEP(S, S.ETI, 0);
        flush_reports(S);  // the start-up lines reach the files whole before the first step
      }
      if (S.N == passes) {
        S.driver.end = nmax < S.NMAX ? DriverOwn::End::step_bound : DriverOwn::End::nmax;
        return;
      }
      const bool converged = attempt(S);
      if (!repeat_attempt(S, converged)) {
        // Accepted with changes beyond the limits: DELT was at DTMIN, or FACDEC repeats no step;
        // for the implicit update, a Newton iteration that failed at the shortest step.
        if (implicit_saturations(S)) {
          if (!converged) ++S.driver.implicit.unconverged;
        } else if (S.DSSTEP > S.DSMAX || S.DPSTEP > S.DPMAX) {
          note_unstable_step(S, S.DELT <= floor_step(S));
        }
        break;
      }
      shorten_and_restore(S);
    }
    ++S.driver.steps;
    if (accept(S)) return;
    flush_reports(S);
    progress_step(S);
    check_stop();
  }
}

}  // namespace permsim
