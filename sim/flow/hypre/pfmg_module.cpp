// The multigrid pressure solver's module: BiCGSTAB preconditioned by one structured-grid
// multigrid (PFMG) cycle, on hypre's Struct interface, one process. Loaded by the simulator at the
// first solve with METHOD 4 (sim/flow/pfmg.cpp); nothing else in the program links hypre or MPI.
#include <HYPRE.h>
#include <HYPRE_struct_ls.h>
#include <_hypre_struct_mv.h>
#include <mpi.h>

#include <algorithm>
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
  // The solver and its preconditioner, with the hierarchy made by the last setup.
  HYPRE_StructSolver solver = nullptr, precond = nullptr;
  int fresh_iterations = -1;  // iterations of the first solve on that hierarchy (-1: none yet)
  PermsimPfmgArrays at{};     // where the system lives
  std::vector<double> start;  // the initial iterate (all of x's storage), for a restart
};

void drop_solver(Work* w) {
  if (w->solver) HYPRE_StructBiCGSTABDestroy(w->solver);
  if (w->precond) HYPRE_StructPFMGDestroy(w->precond);
  w->solver = nullptr;
  w->precond = nullptr;
  w->fresh_iterations = -1;
}

void release(Work* w) {
  if (!w) return;
  drop_solver(w);
  if (w->x) HYPRE_StructVectorDestroy(w->x);
  if (w->b) HYPRE_StructVectorDestroy(w->b);
  if (w->A) HYPRE_StructMatrixDestroy(w->A);
  if (w->stencil) HYPRE_StructStencilDestroy(w->stencil);
  if (w->grid) HYPRE_StructGridDestroy(w->grid);
  delete w;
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

// BiCGSTAB preconditioned by one PFMG V-cycle of Galerkin coarse operators, with one
// nonsymmetric red/black Gauss-Seidel sweep before and after (relaxation type 3): on the
// benchmark's matrices this took the fewest seconds, 1.5 to 2 times fewer than the weighted
// Jacobi smoother. The library skips the sweeps of some levels by default, which pays where the
// coupling is about as strong along every axis (on the benchmark's single-layer and cubic-block
// grids, 20 to 25 % less time a solve), and costs where one axis dominates, as K does on the
// 10-layer grids (20 to 35 % more): there every level is relaxed. The setup makes the hierarchy
// of the matrix now in A.
void make_solver(Work* w) {
  drop_solver(w);
  HYPRE_StructPFMGCreate(MPI_COMM_SELF, &w->precond);
  HYPRE_StructPFMGSetMaxIter(w->precond, 1);
  HYPRE_StructPFMGSetTol(w->precond, 0.0);
  HYPRE_StructPFMGSetZeroGuess(w->precond);
  HYPRE_StructPFMGSetRelaxType(w->precond, 3);
  HYPRE_StructPFMGSetRAPType(w->precond, 0);
  HYPRE_StructPFMGSetNumPreRelax(w->precond, 1);
  HYPRE_StructPFMGSetNumPostRelax(w->precond, 1);
  HYPRE_StructPFMGSetSkipRelax(w->precond, one_axis_dominates(w) ? 0 : 1);
  HYPRE_StructBiCGSTABCreate(MPI_COMM_SELF, &w->solver);
  HYPRE_StructBiCGSTABSetLogging(w->solver, 0);  // nothing printed, also on a breakdown
  HYPRE_StructBiCGSTABSetPrecond(w->solver, HYPRE_StructPFMGSolve, HYPRE_StructPFMGSetup, w->precond);
  HYPRE_StructBiCGSTABSetup(w->solver, w->A, w->b, w->x);
}

struct Pass {
  HYPRE_Int iterations = 0;
  HYPRE_Real residual = 0;
  HYPRE_Int error = 0;
};

Pass iterate(Work* w, const PermsimPfmgSystem* s) {
  Pass p;
  HYPRE_StructBiCGSTABSetTol(w->solver, s->tolerance);
  HYPRE_StructBiCGSTABSetMaxIter(w->solver, s->max_iterations);
  HYPRE_StructBiCGSTABSolve(w->solver, w->A, w->b, w->x);
  HYPRE_StructBiCGSTABGetNumIterations(w->solver, &p.iterations);
  HYPRE_StructBiCGSTABGetFinalRelativeResidualNorm(w->solver, &p.residual);
  p.error = HYPRE_GetError();
  HYPRE_ClearAllErrors();
  return p;
}

bool converged(const Pass& p, const PermsimPfmgSystem* s) {
  return (p.error & ~HYPRE_ERROR_CONV) == 0 && p.residual <= s->tolerance;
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

  // Where the values live: one box of data with its ghost layers, the entries of the matrix
  // each in an array of its own.
  hypre_StructMatrix* A = w->A;
  hypre_StructVector* b = w->b;
  hypre_StructVector* x = w->x;
  hypre_Index first;
  hypre_SetIndex3(first, 1, 1, 1);
  const hypre_Box* mbox = hypre_StructMatrixBox(A, 0);
  const hypre_Box* vbox = hypre_StructVectorBox(b, 0);
  if (hypre_BoxArraySize(hypre_StructMatrixDataSpace(A)) != 1 || hypre_BoxArraySize(hypre_StructVectorDataSpace(b)) != 1 ||
      hypre_StructMatrixSymmetric(A) || hypre_StructMatrixConstantCoefficient(A) ||
      hypre_StructVectorDataIndices(b)[0] != hypre_StructVectorDataIndices(x)[0]) {
    say(why, why_size, "the multigrid library laid out the system in an unexpected way");
    release(w);
    return nullptr;
  }
  for (int e = 0; e < 7; ++e)
    arrays->coefficient[e] = hypre_StructMatrixBoxData(A, 0, e) + hypre_BoxIndexRank(const_cast<hypre_Box*>(mbox), first);
  arrays->matrix_row = long(hypre_BoxSizeX(mbox));
  arrays->matrix_plane = long(hypre_BoxSizeX(mbox)) * long(hypre_BoxSizeY(mbox));
  const HYPRE_Int vfirst = hypre_BoxIndexRank(const_cast<hypre_Box*>(vbox), first);
  arrays->rhs = hypre_StructVectorBoxData(b, 0) + vfirst;
  arrays->x = hypre_StructVectorBoxData(x, 0) + vfirst;
  arrays->vector_row = long(hypre_BoxSizeX(vbox));
  arrays->vector_plane = long(hypre_BoxSizeX(vbox)) * long(hypre_BoxSizeY(vbox));
  w->at = *arrays;

  // The layout read above, checked against the library's own way in: one value per entry, put
  // in by the library at the far corner and found where the layout says.
  HYPRE_Int entries[7] = {0, 1, 2, 3, 4, 5, 6};
  double probe[7] = {1, 2, 3, 4, 5, 6, 7};
  HYPRE_StructMatrixSetBoxValues(w->A, upper, upper, 7, entries, probe);
  double one = 8;
  HYPRE_StructVectorSetBoxValues(w->b, upper, upper, &one);
  const long mcorner = (ni - 1) + (nj - 1) * arrays->matrix_row + (nk - 1) * arrays->matrix_plane;
  const long vcorner = (ni - 1) + (nj - 1) * arrays->vector_row + (nk - 1) * arrays->vector_plane;
  bool same = arrays->rhs[vcorner] == 8;
  for (int e = 0; e < 7; ++e) same = same && arrays->coefficient[e][mcorner] == probe[e];
  const double zeros[7] = {0, 0, 0, 0, 0, 0, 0};
  HYPRE_StructMatrixSetBoxValues(w->A, upper, upper, 7, entries, const_cast<double*>(zeros));
  HYPRE_StructVectorSetConstantValues(w->b, 0);
  if (!same || HYPRE_GetError() != 0) {
    HYPRE_ClearAllErrors();
    say(why, why_size, "the multigrid library laid out the system in an unexpected way");
    release(w);
    return nullptr;
  }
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
  out->setups = 0;
  if (fresh || !w->solver) {
    make_solver(w);
    out->setups = 1;
  }
  const bool kept = out->setups == 0;
  hypre_StructVector* x = w->x;
  if (kept) {
    const HYPRE_Complex* data = hypre_StructVectorData(x);
    w->start.assign(data, data + hypre_StructVectorDataSize(x));
  }
  // On a kept hierarchy the iteration is given twice the iterations of its first solve and two
  // more: one that has not converged by then is not worth the rest of the limit. The kept
  // hierarchy no longer serves this matrix: a fresh one, from the same start, with the whole limit.
  PermsimPfmgSystem first = *s;
  if (kept && w->fresh_iterations >= 0 && 2 * w->fresh_iterations + 2 < first.max_iterations)
    first.max_iterations = 2 * w->fresh_iterations + 2;
  Pass p = iterate(w, &first);
  if (kept && !converged(p, s)) {
    std::memcpy(hypre_StructVectorData(x), w->start.data(), w->start.size() * sizeof(double));
    make_solver(w);
    out->setups = 1;
    p = iterate(w, s);
  }
  if (w->fresh_iterations < 0)
    w->fresh_iterations = int(p.iterations);
  else if (int(p.iterations) > w->fresh_iterations)
    drop_solver(w);  // made afresh at the next solve
  if (HYPRE_GetError() != 0) {
    HYPRE_ClearAllErrors();
    say(why, why_size, "the multigrid library could not return the solution");
    return 1;
  }
  out->iterations = int(p.iterations);
  out->relative_residual = double(p.residual);
  out->converged = converged(p, s) ? 1 : 0;
  return 0;
}

void permsim_pfmg_close(void* work) { release(static_cast<Work*>(work)); }

}  // extern "C"
