// The multigrid pressure solver's module: BiCGSTAB preconditioned by one structured-grid
// multigrid (PFMG) cycle, on hypre's Struct interface, one process. Loaded by the simulator at the
// first solve with METHOD 4 (sim/flow/pfmg.cpp); nothing else in the program links hypre or MPI.
#include <HYPRE.h>
#include <HYPRE_struct_ls.h>
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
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

// Starts MPI once per process unless the caller has started it. A program started without a
// launcher becomes a singleton; the settings below keep that start quick (about 0.04 s instead of
// 0.4 s with Open MPI: no daemon is started and no network is probed). They are set only for
// the start and only where neither a launcher nor the user has chosen them. A singleton ends
// without MPI_Finalize (Open MPI needs none there, and finalizing unloads the runtime's plugins
// with blocks the leak checker can then no longer attribute); under a launcher, which expects it,
// MPI is finalized at exit.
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
  std::vector<std::string> set;
  const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK") || std::getenv("PMI_RANK");
  if (!launched) {
    const char* quick[][2] = {{"OMPI_MCA_ess_singleton_isolated", "1"}, {"OMPI_MCA_pml", "ob1"}, {"OMPI_MCA_btl", "self"}};
    for (const auto& kv : quick)
      if (!std::getenv(kv[0]) && setenv(kv[0], kv[1], 0) == 0) set.emplace_back(kv[0]);
  }
  const int rc = MPI_Init(nullptr, nullptr);
  for (const std::string& name : set) unsetenv(name.c_str());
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
};

void release(Work* w) {
  if (!w) return;
  if (w->x) HYPRE_StructVectorDestroy(w->x);
  if (w->b) HYPRE_StructVectorDestroy(w->b);
  if (w->A) HYPRE_StructMatrixDestroy(w->A);
  if (w->stencil) HYPRE_StructStencilDestroy(w->stencil);
  if (w->grid) HYPRE_StructGridDestroy(w->grid);
  delete w;
}

// Stencil entries in the order of the system's coefficients: centre, W, E, S, N, T, B.
constexpr int kOffsets[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

}  // namespace

extern "C" {

void* permsim_pfmg_open(int ni, int nj, int nk, char* why, int why_size) {
  if (ni < 1 || nj < 1 || nk < 1) {
    say(why, why_size, "the grid has no blocks");
    return nullptr;
  }
  if (!start_runtime(why, why_size)) return nullptr;
  Work* w = new Work;
  w->ni = ni;
  w->nj = nj;
  w->nk = nk;
  HYPRE_Int lower[3] = {1, 1, 1}, upper[3] = {ni, nj, nk};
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
  if (HYPRE_GetError() != 0) {
    char text[256] = "";
    HYPRE_DescribeError(HYPRE_GetError(), text);
    HYPRE_ClearAllErrors();
    say(why, why_size, std::string("the multigrid library could not set up the grid: ") + text);
    release(w);
    return nullptr;
  }
  return w;
}

int permsim_pfmg_solve(void* work, const PermsimPfmgSystem* s, PermsimPfmgOutcome* out, char* why, int why_size) {
  Work* w = static_cast<Work*>(work);
  if (!w || s->ni != w->ni || s->nj != w->nj || s->nk != w->nk) {
    say(why, why_size, "the system does not fit the opened grid");
    return 1;
  }
  HYPRE_Int lower[3] = {1, 1, 1}, upper[3] = {w->ni, w->nj, w->nk};
  HYPRE_Int entries[7] = {0, 1, 2, 3, 4, 5, 6};
  HYPRE_StructMatrixSetBoxValues(w->A, lower, upper, 7, entries, const_cast<double*>(s->coefficients));
  HYPRE_StructMatrixAssemble(w->A);
  HYPRE_StructVectorSetBoxValues(w->b, lower, upper, const_cast<double*>(s->rhs));
  HYPRE_StructVectorAssemble(w->b);
  HYPRE_StructVectorSetBoxValues(w->x, lower, upper, s->x);
  HYPRE_StructVectorAssemble(w->x);

  HYPRE_StructSolver solver = nullptr, precond = nullptr;
  HYPRE_StructBiCGSTABCreate(MPI_COMM_SELF, &solver);
  HYPRE_StructBiCGSTABSetTol(solver, s->tolerance);
  HYPRE_StructBiCGSTABSetMaxIter(solver, s->max_iterations);
  HYPRE_StructBiCGSTABSetLogging(solver, 0);  // nothing printed, also on a breakdown
  HYPRE_StructPFMGCreate(MPI_COMM_SELF, &precond);
  HYPRE_StructPFMGSetMaxIter(precond, 1);
  HYPRE_StructPFMGSetTol(precond, 0.0);
  HYPRE_StructPFMGSetZeroGuess(precond);
  // One V-cycle of Galerkin coarse operators with one red/black Gauss-Seidel sweep before and
  // after (the nonsymmetric ordering): on the benchmark's matrices this took the fewest seconds,
  // 1.5 to 2 times fewer than the weighted Jacobi smoother.
  HYPRE_StructPFMGSetRelaxType(precond, 3);
  HYPRE_StructPFMGSetRAPType(precond, 0);
  HYPRE_StructPFMGSetNumPreRelax(precond, 1);
  HYPRE_StructPFMGSetNumPostRelax(precond, 1);
  HYPRE_StructBiCGSTABSetPrecond(solver, HYPRE_StructPFMGSolve, HYPRE_StructPFMGSetup, precond);
  HYPRE_StructBiCGSTABSetup(solver, w->A, w->b, w->x);
  HYPRE_StructBiCGSTABSolve(solver, w->A, w->b, w->x);
  HYPRE_Int iterations = 0;
  HYPRE_Real residual = 0;
  HYPRE_StructBiCGSTABGetNumIterations(solver, &iterations);
  HYPRE_StructBiCGSTABGetFinalRelativeResidualNorm(solver, &residual);
  HYPRE_StructPFMGDestroy(precond);
  HYPRE_StructBiCGSTABDestroy(solver);

  // Slow convergence, and a breakdown of the iteration, are reported by the caller like the line
  // solver's: the last iterate stands.
  const HYPRE_Int err = HYPRE_GetError();
  HYPRE_ClearAllErrors();
  HYPRE_StructVectorGetBoxValues(w->x, lower, upper, s->x);
  if (HYPRE_GetError() != 0) {
    HYPRE_ClearAllErrors();
    say(why, why_size, "the multigrid library could not return the solution");
    return 1;
  }
  out->iterations = int(iterations);
  out->relative_residual = double(residual);
  out->converged = (err & ~HYPRE_ERROR_CONV) == 0 && residual <= s->tolerance ? 1 : 0;
  return 0;
}

void permsim_pfmg_close(void* work) { release(static_cast<Work*>(work)); }

}  // extern "C"
