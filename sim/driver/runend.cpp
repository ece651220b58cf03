// How a run tells where it is and how it ended, on the standard error stream: the progress line on
// a terminal, the warning about steps that could not be shortened, and the end-of-run line.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sim/driver/driver.h"
#include "sim/driver/runend.h"
#include "sim/driver/stepctl.h"

namespace permsim {

namespace {

using End = DriverOwn::End;

// The format attribute lets the compiler check the arguments against the format; it stands on a
// separate declaration because GCC does not accept it there on a definition.
std::string printf_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char* format, ...) {
  // vsnprintf cuts the text at 511 characters, so only short pieces go through here and the long
  // lines are joined as std::string.
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Days, limits and ratios in at most six significant digits, whole numbers of a million and more
// in full.
std::string g(float v) {
  const double d = v;
  // "%.6g" alone would turn 1000000 into "1e+06"; from 1e15 on the exponent form is used after
  // all.
  if (std::fabs(d) >= 1e6 && std::fabs(d) < 1e15) return printf_string("%.0f", d);
  return printf_string("%.6g", d);
}

std::FILE* stream_of(const State& S) { return S.limits.diagnostics ? S.limits.diagnostics : stderr; }

// The steps the loop may take: NMAX, or the run's own bound when it is the smaller.
int64_t step_limit(const State& S) {
  // A negative max_steps sets no bound. NMAX 1000 with max_steps 50 gives 50; a negative NMAX
  // passes through unchanged.
  int64_t nmax = S.NMAX;
  if (S.limits.max_steps >= 0 && S.limits.max_steps < nmax) nmax = S.limits.max_steps;
  return nmax;
}

std::string duration(double seconds) {
  if (seconds < 1) return "under 1 s";
  if (seconds < 60) return printf_string("%.0f s", seconds);
  // Both parts are truncated, not rounded, so the second one never reaches 60: 125.9 s gives "2
  // min 05 s", and below 7325 s gives "2 h 02 min".
  if (seconds < 3600) return printf_string("%d min %02d s", int(seconds / 60), int(std::fmod(seconds, 60)));
  return printf_string("%d h %02d min", int(seconds / 3600), int(std::fmod(seconds, 3600) / 60));
}

std::string steps(int64_t n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

// Why the run ended, the first part of the end-of-run line.
std::string why(const State& S, int status) {
  const DriverOwn& d = S.driver;
  // The status is looked at first, so a failure is named as such whatever d.end holds.
  if (status == kNumericalFailureStatus || status == kInternalErrorStatus) return "stopped by the failure above";
  switch (d.end) {
    case End::tmax:
      // The loop stops when half a step would reach TMAX, so it may end a little before it.
      if (S.ETI >= S.TMAX) return "TMAX of " + g(S.TMAX) + " days reached";
      return "ended at " + g(S.ETI) + " days, within half a step of TMAX " + g(S.TMAX);
    case End::nmax: {
      // The test on TMAX avoids a division by zero; 250 of 1000 days gives 25 %.
      const float share = S.TMAX > 0 ? float(100.0L * S.ETI / S.TMAX) : 0.0f;
      return "NMAX of " + steps(S.NMAX) + " reached before TMAX: the run is cut short at " + g(S.ETI) + " of " +
             g(S.TMAX) + " days (" + printf_string("%.0f", static_cast<double>(share)) + " %)";
    }
    case End::step_bound:
      return "the bound of " + steps(step_limit(S)) + " set for this run reached before TMAX of " + g(S.TMAX) +
             " days";
    case End::wor:
      return "stopped by the WOR limit: producing WOR " + g(S.WOR) + " above WORMAX " + g(S.WORMAX);
    case End::gor:
      // GOR is converted to SCF/STB before printing, so that it can be compared with GORMAX as
      // printed.
      return "stopped by the GOR limit: producing GOR " + g(float(LD(S.GOR) * kMscfToScf)) + " SCF/STB above GORMAX " +
             g(S.GORMAX);
    case End::pavgmin:
      return "stopped by the pressure limit: average pressure " + g(S.PAVG) + " psi below PAVGMIN " + g(S.PAVGMIN);
    case End::pavgmax:
      return "stopped by the pressure limit: average pressure " + g(S.PAVG) + " psi above PAVGMAX " + g(S.PAVGMAX);
    case End::running:
      break;
  }
  // Reached only when the loop recorded no reason; an NMAX of -1 ends here after a normal
  // start-up.
  if (S.NMAX < 0) return "NMAX below 0: the run ends after start-up";
  return "stopped";
}

}  // namespace

std::string step_and_time(int32_t step, float days) {
  return "step " + std::to_string(step) + ", time " + g(days) + " days";
}

// Begins with a blank because it continues a message the caller has already begun.
std::string records_ran_out(int32_t step, float days, float tmax) {
  return " at " + step_and_time(step, days) + ": the last record pair ended before TMAX of " + g(tmax) + " days";
}

// The clock's zero point is arbitrary, so only differences of two readings mean anything; changes
// to the system time do not affect them.
double run_clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RunBalance run_balance(const State& S) {
  const TransportOwn& t = S.transport;
  // In place now + produced - injected - initially in place, over initially in place + injected.
  auto share = [](double now, double produced, double injected, double initial) {
    // With 1000 initially in place, 100 produced, none injected and 905 left, the error is 5 and
    // the share 0.5 %. A positive result means more fluid than can be accounted for.
    const double base = initial + injected, error = now + produced - injected - initial;
    return base > 0 ? 100 * error / base : (error == 0 ? 0.0 : INFINITY * error);
  };
  RunBalance b;
  b.oil = share(S.OIP, S.COP, 0, t.OIPINIT);
  b.water = share(S.WIP, S.CWP, S.CWI, t.WIPINIT);
  b.gas = share(S.TGIP, S.CGP, -double(S.CGI), t.TGIPINIT);  // CGI counts injection negative
  // A fraction, not a percentage like the other three members; balance_warning multiplies it by
  // 100 for printing.
  b.recovered = t.OIPINIT > 0 ? double(S.COP) / t.OIPINIT : (S.COP > 0 ? INFINITY : 0.0);
  return b;
}

std::string balance_warning(const State& S) {
  if (S.driver.steps == 0) return "";
  const RunBalance b = run_balance(S);
  // Written as a negated "within 1 %" so that a NaN balance, which fails every comparison, counts
  // as off.
  const bool off = !(std::fabs(b.oil) <= 1 && std::fabs(b.water) <= 1 && std::fabs(b.gas) <= 1);
  if (!off && !(b.recovered > 1)) return "";
  std::string line = "permsim: warning: the fluids in place do not add up to those initially in place and the "
                     "cumulative well volumes";
  if (off) line += printf_string(": oil %+.3g %%, water %+.3g %%, gas %+.3g %% of those initially in place and injected",
                                 b.oil, b.water, b.gas);
  // This can hold while the balance is within 1 %: 1000 initially in place, 1005 produced and 0
  // left is an error of only 0.5 %. Hence the separator depends on whether the first part was
  // written.
  if (b.recovered > 1)
    line += printf_string("%sthe oil produced is %.3g %% of the oil initially in place", off ? "; " : ": ",
                          100 * b.recovered);
  return line;
}

std::string end_line(const State& S, int status, double wall_seconds) {
  const DriverOwn& d = S.driver;
  std::string line = "permsim: " + why(S, status) + "; elapsed " + g(S.ETI) + " days, " + steps(d.steps);
  line += " (" + std::to_string(d.repetitions) + (d.repetitions == 1 ? " repetition)" : " repetitions)");
  line += printf_string(", wall time %.2f s", wall_seconds);
  line += implicit_scheme_note(S);
  if (d.steps > 0)
    line += printf_string("; material-balance errors of the last step: oil %.3g %%, water %.3g %%, gas %.3g %%",
                          static_cast<double>(S.MBO), static_cast<double>(S.MBW), static_cast<double>(S.MBG));
  if (d.steps > 0) {
    // Worked out from the state as it stands now and covering the whole run, unlike MBO, MBW and
    // MBG just above.
    const RunBalance b = run_balance(S);
    line += printf_string("; cumulative balance of the run: oil %.3g %%, water %.3g %%, gas %.3g %%", b.oil, b.water,
                          b.gas);
  }
  return line;
}

// Must be called while POLD, SOOLD, SWOLD and SGOLD still hold the values from the start of the
// step, and N and ETI still name it; otherwise the changes or the step recorded would be wrong.
void note_unstable_step(State& S, bool at_floor) {
  DriverOwn::Unstable& u = S.driver.unstable;
  ++u.steps;
  if (at_floor) ++u.at_floor;
  // The block whose change is largest against its limit (first in K, J, I order on ties).
  auto over = [](float change, float limit) {
    const float c = std::fabs(change);
    return limit > 0 ? c / limit : (c > 0 ? INFINITY : 0.0f);
  };
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) {
        const struct {
          char what;
          float change, limit;
        } c[4] = {{'P', float(S.P(I, J, K) - (long double)S.POLD(I, J, K)), S.DPMAX},
                  {'O', float(S.SO(I, J, K) - (long double)S.SOOLD(I, J, K)), S.DSMAX},
                  {'W', float(S.SW(I, J, K) - (long double)S.SWOLD(I, J, K)), S.DSMAX},
                  {'G', float(S.SG(I, J, K) - (long double)S.SGOLD(I, J, K)), S.DSMAX}};
        for (const auto& x : c) {
          const float r = over(x.change, x.limit);
          // The ratio is kept across steps, so this finds the largest of the run; the strict
          // comparison leaves the earlier entry in place on a tie.
          if (r > u.ratio) {
            u.ratio = r;
            u.step = S.N;
            u.days = S.ETI;
            u.I = I, u.J = J, u.K = K;
            u.what = x.what;
            u.change = x.change;
            u.limit = x.limit;
          }
        }
      }
}

std::string unstable_warning(const State& S) {
  const DriverOwn::Unstable& u = S.driver.unstable;
  if (u.steps == 0) return "";
  std::string line = "permsim: warning: " + std::to_string(u.steps) + (u.steps == 1 ? " step was" : " steps were") +
                     " accepted";
  // Said only when it is true of all the counted steps; a mix of steps at and above DTMIN gets
  // neither this remark nor the FACDEC one.
  if (u.at_floor == u.steps) line += " at DTMIN";
  line += " although the changes exceeded DSMAX or DPMAX";
  if (u.at_floor == 0) line += " (FACDEC of 1 or more repeats no step)";
  line += ", so the explicit saturation update may have been unstable";
  if (u.what != 0) {
    const char* name = u.what == 'P' ? "pressure" : u.what == 'O' ? "oil saturation" : u.what == 'W' ? "water saturation"
                                                                                                     : "gas saturation";
    line += "; the largest in " + step_and_time(u.step, u.days) + ": " + name + " change " +
            printf_string("%+.4g", static_cast<double>(u.change)) + (u.what == 'P' ? " psi" : "") + " in block (" +
            std::to_string(u.I) + "," + std::to_string(u.J) + "," + std::to_string(u.K) + "), " +
            (u.what == 'P' ? "DPMAX " : "DSMAX ") + g(u.limit);
  }
  return line;
}

// Must run before the first progress_step: it sets the time origin for the pace, and a shown of -1
// lets the first update through without waiting.
void progress_start(State& S) {
  DriverOwn::Progress& p = S.driver.progress;
  p.started = run_clock();
  p.shown = -1;
  p.width = 0;
  // A stream redirected to a file or pipe is no terminal, so nothing is drawn there.
  p.on = ::isatty(::fileno(stream_of(S))) == 1;
}

void progress_step(State& S) {
  DriverOwn::Progress& p = S.driver.progress;
  if (!p.on) return;
  const double now = run_clock();
  if (p.shown >= 0 && now - p.shown < 0.25) return;  // after the first step, a few updates a second
  p.shown = now;
  const double spent = now - p.started;
  const double steps_per_s = spent > 0 ? double(S.driver.steps) / spent : 0;
  // Time left: whichever comes first at the pace so far, TMAX or the last step allowed.
  double left = -1;
  // Assumes simulated days keep passing at the average rate so far: 100 of 400 days after 30 s
  // leaves 90 s.
  if (S.ETI > 0 && S.TMAX > S.ETI) left = (double(S.TMAX) - S.ETI) * spent / S.ETI;
  const int64_t limit = step_limit(S);
  if (steps_per_s > 0 && limit >= S.driver.steps) {
    // In the same 30 s, 200 steps of 500 allowed leave 45 s, which is less than the 90 s and is
    // therefore shown.
    const double by_steps = double(limit - S.driver.steps) / steps_per_s;
    if (left < 0 || by_steps < left) left = by_steps;
  }
  std::string line = g(S.ETI) + " of " + g(S.TMAX) + " days, step " + std::to_string(S.N) + ", " +
                     printf_string("%.0f", steps_per_s) + " steps/s";
  if (left >= 0) line += ", " + std::string(left < 1 ? "" : "about ") + duration(left) + " left";
  std::string text = "\r" + line;
  // Blanks cover the tail of a longer previous line; going from 60 to 55 characters adds 5.
  if (line.size() < p.width) text += std::string(p.width - line.size(), ' ');
  p.width = line.size();
  std::FILE* f = stream_of(S);
  std::fputs(text.c_str(), f);
  // The line has no newline, so a buffered stream could hold it back without the flush.
  std::fflush(f);
}

void progress_clear(State& S) {
  DriverOwn::Progress& p = S.driver.progress;
  // Nothing is drawn at width 0, so a second call does nothing.
  if (!p.on || p.width == 0) return;
  std::FILE* f = stream_of(S);
  // The closing return puts the cursor at the start of the blanked line, where the next message
  // begins.
  std::fputs(("\r" + std::string(p.width, ' ') + "\r").c_str(), f);
  std::fflush(f);
  p.width = 0;
}

}  // namespace permsim
