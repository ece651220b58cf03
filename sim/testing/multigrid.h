// Tests of the multigrid pressure solver (METHOD 4) in a build without it (configured without hypre
// or MPI, or with PERMSIM_MULTIGRID=OFF): they skip, saying why.
#pragma once

#include <gtest/gtest.h>

#ifdef PERMSIM_NO_MULTIGRID
#define PERMSIM_NEEDS_MULTIGRID() GTEST_SKIP() << "permsim was built without the multigrid solver"
#else
#define PERMSIM_NEEDS_MULTIGRID() static_cast<void>(0)
#endif
