// Whole runs of the refined waterflood family side by side with OPM Flow (bench/peers.cpp).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace permsim_bench {

// One folder of bench/peers/: the permsim deck and, beside it, the same case for OPM Flow.
struct PeerCase {
  std::string name;
  std::string permsim_deck;  // INPUT.DAT
  std::string flow_name;     // NAME.DATA
  std::string flow_deck;
  std::string permsim_exe;
  double blocks = 0;
};

// The six cases of the family from folder (bench/peers), smallest first.
std::vector<PeerCase> load_peer_cases(const std::filesystem::path& folder, const std::string& permsim_exe);

// BM_Peer/CASE/days:D/method:M/threads:T for METHOD 2 and 4 and 1, 2 and 4 threads, and
// BM_PeerFlow/CASE/days:D when `flow` is on the PATH: whole runs (days:0) of the cases under 5000
// blocks, the first 20 days of the 20 000- and 25 000-block ones (and their whole runs when
// whole_large is set), the first 0.25 day of the 200 000-block case and the first 0.1 day of the
// 1 000 000-block one (1 and 4 threads).
void register_peer_benchmarks(const std::vector<PeerCase>& cases, bool whole_large);

// BM_PeerInjector/scale-200x200x5/kind:2 and kind:5 (the first 0.25 day, one thread), when the
// shared peer cases (shared_peers, beside the repository) hold that case.
void register_injector_benchmarks(const std::filesystem::path& shared_peers, const std::string& permsim_exe);

// The side-by-side table of the whole runs timed so far (medians, ratios to OPM Flow).
void print_peer_table(std::FILE* out);

}  // namespace permsim_bench
