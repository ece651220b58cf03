// The multigrid pressure solver's module: BiCGSTAB preconditioned by one structured-grid
// multigrid (PFMG) cycle of hypre's Struct interface, one process. The cycle runs in the library
// (on one thread: the distribution's build has none); the BiCGSTAB iteration around it is this
// module's own, on the library's vectors, with its products and sums on the run's threads. Loaded
// by the simulator at the first solve with METHOD 4 (sim/flow/pfmg.cpp); nothing else in the
// program links hypre or MPI.
#include <HYPRE.h>
#include <HYPRE_struct_ls.h>
#include <_hypre_struct_mv.h>
#include <fcntl.h>
#include <mpi.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/flow/pfmg_module.h"

namespace {

void say(char* why, int size, const std::string& text) {
  if (why && size > 0) std::snprintf(why, size_t(size), "%s", text.c_str());
}

void finish_runtime() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized) return;
  HYPRE_Finalize();
  MPI_Finalize();
}

// The settings of a singleton start of Open MPI on this process alone, set for the start only. They
// keep it quick (about 0.04 s instead of 0.4 s: no daemon is started and no network is probed) and
// make it independent of the user's own settings for other programs (OMPI_MCA_btl=vader made the
// start crash, =tcp end the program), which are put aside for the start, with the runtime's
// parameter files.
// The parameter files are not read (a user's own can name a transport that breaks the start); the
// one-sided component that the distribution's file leaves out is left out here too (it would load
// a network library the start does not need).
constexpr const char* kSingleton[][2] = {{"OMPI_MCA_ess_singleton_isolated", "1"},
                                         {"OMPI_MCA_pml", "ob1"},
                                         {"OMPI_MCA_btl", "self"},
                                         {"OMPI_MCA_osc", "^ucx,pt2pt"},
                                         {"OMPI_MCA_mca_base_param_files", "/dev/null"}};

// The environment of a singleton start while it lasts: the user's MPI settings removed and the
// start's own set; the destructor puts the user's back.
class SingletonEnvironment {
 public:
  SingletonEnvironment() {
    for (char** e = environ; e && *e; ++e) {
      const std::string kv(*e);
      for (const char* prefix : {"OMPI_MCA_", "OMPI_PARAM", "PMIX_MCA_", "PRTE_MCA_"})
        if (kv.rfind(prefix, 0) == 0 && kv.find('=') != std::string::npos) saved_.push_back(kv);
    }
    for (const std::string& kv : saved_) unsetenv(kv.substr(0, kv.find('=')).c_str());
    for (const auto& kv : kSingleton) setenv(kv[0], kv[1], 1);
  }
  ~SingletonEnvironment() {
    for (const auto& kv : kSingleton) unsetenv(kv[0]);
    for (const std::string& kv : saved_) {
      const size_t eq = kv.find('=');
      setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
  }
  SingletonEnvironment(const SingletonEnvironment&) = delete;
  SingletonEnvironment& operator=(const SingletonEnvironment&) = delete;

 private:
  std::vector<std::string> saved_;
};

// A failed start of the runtime ends the process from inside MPI_Init (a status of its own, or a
// crash) after pages of its messages: the start is first tried in a child process, whose messages
// are dropped, so that a runtime that cannot start here is one reason of the caller's.
bool trial_start(char* why, int why_size) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return true;  // no trial: the start itself says what happens
  if (pid == 0) {
    const int nul = open("/dev/null", O_WRONLY);
    if (nul >= 0) {
      dup2(nul, 1);
      dup2(nul, 2);
    }
    _exit(MPI_Init(nullptr, nullptr) == MPI_SUCCESS ? 0 : 3);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return true;
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return true;
  const std::string how = WIFSIGNALED(st) ? "was killed by signal " + std::to_string(WTERMSIG(st))
                                          : "ended with status " + std::to_string(WEXITSTATUS(st));
  say(why, why_size, "the message-passing runtime (Open MPI) does not start on this machine: a trial start " + how);
  return false;
}

// Starts MPI once per process unless the caller has started it. A program started without a
// launcher becomes a singleton, in the environment above. A singleton ends without MPI_Finalize
// (Open MPI needs none there, and finalizing unloads the runtime's plugins with blocks the leak
// checker can then no longer attribute); under a launcher, which expects it, MPI is finalized at
// exit.
bool start_runtime(char* why, int why_size) {
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (initialized) return true;
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized) {
    say(why, why_size, "the message-passing runtime has already been shut down in this process");
    return false;
  }
  const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") || std::getenv("PMI_RANK");
  int rc = MPI_SUCCESS;
  if (launched) {
    rc = MPI_Init(nullptr, nullptr);
  } else {
    const SingletonEnvironment singleton;
    if (!trial_start(why, why_size)) return false;
    rc = MPI_Init(nullptr, nullptr);
  }
  if (rc != MPI_SUCCESS) {
    say(why, why_size, "the message-passing runtime did not start (MPI_Init returned " + std::to_string(rc) + ")");
    return false;
  }
  HYPRE_Init();
  if (launched) std::atexit(finish_runtime);
  return true;
}

struct Work {
  int ni = 0, nj = 0, nk = 0;
  HYPRE_StructGrid grid = nullptr;
  HYPRE_StructStencil stencil = nullptr;
  HYPRE_StructMatrix A = nullptr;
  HYPRE_StructVector b = nullptr, x = nullptr;
  // The multigrid cycle, with the hierarchy made by the last setup, and the iteration's vectors.
  HYPRE_StructSolver precond = nullptr;
  HYPRE_StructVector r = nullptr, r0 = nullptr, p = nullptr, v = nullptr, q = nullptr, t = nullptr;
  std::vector<double> partial;  // one partial sum per row of blocks
  int fresh_iterations = -1;  // iterations of the first solve on that hierarchy (-1: none yet)
  PermsimPfmgArrays at{};     // where the system lives
  std::vector<double> start;  // the initial iterate (all of x's storage), for a restart
};

void drop_hierarchy(Work* w) {
  if (w->precond) HYPRE_StructPFMGDestroy(w->precond);
  w->precond = nullptr;
  w->fresh_iterations = -1;
}

void release(Work* w) {
  if (!w) return;
  drop_hierarchy(w);
  for (HYPRE_StructVector u : {w->r, w->r0, w->p, w->v, w->q, w->t})
    if (u) HYPRE_StructVectorDestroy(u);
  if (w->x) HYPRE_StructVectorDestroy(w->x);
  if (w->b) HYPRE_StructVectorDestroy(w->b);
  if (w->A) HYPRE_StructMatrixDestroy(w->A);
  if (w->stencil) HYPRE_StructStencilDestroy(w->stencil);
  if (w->grid) HYPRE_StructGridDestroy(w->grid);
  delete w;
}

// Two vectors of the grid hold their values in the same places.
bool same_layout(const hypre_StructVector* a, const hypre_StructVector* b) {
  return hypre_BoxArraySize(hypre_StructVectorDataSpace(a)) == 1 && hypre_BoxArraySize(hypre_StructVectorDataSpace(b)) == 1 &&
         hypre_StructVectorDataSize(a) == hypre_StructVectorDataSize(b) &&
         hypre_StructVectorDataIndices(a)[0] == hypre_StructVectorDataIndices(b)[0] &&
         hypre_BoxVolume(hypre_StructVectorBox(const_cast<hypre_StructVector*>(a), 0)) ==
             hypre_BoxVolume(hypre_StructVectorBox(const_cast<hypre_StructVector*>(b), 0));
}

// Stencil entries in the order of the system's coefficients: centre, W, E, S, N, T, B.
constexpr int kOffsets[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Whether the coupling of the matrix now in A is much stronger along one axis than along the
// others: the mean size of the coefficients toward the neighbours along I, J and K, the largest
// at least twice the next.
bool one_axis_dominates(const Work* w) {
  double sum[3] = {0, 0, 0};
  long count[3] = {0, 0, 0};
  const PermsimPfmgArrays& a = w->at;
  for (int K = 1; K <= w->nk; ++K)
    for (int J = 1; J <= w->nj; ++J) {
      const long row = long(J - 1) * a.matrix_row + long(K - 1) * a.matrix_plane;
      for (int e = 1; e < 7; ++e) {
        const double* c = a.coefficient[e] + row;
        double s = 0;
        long n = 0;
        for (int i = 0; i < w->ni; ++i) {
          s += std::fabs(c[i]);
          n += c[i] != 0 ? 1 : 0;
        }
        sum[(e - 1) / 2] += s;
        count[(e - 1) / 2] += n;
      }
    }
  double mean[3];
  for (int d = 0; d < 3; ++d) mean[d] = count[d] > 0 ? sum[d] / double(count[d]) : 0;
  std::sort(mean, mean + 3);
  return mean[2] >= 2 * mean[1];
}

// The preconditioner: one PFMG V-cycle of Galerkin coarse operators, with one
// nonsymmetric red/black Gauss-Seidel sweep before and after (relaxation type 3): on the
// benchmark's matrices this took the fewest seconds, 1.5 to 2 times fewer than the weighted
// Jacobi smoother. The library skips the sweeps of some levels by default, which pays where the
// coupling is about as strong along every axis (on the benchmark's single-layer and cubic-block
// grids, 20 to 25 % less time a solve), and costs where one axis dominates, as K does on the
// 10-layer grids (20 to 35 % more): there every level is relaxed. The setup makes the hierarchy
// of the matrix now in A.
void make_hierarchy(Work* w) {
  drop_hierarchy(w);
  HYPRE_StructPFMGCreate(MPI_COMM_SELF, &w->precond);
  HYPRE_StructPFMGSetMaxIter(w->precond, 1);
  HYPRE_StructPFMGSetTol(w->precond, 0.0);
  HYPRE_StructPFMGSetZeroGuess(w->precond);
  HYPRE_StructPFMGSetRelaxType(w->precond, 3);
  HYPRE_StructPFMGSetRAPType(w->precond, 0);
  HYPRE_StructPFMGSetNumPreRelax(w->precond, 1);
  HYPRE_StructPFMGSetNumPostRelax(w->precond, 1);
  HYPRE_StructPFMGSetSkipRelax(w->precond, one_axis_dominates(w) ? 0 : 1);
  HYPRE_StructPFMGSetup(w->precond, w->A, w->b, w->x);
}

struct Pass {
  HYPRE_Int iterations = 0;
  HYPRE_Real residual = 0;
  PermsimPfmgStop stop = PERMSIM_PFMG_ITERATION_LIMIT;
};

// The stop for a divisor or step of the iteration that cannot be used: not a finite number, or zero.
PermsimPfmgStop unusable(double value) { return std::isfinite(value) ? PERMSIM_PFMG_BREAKDOWN : PERMSIM_PFMG_NOT_FINITE; }

class Blocks {
 public:
  Blocks(Work* w, int threads) : w_(w), threads_(threads < 1 ? 1 : threads), rows_(w->nj * w->nk) {
  }
  static double* data(HYPRE_StructVector u) {
    return hypre_StructVectorData(reinterpret_cast<hypre_StructVector*>(u));
  }
  // Calls f(row number, the row's first index in a vector from the box's first block, the same in
  // the matrix's arrays) for every row.
  template <class F>
  void rows(F f) const {
    const int nj = w_->nj;
    const long vrow = w_->at.vector_row, vplane = w_->at.vector_plane;
    const long mrow = w_->at.matrix_row, mplane = w_->at.matrix_plane;
#pragma omp parallel for num_threads(threads_) if (threads_ > 1) schedule(static)
    for (int r = 0; r < rows_; ++r) {
      const long J = r % nj, K = r / nj;
      f(r, J * vrow + K * vplane, J * mrow + K * mplane);
    }
  }
  // Sums over the blocks: f(row number, vector index, matrix index, the row's N sums) for every
  // row, then the rows' sums added in row order.
  template <int N, class F>
  std::array<double, N> sums(F f) const {
    w_->partial.resize(size_t(rows_) * N);
    double* part = w_->partial.data();
    rows([&](int r, long v, long m) {
      double acc[N] = {};
      f(v, m, acc);
      for (int n = 0; n < N; ++n) part[size_t(r) * N + size_t(n)] = acc[n];
    });
    std::array<double, N> total{};
    for (int r = 0; r < rows_; ++r)
      for (int n = 0; n < N; ++n) total[size_t(n)] += part[size_t(r) * N + size_t(n)];
    return total;
  }
  // One row of y = A u (u's values outside the box are zero, as are the coefficients toward them);
  // u and y point at the box's first block.
  void product(const double* U, double* Y, long v, long m) const {
    const double* const* c = w_->at.coefficient;
    const long sj = w_->at.vector_row, sk = w_->at.vector_plane;
    const double *c0 = c[0] + m, *c1 = c[1] + m, *c2 = c[2] + m, *c3 = c[3] + m, *c4 = c[4] + m, *c5 = c[5] + m,
                 *c6 = c[6] + m;
    const double* u0 = U + v;
    double* y0 = Y + v;
    for (int i = 0; i < w_->ni; ++i)
      y0[i] = c0[i] * u0[i] + c1[i] * u0[i - 1] + c2[i] * u0[i + 1] + c3[i] * u0[i - sj] + c4[i] * u0[i + sj] +
              c5[i] * u0[i - sk] + c6[i] * u0[i + sk];
  }
  // The start of u's values in the box, as an offset from its data.
  long first() const { return long(w_->at.x - data(w_->x)); }
  int ni() const { return w_->ni; }

 private:
  Work* w_;
  int threads_;
  int rows_;
};

// BiCGSTAB preconditioned (on the right) by one multigrid cycle, from the iterate in x to a
// residual norm of tolerance times the right side's norm. The residual is tested after each half
// of an iteration (the first half's iterate stands when it is close enough; the iteration then
// counts as one), and, when the recurrence's residual passes, the iterate's own residual b - A x
// is tested too; if that one fails, the iteration goes on from it. A breakdown (a zero or
// non-finite step) ends the iteration unconverged, the last iterate standing. Against the
// library's own BiCGSTAB, which tests only whole iterations, this took some 15 % less time a
// solve on one thread on the 10-layer benchmark grid, in as many iterations.
class Bicgstab {
 public:
  Bicgstab(Work* w, const PermsimPfmgSystem* s) : w_(w), s_(s), B_(w, s->threads), ni_(B_.ni()) {
    const long o = B_.first();
    X = Blocks::data(w->x) + o;
    Bv = Blocks::data(w->b) + o;
    R = Blocks::data(w->r) + o;
    R0 = Blocks::data(w->r0) + o;
    P = Blocks::data(w->p) + o;
    V = Blocks::data(w->v) + o;
    Q = Blocks::data(w->q) + o;
    T = Blocks::data(w->t) + o;
  }

  // The iterations; an iteration that did not break down has converged when the relative residual
  // it ends with is within the tolerance.
  Pass run() {
    iterations();
    if (out_.stop != PERMSIM_PFMG_BREAKDOWN && out_.stop != PERMSIM_PFMG_NOT_FINITE)
      out_.stop = out_.residual <= s_->tolerance ? PERMSIM_PFMG_CONVERGED : PERMSIM_PFMG_ITERATION_LIMIT;
    return out_;
  }

 private:
  void iterations() {
    const auto start = residual();
    scale_ = start[0] > 0 ? std::sqrt(start[0]) : 1;
    eps_ = s_->tolerance * scale_;
    out_.residual = std::sqrt(start[1]) / scale_;
    if (std::sqrt(start[1]) <= eps_) return;
    restart();
    rho_ = start[1];
    for (int k = 1; k <= s_->max_iterations; ++k) {
      out_.iterations = k;
      if (step()) return;
    }
    // Not converged within the iterations allowed: the residual is that of the last iterate.
    out_.residual = std::sqrt(residual()[1]) / scale_;
    if (!std::isfinite(out_.residual)) out_.stop = PERMSIM_PFMG_NOT_FINITE;
  }

  // One iteration; true when the iteration ends (converged, broken down).
  bool step() {
    precondition(w_->p);  // v = M^-1 p
    const double r0q = B_.sums<1>([&](long v, long m, double* acc) {
      B_.product(V, Q, v, m);
      for (int i = 0; i < ni_; ++i) acc[0] += R0[v + i] * Q[v + i];
    })[0];
    if (r0q == 0 || !std::isfinite(r0q)) return stop(unusable(r0q));
    const double alpha = rho_ / r0q;
    const double ss = advance(alpha, Q, nullptr)[0];
    if (passed(ss)) return confirmed();
    precondition(w_->r);  // v = M^-1 s
    const auto tt_tr = B_.sums<2>([&](long v, long m, double* acc) {
      B_.product(V, T, v, m);
      for (int i = 0; i < ni_; ++i) {
        acc[0] += T[v + i] * T[v + i];
        acc[1] += T[v + i] * R[v + i];
      }
    });
    const double omega = tt_tr[0] > 0 ? tt_tr[1] / tt_tr[0] : 0;
    if (omega == 0 || !std::isfinite(omega)) return stop(unusable(omega));
    const auto rr_r0r = advance(omega, T, R0);
    if (passed(rr_r0r[0])) return confirmed();
    const double beta = (rr_r0r[1] / rho_) * (alpha / omega);
    rho_ = rr_r0r[1];
    if (!std::isfinite(beta)) return stop(std::isfinite(rho_) ? PERMSIM_PFMG_BREAKDOWN : PERMSIM_PFMG_NOT_FINITE);
    B_.rows([&](int, long v, long) {
      for (int i = 0; i < ni_; ++i) P[v + i] = R[v + i] + beta * (P[v + i] - omega * Q[v + i]);
    });
    return false;
  }

  // x += a v, r -= a u, v = 0; the sums (r, r) and, with w given, (w, r).
  std::array<double, 2> advance(double a, const double* U, const double* W) {
    return B_.sums<2>([&](long v, long, double* acc) {
      for (int i = 0; i < ni_; ++i) {
        X[v + i] += a * V[v + i];
        R[v + i] -= a * U[v + i];
        V[v + i] = 0;
        acc[0] += R[v + i] * R[v + i];
        if (W) acc[1] += W[v + i] * R[v + i];
      }
    });
  }

  // The recurrence's residual, of square norm rr, is close enough.
  bool passed(double rr) {
    out_.residual = std::sqrt(rr) / scale_;
    return std::sqrt(rr) <= eps_;
  }

  // After the recurrence's residual passed: the iterate's own; true when it passes too, else the
  // iteration goes on from it.
  bool confirmed() {
    const double rr = residual()[1];
    out_.residual = std::sqrt(rr) / scale_;
    if (std::sqrt(rr) <= eps_) return stop(PERMSIM_PFMG_CONVERGED);
    restart();
    rho_ = rr;
    return false;
  }

  bool stop(PermsimPfmgStop why) {
    out_.stop = why;
    return true;
  }

  // The cycle is applied from a zero iterate: v is kept zero between its uses.
  void precondition(HYPRE_StructVector u) { HYPRE_StructPFMGSolve(w_->precond, w_->A, u, w_->v); }

  // r = b - A x, and (b, b), (r, r)
  std::array<double, 2> residual() {
    return B_.sums<2>([&](long v, long m, double* acc) {
      B_.product(X, R, v, m);
      for (int i = 0; i < ni_; ++i) {
        R[v + i] = Bv[v + i] - R[v + i];
        acc[0] += Bv[v + i] * Bv[v + i];
        acc[1] += R[v + i] * R[v + i];
      }
    });
  }

  // r0 = p = r, v = 0
  void restart() {
    B_.rows([&](int, long v, long) {
      for (int i = 0; i < ni_; ++i) {
        R0[v + i] = P[v + i] = R[v + i];
        V[v + i] = 0;
      }
    });
  }

  Work* w_;
  const PermsimPfmgSystem* s_;
  const Blocks B_;
  const int ni_;
  double *X, *Bv, *R, *R0, *P, *V, *Q, *T;
  double scale_ = 1, eps_ = 0, rho_ = 0;
  Pass out_;
};

bool converged(const Pass& p) { return p.stop == PERMSIM_PFMG_CONVERGED; }

// The hierarchy-reuse rule (the module's interface says why it holds). The hierarchy is made at
// the first solve, when the caller asks for a fresh one, and when the last solve dropped it; a
// solve on a kept hierarchy is given twice the iterations of the first solve on it and two more
// (one that has not converged by then is not worth the rest of the limit): after those the kept
// hierarchy no longer serves this matrix, and the solve starts again from the same iterate on a
// fresh one, with the whole limit. setups receives the hierarchies made.
Pass solve_with_hierarchy(Work* w, const PermsimPfmgSystem* s, bool fresh, int* setups) {
  *setups = 0;
  if (fresh || !w->precond) {
    make_hierarchy(w);
    *setups = 1;
    return Bicgstab(w, s).run();
  }
  hypre_StructVector* x = w->x;
  const HYPRE_Complex* data = hypre_StructVectorData(x);
  w->start.assign(data, data + hypre_StructVectorDataSize(x));
  PermsimPfmgSystem first = *s;
  if (w->fresh_iterations >= 0 && 2 * w->fresh_iterations + 2 < first.max_iterations)
    first.max_iterations = 2 * w->fresh_iterations + 2;
  const Pass p = Bicgstab(w, &first).run();
  if (converged(p)) return p;
  std::memcpy(hypre_StructVectorData(x), w->start.data(), w->start.size() * sizeof(double));
  make_hierarchy(w);
  *setups = 1;
  return Bicgstab(w, s).run();
}

// After a solve of `iterations`: the first solve on a fresh hierarchy sets the measure of the
// hierarchy; a later one that took more drops it, to be made afresh at the next solve.
void judge_hierarchy(Work* w, int iterations) {
  if (w->fresh_iterations < 0)
    w->fresh_iterations = iterations;
  else if (iterations > w->fresh_iterations)
    drop_hierarchy(w);
}

// The grid of the box, the seven-point stencil, the matrix, the right side, the iterate and the
// iteration's vectors; false (with the library's reason in why) when the library fails.
bool make_system(Work* w, char* why, int why_size) {
  HYPRE_Int lower[3] = {1, 1, 1}, upper[3] = {w->ni, w->nj, w->nk};
  HYPRE_StructGridCreate(MPI_COMM_SELF, 3, &w->grid);
  HYPRE_StructGridSetExtents(w->grid, lower, upper);
  HYPRE_StructGridAssemble(w->grid);
  HYPRE_StructStencilCreate(3, 7, &w->stencil);
  for (int e = 0; e < 7; ++e) {
    HYPRE_Int off[3] = {kOffsets[e][0], kOffsets[e][1], kOffsets[e][2]};
    HYPRE_StructStencilSetElement(w->stencil, e, off);
  }
  HYPRE_StructMatrixCreate(MPI_COMM_SELF, w->grid, w->stencil, &w->A);
  HYPRE_StructMatrixInitialize(w->A);
  HYPRE_StructVectorCreate(MPI_COMM_SELF, w->grid, &w->b);
  HYPRE_StructVectorInitialize(w->b);
  HYPRE_StructVectorCreate(MPI_COMM_SELF, w->grid, &w->x);
  HYPRE_StructVectorInitialize(w->x);
  for (HYPRE_StructVector* u : {&w->r, &w->r0, &w->p, &w->v, &w->q, &w->t}) {
    HYPRE_StructVectorCreate(MPI_COMM_SELF, w->grid, u);
    HYPRE_StructVectorInitialize(*u);
    HYPRE_StructVectorAssemble(*u);
  }
  if (HYPRE_GetError() == 0) return true;
  char text[256] = "";
  HYPRE_DescribeError(HYPRE_GetError(), text);
  HYPRE_ClearAllErrors();
  say(why, why_size, std::string("the multigrid library could not set up the grid: ") + text);
  return false;
}

// Where the values live: one box of data with its ghost layers, the entries of the matrix each in
// an array of its own. Every vector's storage is zeroed, the ghost layers around the box included
// (the products with the matrix read them, times a zero coefficient). False when the library laid
// the system out otherwise.
bool locate_system(Work* w, PermsimPfmgArrays* arrays) {
  hypre_StructMatrix* A = w->A;
  hypre_StructVector* b = w->b;
  hypre_StructVector* x = w->x;
  const hypre_Box* mbox = hypre_StructMatrixBox(A, 0);
  const hypre_Box* vbox = hypre_StructVectorBox(b, 0);
  if (hypre_BoxArraySize(hypre_StructMatrixDataSpace(A)) != 1 || hypre_BoxArraySize(hypre_StructVectorDataSpace(b)) != 1 ||
      hypre_StructMatrixSymmetric(A) || hypre_StructMatrixConstantCoefficient(A) ||
      !same_layout(x, b) || !same_layout(x, w->r) || !same_layout(x, w->r0) || !same_layout(x, w->p) ||
      !same_layout(x, w->v) || !same_layout(x, w->q) || !same_layout(x, w->t))
    return false;
  for (hypre_StructVector* u : {x, b, static_cast<hypre_StructVector*>(w->r), static_cast<hypre_StructVector*>(w->r0),
                                static_cast<hypre_StructVector*>(w->p), static_cast<hypre_StructVector*>(w->v),
                                static_cast<hypre_StructVector*>(w->q), static_cast<hypre_StructVector*>(w->t)})
    std::memset(hypre_StructVectorData(u), 0, size_t(hypre_StructVectorDataSize(u)) * sizeof(double));
  hypre_Index first;
  hypre_SetIndex3(first, 1, 1, 1);
  for (int e = 0; e < 7; ++e)
    arrays->coefficient[e] = hypre_StructMatrixBoxData(A, 0, e) + hypre_BoxIndexRank(const_cast<hypre_Box*>(mbox), first);
  arrays->matrix_row = long(hypre_BoxSizeX(mbox));
  arrays->matrix_plane = long(hypre_BoxSizeX(mbox)) * long(hypre_BoxSizeY(mbox));
  const HYPRE_Int vfirst = hypre_BoxIndexRank(const_cast<hypre_Box*>(vbox), first);
  arrays->rhs = hypre_StructVectorBoxData(b, 0) + vfirst;
  arrays->x = hypre_StructVectorBoxData(x, 0) + vfirst;
  arrays->vector_row = long(hypre_BoxSizeX(vbox));
  arrays->vector_plane = long(hypre_BoxSizeX(vbox)) * long(hypre_BoxSizeY(vbox));
  return true;
}

// The layout located, checked against the library's own way in: one value per entry, put in by
// the library at the far corner and found where the layout says (and then taken out again).
bool layout_confirmed(Work* w, const PermsimPfmgArrays& arrays) {
  HYPRE_Int upper[3] = {w->ni, w->nj, w->nk};
  HYPRE_Int entries[7] = {0, 1, 2, 3, 4, 5, 6};
  double probe[7] = {1, 2, 3, 4, 5, 6, 7};
  HYPRE_StructMatrixSetBoxValues(w->A, upper, upper, 7, entries, probe);
  double one = 8;
  HYPRE_StructVectorSetBoxValues(w->b, upper, upper, &one);
  const long mcorner = (w->ni - 1) + (w->nj - 1) * arrays.matrix_row + (w->nk - 1) * arrays.matrix_plane;
  const long vcorner = (w->ni - 1) + (w->nj - 1) * arrays.vector_row + (w->nk - 1) * arrays.vector_plane;
  bool same = arrays.rhs[vcorner] == 8;
  for (int e = 0; e < 7; ++e) same = same && arrays.coefficient[e][mcorner] == probe[e];
  const double zeros[7] = {0, 0, 0, 0, 0, 0, 0};
  HYPRE_StructMatrixSetBoxValues(w->A, upper, upper, 7, entries, const_cast<double*>(zeros));
  HYPRE_StructVectorSetConstantValues(w->b, 0);
  const bool ok = same && HYPRE_GetError() == 0;
  HYPRE_ClearAllErrors();
  return ok;
}

}  // namespace

extern "C" {

void* permsim_pfmg_open(int ni, int nj, int nk, PermsimPfmgArrays* arrays, char* why, int why_size) {
  if (ni < 1 || nj < 1 || nk < 1) {
    say(why, why_size, "the grid has no blocks");
    return nullptr;
  }
  if (!start_runtime(why, why_size)) return nullptr;
  Work* w = new Work;
  w->ni = ni;
  w->nj = nj;
  w->nk = nk;
  if (!make_system(w, why, why_size)) {
    release(w);
    return nullptr;
  }
  if (!locate_system(w, arrays) || !layout_confirmed(w, *arrays)) {
    say(why, why_size, "the multigrid library laid out the system in an unexpected way");
    release(w);
    return nullptr;
  }
  w->at = *arrays;
  return w;
}

int permsim_pfmg_solve(void* work, const PermsimPfmgSystem* s, int fresh, PermsimPfmgOutcome* out, char* why,
                       int why_size) {
  Work* w = static_cast<Work*>(work);
  if (!w) {
    say(why, why_size, "the multigrid pressure solver was not opened");
    return 1;
  }
  HYPRE_StructMatrixAssemble(w->A);
  HYPRE_StructVectorAssemble(w->b);
  HYPRE_StructVectorAssemble(w->x);
  const Pass p = solve_with_hierarchy(w, s, fresh != 0, &out->setups);
  judge_hierarchy(w, int(p.iterations));
  if (HYPRE_GetError() != 0) {
    HYPRE_ClearAllErrors();
    say(why, why_size, "the multigrid library could not return the solution");
    return 1;
  }
  out->iterations = int(p.iterations);
  out->relative_residual = double(p.residual);
  out->converged = converged(p) ? 1 : 0;
  out->stop = p.stop;
  return 0;
}

void permsim_pfmg_close(void* work) { release(static_cast<Work*>(work)); }

}  // extern "C"
