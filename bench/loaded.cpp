// The loaded-machine family: K copies of the same run started at once, as a study of K cases on
// K workers starts them, each copy in its own folder with OMP_NUM_THREADS = T. The time is the wall
// time until the last copy ends; with K = the processors, copies on T > 1 threads hold more
// threads than there are cores, and the figure shows what the threads cost or gain there.
#include "bench/loaded.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch.h"

namespace fs = std::filesystem;

namespace permsim_bench {

namespace {

int processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// Starts the program in dir with the environment entries env, its output streams to files there.
pid_t start(const fs::path& dir, const std::string& exe, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    const int o = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::map<std::string, std::map<std::string, std::vector<double>>> g_loaded;

void BM_Loaded(benchmark::State& state, LoadedCase c, std::string exe, int copies, int threads, bool spin) {
  std::vector<std::string> env{"OMP_NUM_THREADS=" + std::to_string(threads)};
  if (spin) env.emplace_back("GOMP_SPINCOUNT=300000");
  for (auto _ : state) {
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (int k = 0; k < copies; ++k) {
      dirs.push_back(std::make_unique<TempDir>("permsim-loaded"));
      std::ofstream(dirs.back()->path() / "INPUT.DAT", std::ios::binary) << c.deck;
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int k = 0; k < copies; ++k) pids.push_back(start(dirs[size_t(k)]->path(), exe, env));
    int failed = 0;
    for (pid_t p : pids) {
      int st = 0;
      if (waitpid(p, &st, 0) != p || !WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (failed > 0) {
      state.SkipWithError((std::to_string(failed) + " of the copies failed").c_str());
      break;
    }
    state.SetIterationTime(wall);
    g_loaded[c.name + " K=" + std::to_string(copies)][std::string(spin ? "spin" : "permsim") + " T" +
                                                     std::to_string(threads)]
        .push_back(wall);
  }
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0) state.counters["load_1min"] = load[0];
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

void register_loaded_benchmarks(const std::vector<LoadedCase>& cases, const std::string& permsim_exe) {
  const int k = processors();
  for (const LoadedCase& c : cases)
    for (const auto& [threads, spin] : std::vector<std::pair<int, bool>>{{1, false}, {4, false}, {4, true}})
      benchmark::RegisterBenchmark(("BM_Loaded/" + c.name + "/copies:" + std::to_string(k) + "/threads:" +
                                    std::to_string(threads) + "/wait:" + (spin ? "spin" : "permsim"))
                                       .c_str(),
                                   BM_Loaded, c, permsim_exe, k, threads, spin)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
}

void print_loaded_table(std::FILE* out) {
  if (g_loaded.empty()) return;
  std::fprintf(out, "\nK copies at once (median wall seconds until the last ends; T = OMP_NUM_THREADS of each copy;\n"
                    "spin = the runtime's default waiting, GOMP_SPINCOUNT=300000):\n");
  std::fprintf(out, "%-28s %10s %10s %10s %12s %12s\n", "case", "T1", "T4", "T4 spin", "T4/T1", "T4 spin/T1");
  for (const auto& [row, cols] : g_loaded) {
    auto med = [&](const char* col) {
      auto it = cols.find(col);
      return it == cols.end() || it->second.empty() ? 0.0 : median(it->second);
    };
    const double t1 = med("permsim T1"), t4 = med("permsim T4"), s4 = med("spin T4");
    std::fprintf(out, "%-28s %10.2f %10.2f %10.2f %12.2f %12.2f\n", row.c_str(), t1, t4, s4, t1 > 0 ? t4 / t1 : 0,
                 t1 > 0 ? s4 / t1 : 0);
  }
}

}  // namespace permsim_bench
