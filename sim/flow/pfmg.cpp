// Multigrid pressure solver (METHOD 4): the pressure equation that SOLMAT and PRATEI leave in
// AW .. AB, E and B, solved by BiCGSTAB preconditioned by a structured-grid multigrid cycle, from
// the start-of-step pressures, to a relative residual of kPfmgTolerance. The solver itself lives in a
// module of its own (sim/flow/hypre/) that is loaded at the first call, so that runs with any
// other method never load the multigrid library or start its message-passing runtime.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/flow/flow.h"
#include "sim/flow/pfmg_module.h"
#include "sim/parallel/parallel.h"

namespace permsim {

// The module's grid, matrix and vectors of one run, made at its first solve; the system is
// written straight into the module's storage.
struct PfmgWork {
  void* handle = nullptr;
  PermsimPfmgClose close = nullptr;
  int ni = 0, nj = 0, nk = 0;
  PermsimPfmgArrays at{};
  bool fresh = false;  // the next solve makes its multigrid hierarchy afresh
  ~PfmgWork() {
    if (handle && close) close(handle);
  }
  size_t m(int I, int J, int K) const {
    return size_t(I - 1) + size_t(J - 1) * size_t(at.matrix_row) + size_t(K - 1) * size_t(at.matrix_plane);
  }
  size_t v(int I, int J, int K) const {
    return size_t(I - 1) + size_t(J - 1) * size_t(at.vector_row) + size_t(K - 1) * size_t(at.vector_plane);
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

// The module is looked for beside the running program first, then where an installation puts it,
// then where the build put it. The loaded module is kept for the process (static): a library once
// loaded stays mapped, and the runtime it starts can be started only once a process.
const Module& module() {
  static const Module m = [] {
    Module r;
#ifdef PERMSIM_NO_MULTIGRID
    r.why = "the multigrid pressure solver (METHOD 4) was not built into this permsim (hypre and MPI were not "
            "found when it was configured): run the deck with METHOD 2, or build permsim where libhypre-dev is "
            "installed";
    return r;
#endif
    // An installed permsim has it in lib/permsim/ beside its bin/.
    std::vector<std::string> places{folder_of_program() + "permsim_pfmg.so",
                                    folder_of_program() + "../lib/permsim/permsim_pfmg.so"};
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
  fresh->handle = m.open(S.II, S.JJ, S.KK, &fresh->at, why, int(sizeof why));
  if (!fresh->handle) throw std::runtime_error(std::string("the multigrid pressure solver cannot start: ") + why);
  fresh->close = m.close;
  fresh->ni = S.II;
  fresh->nj = S.JJ;
  fresh->nk = S.KK;
  w = std::move(fresh);
  return *w;
}

// Residual norm of the system as written, relative to the norm of its right side.
float relative_residual(const PfmgWork& w) {
  const int ni = w.ni, nj = w.nj, nk = w.nk;
  double rr = 0, bb = 0;
  const double* x = w.at.x;
  for (int K = 1; K <= nk; ++K)
    for (int J = 1; J <= nj; ++J)
      for (int I = 1; I <= ni; ++I) {
        const size_t m = w.m(I, J, K);
        const double* const* c = w.at.coefficient;
        double ax = c[0][m] * x[w.v(I, J, K)];
        if (I > 1) ax += c[1][m] * x[w.v(I - 1, J, K)];
        if (I < ni) ax += c[2][m] * x[w.v(I + 1, J, K)];
        if (J > 1) ax += c[3][m] * x[w.v(I, J - 1, K)];
        if (J < nj) ax += c[4][m] * x[w.v(I, J + 1, K)];
        if (K > 1) ax += c[5][m] * x[w.v(I, J, K - 1)];
        if (K < nk) ax += c[6][m] * x[w.v(I, J, K + 1)];
        const double rhs = w.at.rhs[w.v(I, J, K)];
        const double r = rhs - ax;
        rr += r * r;
        bb += rhs * rhs;
      }
  return float(bb > 0 ? std::sqrt(rr / bb) : std::sqrt(rr));
}

// The iterations allowed were taken, or (stop) the iteration broke down or met a value that is not a
// finite number: the first line says which of the last two.
void report_not_converged(State& S, int32_t ITER, float RTOL, float RESID,
                          PermsimPfmgStop stop = PERMSIM_PFMG_ITERATION_LIMIT) {
  static const textio::Layout kNotConverged(
      R"(T15, "CONVERGENCE(PFMG)  WAS NOT REACHED IN ", I5, " ITERATIONS", /, T15, "TOL = ", E10.3, 10X, "RELATIVE RESIDUAL = ", E10.3)");
  static const textio::Layout kStopped(
      R"(T15, "CONVERGENCE(PFMG)  WAS NOT REACHED IN ", I5, " ITERATIONS: ", A, /, T15, "TOL = ", E10.3, 10X, "RELATIVE RESIDUAL = ", E10.3)");
  if (stop == PERMSIM_PFMG_BREAKDOWN)
    S.out().write(kStopped, {ITER, "THE ITERATION BROKE DOWN", RTOL, RESID});
  else if (stop == PERMSIM_PFMG_NOT_FINITE)
    S.out().write(kStopped, {ITER, "A VALUE IS NOT A FINITE NUMBER", RTOL, RESID});
  else
    S.out().write(kNotConverged, {ITER, RTOL, RESID});
}

void report_converged(State& S, int32_t ITER, float RESID) {
  static const textio::Layout kConverged(
      R"(T5, "CONVERGENCE(PFMG)  HAS BEEN REACHED AFTER ", I5, " ITERATIONS", 5X, "RELATIVE RESIDUAL = ", E10.3, /)");
  S.out().write(kConverged, {ITER, RESID});
}

// Block's equation as written holds finite numbers only.
bool finite_row(const PfmgWork& w, size_t m, size_t v) {
  bool f = std::isfinite(w.at.rhs[v]);
  for (int e = 0; e < 7; ++e) f = f && std::isfinite(w.at.coefficient[e][m]);
  return f;
}

// One row of blocks (J, K) into the module's system; false when it holds a value that is not a
// finite number.
bool write_row(State& S, PfmgWork& w, int J, int K) {
  const PermsimPfmgArrays& a = w.at;
  const size_t m0 = w.m(1, J, K), v0 = w.v(1, J, K), s0 = S.P.offset(1, J, K);
  const float *E = S.E.data() + s0, *AW = S.AW.data() + s0, *AE = S.AE.data() + s0, *AS = S.AS.data() + s0,
              *AN = S.AN.data() + s0, *AT = S.AT.data() + s0, *AB = S.AB.data() + s0, *B = S.B.data() + s0;
  const float* P = S.P.data() + s0;
  // The module's arrays and the store's are distinct storage.
  double* __restrict c0 = a.coefficient[0] + m0;
  double* __restrict c1 = a.coefficient[1] + m0;
  double* __restrict c2 = a.coefficient[2] + m0;
  double* __restrict c3 = a.coefficient[3] + m0;
  double* __restrict c4 = a.coefficient[4] + m0;
  double* __restrict c5 = a.coefficient[5] + m0;
  double* __restrict c6 = a.coefficient[6] + m0;
  double* __restrict rhs = a.rhs + v0;
  double* __restrict x = a.x + v0;
  bool finite = true;
  for (int i = 0; i < S.II; ++i) {
    const float e = E[i], aw = AW[i], ae = AE[i], as = AS[i], an = AN[i], at = AT[i], ab = AB[i];
    // A block with no equation at all (no pore volume, no connection) keeps its pressure.
    const bool none = e == 0 && aw == 0 && ae == 0 && as == 0 && an == 0 && at == 0 && ab == 0;
    const float b = none ? P[i] : B[i];
    c0[i] = none ? 1.0 : double(e);
    c1[i] = aw;
    c2[i] = ae;
    c3[i] = as;
    c4[i] = an;
    c5[i] = at;
    c6[i] = ab;
    rhs[i] = b;
    x[i] = P[i];
    // Every value tested, without a branch per value.
    const bool row_finite[8] = {std::isfinite(e),  std::isfinite(aw), std::isfinite(ae), std::isfinite(as),
                                std::isfinite(an), std::isfinite(at), std::isfinite(ab), std::isfinite(b)};
    for (const bool f : row_finite) finite = finite && f;
  }
  return finite;
}

}  // namespace

void PfmgFreshHierarchy(State& S) {
  if (S.flow.pfmg) S.flow.pfmg->fresh = true;
}

void PFMG(State& S, int32_t N, float RTOL) {
  PfmgWork& w = work_for(S);
  const int NR = S.JJ * S.KK;
  const int threads = S.IDEBUG != 0 ? 1 : block_threads(S, long(S.II) * NR);
  bool finite = true;
#pragma omp parallel for num_threads(threads) if (threads > 1) schedule(static) reduction(&& : finite)
  for (int r = 0; r < NR; ++r) finite = write_row(S, w, r % S.JJ + 1, r / S.JJ + 1) && finite;

  // An equation that is no longer made of finite numbers has no solution to iterate toward: the
  // blocks whose equations hold such values get a pressure that is not a number either, so that
  // the time-step loop stops the run naming the first of them, as it does after the line solver.
  if (!finite) {
    for (int K = 1; K <= S.KK; ++K)
      for (int J = 1; J <= S.JJ; ++J)
        for (int I = 1; I <= S.II; ++I)
          if (!finite_row(w, w.m(I, J, K), w.v(I, J, K))) S.P(I, J, K) = std::numeric_limits<float>::quiet_NaN();
    report_not_converged(S, 0, RTOL, std::numeric_limits<float>::quiet_NaN(), PERMSIM_PFMG_NOT_FINITE);
    return;
  }

  int32_t limit = S.MITR;
  if (S.limits.max_solver_iterations >= 0 && S.limits.max_solver_iterations < limit)
    limit = S.limits.max_solver_iterations;
  if (limit <= 0) {
    report_not_converged(S, 0, RTOL, relative_residual(w));
    return;
  }

  PermsimPfmgSystem sys{limit, double(RTOL), threads};
  PermsimPfmgOutcome out{};
  char why[512] = "";
  const bool fresh = w.fresh;
  w.fresh = false;
  if (module().solve(w.handle, &sys, fresh ? 1 : 0, &out, why, int(sizeof why)) != 0)
    throw std::runtime_error(std::string("the multigrid pressure solver failed in time step ") + std::to_string(N) +
                             ": " + why);

#pragma omp parallel for num_threads(threads) if (threads > 1) schedule(static)
  for (int r = 0; r < NR; ++r) {
    const int J = r % S.JJ + 1, K = r / S.JJ + 1;
    const double* x = w.at.x + w.v(1, J, K);
    float* P = S.P.data() + S.P.offset(1, J, K);
    for (int i = 0; i < S.II; ++i) P[i] = float(x[i]);
  }

  const float RESID = float(out.relative_residual);
  if (!out.converged)
    report_not_converged(S, out.iterations, RTOL, RESID, PermsimPfmgStop(out.stop));
  else if (N == S.NEXTLSOR)
    report_converged(S, out.iterations, RESID);
}

}  // namespace permsim
