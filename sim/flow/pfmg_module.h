// The interface of the multigrid pressure solver's module (METHOD 4). The module, built from
// sim/flow/hypre/, holds everything that needs the multigrid library and its message-passing
// runtime; the simulator loads it at the first solve that asks for it, so a run with another
// method neither loads those libraries nor starts the runtime. Plain C types only: the two
// sides meet through dlsym.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A seven-point system on an NI x NJ x NK box of blocks, I fastest, then J, then K (block
// (I,J,K) at index (I-1) + NI*((J-1) + NJ*(K-1))). Seven coefficients per block in the order
// centre, W (I-1), E (I+1), S (J-1), N (J+1), T (K-1), B (K+1); a coefficient toward a block
// outside the box is zero.
struct PermsimPfmgSystem {
  int ni, nj, nk;
  const double* coefficients;  // 7 per block
  const double* rhs;           // 1 per block
  double* x;                   // the initial iterate on entry, the last iterate on return
  int max_iterations;          // at least 1
  double tolerance;            // on the residual norm relative to the norm of the right side
};

struct PermsimPfmgOutcome {
  int iterations;            // iterations taken
  double relative_residual;  // residual norm / right-side norm of the last iterate
  int converged;             // 1 when relative_residual <= tolerance
};

// Makes the solver's grid, matrix and vectors for one box size (and, at the first call of the
// process, starts the message-passing runtime on this process alone). Returns null and writes
// a reason into why (of size why_size) when it cannot.
typedef void* (*PermsimPfmgOpen)(int ni, int nj, int nk, char* why, int why_size);
// Solves one system on an opened box of the same size; returns 0 (converged or not, as outcome
// says; a breakdown of the iteration counts as not converged), or nonzero with a reason in why
// when no iterate can be returned.
typedef int (*PermsimPfmgSolve)(void* work, const struct PermsimPfmgSystem* system,
                                struct PermsimPfmgOutcome* outcome, char* why, int why_size);
// Releases what open made.
typedef void (*PermsimPfmgClose)(void* work);

#ifdef __cplusplus
}
#endif
