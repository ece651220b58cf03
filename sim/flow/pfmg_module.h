// The interface of the multigrid pressure solver's module (METHOD 4). The module, built from
// sim/flow/hypre/, holds everything that needs the multigrid library and its message-passing
// runtime; the simulator loads it at the first solve that asks for it, so a run with another
// method neither loads those libraries nor starts the runtime. Plain C types only: the two
// sides meet through dlsym.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A seven-point system on an NI x NJ x NK box of blocks. The caller writes it straight into the
// module's own storage: seven coefficients per block in the order centre, W (I-1), E (I+1),
// S (J-1), N (J+1), T (K-1), B (K+1) (a coefficient toward a block outside the box is zero), the
// right side and the initial iterate; the last iterate is read back from the same place. The
// value of block (I,J,K) is at base[(I-1) + (J-1)*row + (K-1)*plane], with the strides of the
// matrix for the coefficients and those of the vectors for rhs and x.
struct PermsimPfmgArrays {
  double* coefficient[7];
  long matrix_row, matrix_plane;
  double* rhs;
  double* x;
  long vector_row, vector_plane;
};

struct PermsimPfmgSystem {
  int max_iterations;  // at least 1
  double tolerance;    // on the residual norm relative to the norm of the right side
  int threads;         // threads for the iteration's vector operations (the cycle itself runs on one)
};

// Why a solve stopped.
enum PermsimPfmgStop {
  PERMSIM_PFMG_CONVERGED = 0,        // the relative residual reached the tolerance
  PERMSIM_PFMG_ITERATION_LIMIT = 1,  // the iterations allowed were taken
  PERMSIM_PFMG_BREAKDOWN = 2,        // the iteration could go no further (a zero step or divisor)
  PERMSIM_PFMG_NOT_FINITE = 3        // a value of the iteration was no longer a finite number
};

struct PermsimPfmgOutcome {
  int iterations;            // iterations taken (by the last attempt)
  double relative_residual;  // residual norm / right-side norm of the last iterate
  int converged;             // 1 when relative_residual <= tolerance
  int setups;                // multigrid hierarchies made for this solve: 0 (the kept one served), 1 or 2
  int stop;                  // a PermsimPfmgStop
};

// Makes the solver's grid, matrix and vectors for one box size (and, at the first call of the
// process, starts the message-passing runtime on this process alone) and says where the system
// goes. Returns null and writes a reason into why (of size why_size) when it cannot.
typedef void* (*PermsimPfmgOpen)(int ni, int nj, int nk, struct PermsimPfmgArrays* arrays, char* why,
                                 int why_size);
// Solves the system now in the arrays; returns 0 (converged or not, and why it stopped, as outcome
// says), or nonzero with a reason in why when no iterate can be returned.
//
// The multigrid hierarchy (the coarse grids' operators and the transfers between them) is made
// from the matrix of one solve and kept for the next ones, whose matrices differ little from it:
// it serves only as the preconditioner, so the iterate still reaches the tolerance on the
// system solved, in perhaps more iterations. It is made afresh at the first solve, at every solve
// when fresh is nonzero, at the solve after one that took more iterations than the first solve
// on the last fresh hierarchy, and within a solve that has not converged on a kept one after
// twice those iterations and two more: that solve restarts from the initial iterate, and the
// outcome gives the iterations of the restart.
typedef int (*PermsimPfmgSolve)(void* work, const struct PermsimPfmgSystem* system, int fresh,
                                struct PermsimPfmgOutcome* outcome, char* why, int why_size);
// Releases what open made.
typedef void (*PermsimPfmgClose)(void* work);

#ifdef __cplusplus
}
#endif
