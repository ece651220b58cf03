// Runs on a loaded machine (bench/loaded.cpp): K copies of one run at once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace permsim_bench {

struct LoadedCase {
  std::string name;  // part of the benchmark's name
  std::string deck;  // INPUT.DAT
};

// BM_Loaded/CASE/copies:K/threads:T/wait:W for K = the processors this process may use, T = 1 and
// 4 and W = permsim (the program's own waiting: its threads sleep as they wait) or spin (the
// runtime's default, GOMP_SPINCOUNT=300000: a waiting thread spins a while on its core first).
void register_loaded_benchmarks(const std::vector<LoadedCase>& cases, const std::string& permsim_exe);

// The side-by-side table of the loaded runs timed so far: each run's median against K copies on
// one thread.
void print_loaded_table(std::FILE* out);

}  // namespace permsim_bench
