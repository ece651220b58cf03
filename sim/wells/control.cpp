// Wells that switch between a rate and a pressure: kinds 4 to 6 (a rate target with each
// completion's BHFP as its limit) and -4 to -6 (a pressure at BHFP with the rate as its limit).
//
// A well on its rate has its top flowing pressure as one more unknown, with the rate target as its
// equation. The pressure equation is linear, so its solution is the solution at a first guess of
// these pressures plus, for each such well, the blocks' response to its flowing pressure times the
// correction: one solve at the guess and one per well on its rate (started from the response of the
// solve before) give the responses, a small dense system the corrections, and the blocks their
// pressures, with every target met as the solver's tolerance allows. The split of the rate between
// the completions is then that of the solved pressures, never an explicit one from the pressures at
// the start of the attempt.
//
// After the solution, a well on its rate whose completion passes its limit goes on pressure, and a
// well on pressure whose rate passes its limit goes on the rate; the attempt is then solved again.
// A well switches at most once within an attempt, except that one put on its rate may still be put
// back on pressure (its limit wins): no well goes back and forth.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/tables/tables.h"
#include "sim/wells/mean_ratios.h"
#include "sim/wells/wells.h"

namespace permsim {
namespace {

constexpr int32_t kNoSwitching = 0, kOnRate = 1, kOnPressure = 2;

// Change of the flowing pressure of the response solves, psi: large enough that the solver's
// tolerance is a small part of it.
constexpr float kResponseStep = 100.0f;

bool producer(int32_t kind) { return std::abs(kind) == 4; }

// The target (kinds 4 to 6) or largest rate (kinds -4 to -6): STB/D of oil (or the total, as kind
// 1 has it), STB/D of water or MSCF/D of gas at standard conditions; injection negative, whichever
// sign the well record gives.
float rate_limit(const State& S, int32_t n) {
  switch (std::abs(S.WKIND(n))) {
    case 4: return std::fabs(S.QTSP(n) != 0 ? S.QTSP(n) : S.QOSP(n));
    case 5: return -std::fabs(S.QWSP(n));
    default: return -std::fabs(S.QGSP(n));
  }
}

// A completion of a well of this kind: its block, its term in the pressure equation and its rate.
struct Completion {
  int32_t k = 0;
  std::size_t x = 0;  // offset of the block in the block arrays
  float PIW = 0;      // productivity index, ft3/D per psi per cp
  float ctot = 0;     // pressure-equation coefficient, reservoir ft3/D per psi
  float a = 0;        // rate per psi of drawdown, in the units of the well's target
  float head = 0;     // flowing pressure below the top completion's on the rate, psi
  bool active = true; // takes part in this pass
  float E0 = 0, B0 = 0;  // the block's diagonal and right side before the well terms
};

struct Well {
  int32_t n = 0;
  float limit = 0;     // rate_limit
  float x0 = 0, x = 0; // top flowing pressure on the rate: first guess, solution (psia)
  int switches = 0;    // within this attempt
  bool to_pressure = false;  // put on pressure within this attempt
  std::vector<Completion> c;
};

float flowing_pressure(const State& S, const Well& w, const Completion& c, float top) {
  return S.WCTRL(w.n) == kOnRate ? float(LD(top) + c.head) : S.BHFP(w.n, c.k);
}

// The completion's coefficients from the mobilities QRATE stored and the block's formation volume
// factors (as the pressure equation has them).
Completion completion(State& S, int32_t n, int32_t k, float rho, float top_elev) {
  const int32_t i = S.IWELL(n), j = S.JWELL(n), kind = S.WKIND(n);
  Completion c;
  c.k = k;
  c.x = S.P.offset(i, j, k);
  const float R = S.RRF(i, j, k);
  c.PIW = float(LD(S.PID(n, k)) * kBblToCuFt / R);
  const float mo = S.WMOBO(n, k), mw = S.WMOBW(n, k), mg = S.WMOBG(n, k);
  const LD mobility = (LD(mo) + mw) + mg;
  const float BO = S.BOBLK.data()[c.x], BW = S.BWBLK.data()[c.x], BG = S.BGBLK.data()[c.x];
  if (std::abs(kind) == 5) {
    const float pold = S.POLD(i, j, k);
    const float bw = INTERP(S.PWAT, S.BW, S.NWAT, pold);
    const float rsw = INTERP(S.PWAT, S.RSW, S.NWAT, pold);
    const float bg = INTERP(S.PGAS, S.BG, S.NGAS, pold);
    c.ctot = float((mobility * c.PIW * (LD(bw) - LD(bg) * rsw)) / bw);
    c.a = float(mobility / BW * c.PIW * kCuFtToBbl);
  } else if (std::abs(kind) == 6) {
    c.ctot = float(mobility * c.PIW);
    c.a = float(mobility / BG * c.PIW * kScfToMscf);
  } else {
    c.ctot = float(mobility * c.PIW);
    if (S.QTSP(n) != 0)
      c.a = float((LD(mg) / BG + (LD(mw) / BW + LD(mo) / BO)) * (LD(S.PID(n, k)) / R));
    else
      c.a = float(LD(mo) / BO * c.PIW * kCuFtToBbl);
  }
  c.head = float((LD(S.ELEV(i, j, k)) - top_elev) * rho / kSqInPerSqFt);
  S.GHEAD(n, k) = c.head;
  return c;
}

std::vector<Well> gather(State& S, int32_t NWELL) {
  std::vector<Well> wells;
  for (int32_t n = 1; n <= NWELL; ++n) {
    const int32_t kind = S.WKIND(n);
    if (!SWITCHING(kind) || S.NLAYW(n) <= 0) continue;
    Well w;
    w.n = n;
    w.limit = rate_limit(S, n);
    const float rho = producer(kind) ? S.RHOSCO : std::abs(kind) == 5 ? S.RHOSCW : S.RHOSCG;
    const float top = S.ELEV(S.IWELL(n), S.JWELL(n), S.KWELL(n));
    for (int32_t k = S.KWELL(n); k <= S.KWELL(n) + S.NLAYW(n) - 1; ++k) w.c.push_back(completion(S, n, k, rho, top));
    wells.push_back(std::move(w));
  }
  return wells;
}

// The well's rate in the units of its target from the block pressures p and top flowing pressure.
LD well_rate(const State& S, const Well& w, const float* p, float top) {
  LD q = 0;
  for (const Completion& c : w.c)
    if (c.active) q += LD(c.a) * (LD(p[c.x]) - flowing_pressure(S, w, c, top));
  return q;
}

// Which completions take part: every one on the rate; on pressure, those whose block pressure at
// the start of the attempt lets them flow in the well's direction (a well never flows backwards
// through a completion on pressure).
void mark_active(const State& S, Well& w, const float* pstart) {
  const bool prod = producer(S.WKIND(w.n));
  for (Completion& c : w.c) {
    if (S.WCTRL(w.n) == kOnRate) {
      c.active = true;
      continue;
    }
    const float p = pstart[c.x], pw = S.BHFP(w.n, c.k);
    c.active = prod ? p > pw : p < pw;
  }
}

// First guess of a rate well's top flowing pressure: the one that meets the target at the
// pressures of the start of the attempt.
float first_guess(const Well& w, const float* p) {
  LD sa = 0, sb = 0;
  for (const Completion& c : w.c) {
    sa += c.a;
    sb += LD(c.a) * (LD(p[c.x]) - c.head);
  }
  if (sa == 0) return p[w.c.front().x];
  return float((sb - w.limit) / sa);
}

// Solves m x m (row-major) in place by elimination with partial pivoting; false when singular.
bool solve_dense(std::vector<LD>& J, std::vector<LD>& r, int m) {
  for (int col = 0; col < m; ++col) {
    int piv = col;
    for (int row = col + 1; row < m; ++row)
      if (std::fabs(J[row * m + col]) > std::fabs(J[piv * m + col])) piv = row;
    if (!(std::fabs(J[piv * m + col]) > 0)) return false;
    if (piv != col) {
      for (int c = 0; c < m; ++c) std::swap(J[col * m + c], J[piv * m + c]);
      std::swap(r[col], r[piv]);
    }
    for (int row = col + 1; row < m; ++row) {
      const LD f = J[row * m + col] / J[col * m + col];
      for (int c = col; c < m; ++c) J[row * m + c] -= f * J[col * m + c];
      r[row] -= f * r[col];
    }
  }
  for (int row = m - 1; row >= 0; --row) {
    LD s = r[row];
    for (int c = row + 1; c < m; ++c) s -= J[row * m + c] * r[c];
    r[row] = s / J[row * m + row];
  }
  return true;
}

// A solve whose convergence line the LSOR report does not print (the attempt's first solve prints it).
void quiet_solve(State& S, const std::function<void()>& solve) {
  const int32_t keep = S.NEXTLSOR;
  S.NEXTLSOR = -1;
  solve();
  S.NEXTLSOR = keep;
}

// One pass: the well terms at the wells' current controls, the solution, the rate wells' flowing
// pressures. False when the rate wells' system is singular (a well with no mobility toward its
// target): those wells are put on pressure for the next pass.
bool solve_pass(State& S, std::vector<Well>& wells, const std::vector<float>& pstart,
                const std::function<void()>& solve, bool first) {
  float* P = S.P.data();
  float* E = S.E.data();
  float* B = S.B.data();
  const std::size_t NB = pstart.size();
  std::copy(pstart.begin(), pstart.end(), P);
  std::vector<Well*> rate;
  for (Well& w : wells) {
    mark_active(S, w, pstart.data());
    if (S.WCTRL(w.n) == kOnRate) {
      w.x0 = first_guess(w, pstart.data());
      rate.push_back(&w);
    }
    for (Completion& c : w.c) {
      E[c.x] = c.E0;
      B[c.x] = c.B0;
    }
  }
  for (Well& w : wells)
    for (const Completion& c : w.c) {
      if (!c.active) continue;
      const float pw = flowing_pressure(S, w, c, w.x0);
      B[c.x] = float(LD(B[c.x]) - LD(c.ctot) * pw);
      E[c.x] = float(LD(E[c.x]) - c.ctot);
    }
  if (first)
    solve();
  else
    quiet_solve(S, solve);
  if (rate.empty()) return true;

  // The response of the blocks to each rate well's flowing pressure.
  const std::vector<float> P0(P, P + NB);
  auto& responses = S.wells.response;
  if (responses.size() < std::size_t(S.WCTRL.size()) + 1) responses.resize(std::size_t(S.WCTRL.size()) + 1);
  for (Well* w : rate) {
    std::vector<float>& r = responses[std::size_t(w->n)];
    const bool warm = r.size() == NB;
    for (std::size_t x = 0; x < NB; ++x) P[x] = warm ? float(LD(P0[x]) + LD(r[x]) * kResponseStep) : P0[x];
    for (const Completion& c : w->c) B[c.x] = float(LD(B[c.x]) - LD(c.ctot) * kResponseStep);
    quiet_solve(S, solve);
    for (const Completion& c : w->c) B[c.x] = float(LD(B[c.x]) + LD(c.ctot) * kResponseStep);
    r.resize(NB);
    for (std::size_t x = 0; x < NB; ++x) r[x] = float((LD(P[x]) - P0[x]) / kResponseStep);
  }

  // The corrections that meet every target: rate_w(x0) + sum_v J(w,v) d_v = target_w.
  const int m = int(rate.size());
  std::vector<LD> J(std::size_t(m) * m, 0), d(std::size_t(m), 0);
  for (int a = 0; a < m; ++a) {
    const Well& w = *rate[a];
    d[a] = LD(w.limit) - well_rate(S, w, P0.data(), w.x0);
    for (int b = 0; b < m; ++b) {
      const std::vector<float>& r = responses[std::size_t(rate[b]->n)];
      LD s = 0;
      for (const Completion& c : w.c) s += LD(c.a) * (LD(r[c.x]) - (a == b ? 1 : 0));
      J[std::size_t(a) * m + b] = s;
    }
  }
  if (!solve_dense(J, d, m)) {
    bool off = false;
    for (Well* w : rate) {
      LD s = 0;
      for (const Completion& c : w->c) s += c.a;
      if (s == 0) {
        S.WCTRL(w->n) = kOnPressure;
        w->to_pressure = true;
        ++w->switches;
        off = true;
      }
    }
    if (off) return false;
    // Wells whose targets cannot be told apart: each keeps its first guess.
    std::fill(d.begin(), d.end(), LD(0));
  }
  for (std::size_t x = 0; x < NB; ++x) {
    LD p = P0[x];
    for (int b = 0; b < m; ++b) p += LD(responses[std::size_t(rate[b]->n)][x]) * d[b];
    P[x] = float(p);
  }
  for (int b = 0; b < m; ++b) rate[b]->x = float(LD(rate[b]->x0) + d[b]);
  return true;
}

// The switches the solved pressures call for; true when a well switched.
bool switch_controls(State& S, std::vector<Well>& wells) {
  bool changed = false;
  const float* P = S.P.data();
  for (Well& w : wells) {
    const bool prod = producer(S.WKIND(w.n));
    if (S.WCTRL(w.n) == kOnRate) {
      if (w.to_pressure) continue;
      bool crossed = false;
      for (const Completion& c : w.c) {
        const float pw = flowing_pressure(S, w, c, w.x);
        crossed = crossed || (prod ? pw < S.BHFP(w.n, c.k) : pw > S.BHFP(w.n, c.k));
      }
      if (crossed) {
        S.WCTRL(w.n) = kOnPressure;
        w.to_pressure = true;
        ++w.switches;
        changed = true;
      }
    } else {
      // A pressure well of kinds -4 to -6 with a largest rate of 0 has no rate limit.
      if (w.switches > 0 || (S.WKIND(w.n) < 0 && w.limit == 0)) continue;
      if (std::fabs(well_rate(S, w, P, 0)) > std::fabs(LD(w.limit))) {
        S.WCTRL(w.n) = kOnRate;
        ++w.switches;
        changed = true;
      }
    }
  }
  return changed;
}

// The source terms of the well's completions, as the implicit pressure-specified wells have them,
// and their flowing pressures. On pressure a completion that would flow backwards gets none.
void source_terms(State& S, const Well& w) {
  const int32_t kind = S.WKIND(w.n), n = w.n;
  const bool on_rate = S.WCTRL(n) == kOnRate;
  for (const Completion& c : w.c) {
    const int32_t i = S.IWELL(n), j = S.JWELL(n), k = c.k;
    const float pw = flowing_pressure(S, w, c, w.x);
    S.BHFPC(n, k) = pw;
    S.QOBLK(i, j, k) = 0;
    S.QWBLK(i, j, k) = 0;
    S.QGBLK(i, j, k) = 0;
    if (!c.active) continue;
    const float p = S.P(i, j, k);
    const float DQ = float((LD(p) - pw) * LD(c.PIW));
    if (!on_rate && (producer(kind) ? DQ <= 0 : DQ >= 0)) continue;
    const float mo = S.WMOBO(n, k), mw = S.WMOBW(n, k), mg = S.WMOBG(n, k);
    const LD mobility = (LD(mo) + mw) + mg;
    if (std::abs(kind) == 5) {
      S.QWBLK(i, j, k) = float(mobility / S.BWBLK(i, j, k) * DQ);
    } else if (std::abs(kind) == 6) {
      S.QGBLK(i, j, k) = float(mobility / S.BGBLK(i, j, k) * DQ);
    } else {
      const auto [RSOM, RSWM] = mean_ratios(S, i, j, k, p);
      S.QWBLK(i, j, k) = float((LD(mw) / S.BWBLK(i, j, k)) * DQ);
      S.QOBLK(i, j, k) = float((LD(mo) / S.BOBLK(i, j, k)) * DQ);
      S.QGBLK(i, j, k) = float(LD(RSWM) * S.QWBLK(i, j, k) +
                               (LD(RSOM) * S.QOBLK(i, j, k) + (LD(mg) / S.BGBLK(i, j, k)) * DQ));
    }
  }
}

// A limit no completion can meet at the block pressures of the start: an injector whose every
// ceiling is at or below its block pressure, a producer whose every floor is at or above it.
void warn_unreachable(State& S, const Well& w, const float* p) {
  auto& check = S.wells.check_limit;
  if (std::size_t(w.n) >= check.size() || check[std::size_t(w.n)] == 0) return;
  check[std::size_t(w.n)] = 0;
  const bool prod = producer(S.WKIND(w.n));
  for (const Completion& c : w.c) {
    const float pw = S.BHFP(w.n, c.k);
    if (prod ? p[c.x] > pw : p[c.x] < pw) return;
  }
  std::string id = S.WELLID(w.n);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  warn(S, "well " + id + " (well " + std::to_string(w.n) + " of the well data set) has " +
              (prod ? "a BHFP floor at or above" : "a BHFP ceiling at or below") +
              " the pressure of every block it is completed in; it does not flow while so");
}

}  // namespace

bool SWITCHING(int32_t kind) { return kind == 4 || kind == 5 || kind == 6 || kind == -4 || kind == -5 || kind == -6; }

bool ANYSWITCHING(const State& S, int32_t NWELL) {
  for (int32_t n = 1; n <= NWELL; ++n)
    if (SWITCHING(S.WKIND(n))) return true;
  return false;
}

void CTRLINIT(State& S, int32_t n, int32_t old_kind, const std::string& old_id) {
  const int32_t kind = S.WKIND(n);
  auto& check = S.wells.check_limit;
  if (check.size() <= std::size_t(n)) check.resize(std::size_t(n) + 1, 0);
  if (!SWITCHING(kind)) {
    S.WCTRL(n) = kNoSwitching;
    check[std::size_t(n)] = 0;
    return;
  }
  check[std::size_t(n)] = 1;
  // The same well given again with the same kind stays on the control it is on.
  if (old_kind == kind && old_id == S.WELLID(n) && S.WCTRL(n) != kNoSwitching) return;
  S.WCTRL(n) = kind > 0 ? kOnRate : kOnPressure;
  auto& responses = S.wells.response;
  if (std::size_t(n) < responses.size()) responses[std::size_t(n)].clear();
}

void WELLSOLVE(State& S, int32_t NWELL, const std::function<void()>& solve) {
  auto& start = S.wells.step_control;
  if (start.size() < std::size_t(NWELL) + 1) start.resize(std::size_t(NWELL) + 1, kNoSwitching);
  // Every attempt of a step starts from the controls of the start of the step.
  for (int32_t n = 1; n <= NWELL; ++n) {
    if (S.NREPEAT == 0)
      start[std::size_t(n)] = S.WCTRL(n);
    else
      S.WCTRL(n) = start[std::size_t(n)];
  }
  std::vector<Well> wells = gather(S, NWELL);
  const std::size_t NB = std::size_t(S.II) * std::size_t(S.JJ) * std::size_t(S.KK);
  const std::vector<float> pstart(S.P.data(), S.P.data() + NB);
  for (Well& w : wells) {
    warn_unreachable(S, w, pstart.data());
    for (Completion& c : w.c) {
      c.E0 = S.E.data()[c.x];
      c.B0 = S.B.data()[c.x];
    }
  }
  // Each pass but the last switches at least one well, and a well switches at most twice.
  const int passes = 2 * int(wells.size()) + 1;
  for (int pass = 0; pass < passes; ++pass) {
    const bool solved = solve_pass(S, wells, pstart, solve, pass == 0);
    if (solved && !switch_controls(S, wells)) break;
  }
  for (const Well& w : wells) source_terms(S, w);
}

void WELLSWITCHES(State& S) {
  static const textio::Layout kSwitchLine(R"(/, T15, A)");
  const auto& start = S.wells.step_control;
  for (int32_t n = 1; n <= S.NWELL; ++n) {
    if (std::size_t(n) >= start.size() || !SWITCHING(S.WKIND(n))) continue;
    const int32_t from = start[std::size_t(n)], to = S.WCTRL(n);
    if (from == to || from == kNoSwitching) continue;
    std::string id = S.WELLID(n);
    while (!id.empty() && id.back() == ' ') id.pop_back();
    while (!id.empty() && id.front() == ' ') id.erase(id.begin());
    char days[32];
    std::snprintf(days, sizeof days, "%.2f", double(S.ETINEW));
    S.out().write(kSwitchLine, {"WELL " + id + " SWITCHED TO " + (to == kOnRate ? "RATE" : "PRESSURE") +
                                    " CONTROL AT " + days + " DAYS"});
  }
}

}  // namespace permsim
