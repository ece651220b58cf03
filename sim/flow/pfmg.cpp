// Multigrid pressure solver (METHOD 4): the pressure equation that SOLMAT and PRATEI leave in
// AW .. AB, E and B, solved by BiCGSTAB preconditioned by a structured-grid multigrid cycle, from
// the start-of-step pressures, to a relative residual of kPfmgTolerance. The solver itself lives in a
// module of its own (sim/flow/hypre/) that is loaded at the first call, so that runs with any
// other method never load the multigrid library or start its message-passing runtime.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <limits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/flow/flow.h"
#include "sim/flow/pfmg_module.h"

namespace permsim {

// The grid-sized buffers and the module's grid and matrix of one run, made at its first solve.
struct PfmgWork {
  void* handle = nullptr;
  PermsimPfmgClose close = nullptr;
  int ni = 0, nj = 0, nk = 0;
  std::vector<double> coefficients, rhs, x;
  ~PfmgWork() {
    if (handle && close) close(handle);
  }
};

namespace {


struct Module {
  PermsimPfmgOpen open = nullptr;
  PermsimPfmgSolve solve = nullptr;
  PermsimPfmgClose close = nullptr;
  std::string why;  // empty when loaded
};

std::string folder_of_program() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The module is looked for beside the running program first, then where the build put it.
const Module& module() {
  static const Module m = [] {
    Module r;
    std::vector<std::string> places{folder_of_program() + "permsim_pfmg.so"};
#ifdef PERMSIM_PFMG_MODULE
    places.emplace_back(PERMSIM_PFMG_MODULE);
#endif
    void* lib = nullptr;
    std::string errors;
    for (const std::string& p : places) {
      lib = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (lib) break;
      if (const char* e = dlerror()) errors += std::string(errors.empty() ? "" : "; ") + e;
    }
    if (!lib) {
      r.why = "the multigrid pressure solver (METHOD 4) cannot be loaded: " + errors;
      return r;
    }
    r.open = reinterpret_cast<PermsimPfmgOpen>(dlsym(lib, "permsim_pfmg_open"));
    r.solve = reinterpret_cast<PermsimPfmgSolve>(dlsym(lib, "permsim_pfmg_solve"));
    r.close = reinterpret_cast<PermsimPfmgClose>(dlsym(lib, "permsim_pfmg_close"));
    if (!r.open || !r.solve || !r.close) r.why = "the multigrid pressure solver module lacks its entry points";
    return r;
  }();
  return m;
}

PfmgWork& work_for(State& S) {
  auto& w = S.flow.pfmg;
  if (w && w->ni == S.II && w->nj == S.JJ && w->nk == S.KK) return *w;
  const Module& m = module();
  if (!m.why.empty()) throw std::runtime_error(m.why);
  auto fresh = std::make_shared<PfmgWork>();
  char why[512] = "";
  fresh->handle = m.open(S.II, S.JJ, S.KK, why, int(sizeof why));
  if (!fresh->handle) throw std::runtime_error(std::string("the multigrid pressure solver cannot start: ") + why);
  fresh->close = m.close;
  fresh->ni = S.II;
  fresh->nj = S.JJ;
  fresh->nk = S.KK;
  const size_t blocks = size_t(S.II) * size_t(S.JJ) * size_t(S.KK);
  fresh->coefficients.resize(7 * blocks);
  fresh->rhs.resize(blocks);
  fresh->x.resize(blocks);
  w = std::move(fresh);
  return *w;
}

// Residual norm of the system as gathered, relative to the norm of its right side.
float relative_residual(const PfmgWork& w) {
  const int ni = w.ni, nj = w.nj, nk = w.nk;
  auto at = [&](int i, int j, int k) { return w.x[size_t(i) + size_t(ni) * (size_t(j) + size_t(nj) * size_t(k))]; };
  double rr = 0, bb = 0;
  size_t n = 0;
  for (int k = 0; k < nk; ++k)
    for (int j = 0; j < nj; ++j)
      for (int i = 0; i < ni; ++i, ++n) {
        const double* c = &w.coefficients[7 * n];
        double ax = c[0] * w.x[n];
        if (i > 0) ax += c[1] * at(i - 1, j, k);
        if (i < ni - 1) ax += c[2] * at(i + 1, j, k);
        if (j > 0) ax += c[3] * at(i, j - 1, k);
        if (j < nj - 1) ax += c[4] * at(i, j + 1, k);
        if (k > 0) ax += c[5] * at(i, j, k - 1);
        if (k < nk - 1) ax += c[6] * at(i, j, k + 1);
        const double r = w.rhs[n] - ax;
        rr += r * r;
        bb += w.rhs[n] * w.rhs[n];
      }
  return float(bb > 0 ? std::sqrt(rr / bb) : std::sqrt(rr));
}

void report_not_converged(State& S, int32_t ITER, float RTOL, float RESID) {
  static const textio::Layout kNotConverged(
      R"(T15, "CONVERGENCE(PFMG)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", E10.3, 10X, "RELATIVE RESIDUAL = ", E10.3)");
  S.out().write(kNotConverged, {ITER, RTOL, RESID});
}

void report_converged(State& S, int32_t ITER, float RESID) {
  static const textio::Layout kConverged(
      R"(T5, "CONVERGENCE(PFMG)  HAS BEEN REACHED AFTER ", I5, " ITERATIONS", 5X, "RELATIVE RESIDUAL = ", E10.3, /)");
  S.out().write(kConverged, {ITER, RESID});
}

}  // namespace

void PFMG(State& S, int32_t N, float RTOL) {
  PfmgWork& w = work_for(S);
  size_t n = 0;
  bool finite = true;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I, ++n) {
        double* c = &w.coefficients[7 * n];
        c[0] = S.E(I, J, K);
        c[1] = S.AW(I, J, K);
        c[2] = S.AE(I, J, K);
        c[3] = S.AS(I, J, K);
        c[4] = S.AN(I, J, K);
        c[5] = S.AT(I, J, K);
        c[6] = S.AB(I, J, K);
        w.rhs[n] = S.B(I, J, K);
        w.x[n] = S.P(I, J, K);
        // A block with no equation at all (no pore volume, no connection) keeps its pressure.
        if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 0 && c[5] == 0 && c[6] == 0) {
          c[0] = 1;
          w.rhs[n] = w.x[n];
        }
        for (int e = 0; e < 7; ++e) finite = finite && std::isfinite(c[e]);
        finite = finite && std::isfinite(w.rhs[n]);
      }

  // An equation that is no longer made of finite numbers has no solution to iterate toward: the
  // blocks whose equations hold such values get a pressure that is not a number either, so that
  // the time-step loop stops the run naming the first of them, as it does after the line solver.
  if (!finite) {
    n = 0;
    for (int K = 1; K <= S.KK; ++K)
      for (int J = 1; J <= S.JJ; ++J)
        for (int I = 1; I <= S.II; ++I, ++n) {
          bool row = std::isfinite(w.rhs[n]);
          for (int e = 0; e < 7; ++e) row = row && std::isfinite(w.coefficients[7 * n + e]);
          if (!row) S.P(I, J, K) = std::numeric_limits<float>::quiet_NaN();
        }
    report_not_converged(S, 0, RTOL, std::numeric_limits<float>::quiet_NaN());
    return;
  }

  int32_t limit = S.MITR;
  if (S.limits.max_solver_iterations >= 0 && S.limits.max_solver_iterations < limit)
    limit = S.limits.max_solver_iterations;
  if (limit <= 0) {
    report_not_converged(S, 0, RTOL, relative_residual(w));
    return;
  }

  PermsimPfmgSystem sys{w.ni, w.nj, w.nk, w.coefficients.data(), w.rhs.data(), w.x.data(), limit, double(RTOL)};
  PermsimPfmgOutcome out{};
  char why[512] = "";
  if (module().solve(w.handle, &sys, &out, why, int(sizeof why)) != 0)
    throw std::runtime_error(std::string("the multigrid pressure solver failed in time step ") + std::to_string(N) +
                             ": " + why);

  n = 0;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I, ++n) S.P(I, J, K) = float(w.x[n]);

  const float RESID = float(out.relative_residual);
  if (!out.converged)
    report_not_converged(S, out.iterations, RTOL, RESID);
  else if (N == S.NEXTLSOR)
    report_converged(S, out.iterations, RESID);
}

}  // namespace permsim
