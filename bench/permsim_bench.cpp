// Benchmark program of permsim, run by hand (never by CI):
//   permsim_bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] ...
// Every run is a whole permsim run (start-up, deck, all steps, all reports) in a private temporary
// folder, timed around permsim::permsim_main() only (making and removing the folder is not timed).
// Families:
//   BM_Example/NAME           each deck under examples/
//   BM_Run/II/JJ/KK/STEPS/MAPS a generated waterflood deck (bench/decks.h); MAPS 1 = well report,
//                              step report and every map after every step, 0 = none of them
//   BM_ChildPeakMemory/...    the same deck run by the built permsim program as a child process;
//                              reports the child's peak resident memory (getrusage of the child)
//   BM_ReportLines/varied:V   100 000 lines of the layout 1X, 20F6.0 through textio::Report
//   BM_Solve/DECK/steps:S/method:M  one pressure solve alone, METHOD 2 or 4 (bench/solve.h)
//   BM_Loaded/CASE/copies:K/threads:T/wait:W  K copies of a run at once (K = the processors), each
//                              on T threads (bench/loaded.h)
//   BM_Peer/CASE/days:D/method:M/threads:T  a whole run of a case of bench/peers/ by the permsim
//                              program (the first D days; 0 = the whole period); BM_PeerFlow/CASE/
//                              days:D the same case run by OPM Flow where `flow` is installed, and
//                              a side-by-side table with the ratios at the end (bench/peers.h)
// Counters: per_step and per_block_step are seconds per time step and per block and step of the
// whole run (start-up included; subtract the STEPS = 0 run for the marginal cost).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "bench/decks.h"
#include "bench/loaded.h"
#include "bench/peers.h"
#include "bench/solve.h"
#include "sim/driver/driver.h"
#include "sim/flow/flow.h"
#include "textio/report.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Rows of a summary report: the lines after its heading whose first word is a step number.
int summary_rows(const fs::path& p) {
  std::istringstream in(read_file(p));
  std::string l;
  int rows = 0;
  while (std::getline(in, l)) {
    size_t i = l.find_first_not_of(' ');
    if (i == std::string::npos || i > 8) continue;
    size_t j = i;
    while (j < l.size() && l[j] >= '0' && l[j] <= '9') ++j;
    if (j > i && j < l.size() && l[j] == ' ') ++rows;
  }
  return rows;
}

struct RunResult {
  int status = 0;
  double seconds = 0;
  uintmax_t output_bytes = 0;
};

// One whole run of the deck in dir, in this process.
RunResult run_in_process(const fs::path& dir, const std::string& deck) {
  write_file(dir / "INPUT.DAT", deck);
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  RunResult r;
  const auto t0 = std::chrono::steady_clock::now();
  r.status = permsim::permsim_main();
  const auto t1 = std::chrono::steady_clock::now();
  fs::current_path(back);
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "INPUT.DAT") r.output_bytes += e.file_size();
  return r;
}

void BM_Example(benchmark::State& state, fs::path deck_path) {
  const std::string deck = read_file(deck_path);
  uintmax_t bytes = 0;
  for (auto _ : state) {
    permsim_bench::TempDir dir;
    const RunResult r = run_in_process(dir.path(), deck);
    if (r.status != 0) {
      state.SkipWithError(("permsim ended with exit status " + std::to_string(r.status)).c_str());
      break;
    }
    bytes = r.output_bytes;
    state.SetIterationTime(r.seconds);
  }
  state.counters["output_MB"] = double(bytes) / 1e6;
}

permsim_bench::DeckShape shape_of(const benchmark::State& state) {
  permsim_bench::DeckShape s;
  s.ii = int(state.range(0));
  s.jj = int(state.range(1));
  s.kk = int(state.range(2));
  s.steps = int(state.range(3));
  s.maps = state.range(4) != 0;
  return s;
}

void set_step_counters(benchmark::State& state, const permsim_bench::DeckShape& s) {
  const double steps = s.steps;
  const double blocks = double(s.ii) * s.jj * s.kk;
  state.counters["blocks"] = blocks;
  if (steps > 0) {
    using C = benchmark::Counter;
    state.counters["per_step"] = C(steps, C::kIsIterationInvariantRate | C::kInvert);
    state.counters["per_block_step"] = C(steps * blocks, C::kIsIterationInvariantRate | C::kInvert);
  }
}

void BM_Run(benchmark::State& state) {
  const permsim_bench::DeckShape s = shape_of(state);
  const std::string deck = permsim_bench::make_deck(s);
  uintmax_t bytes = 0;
  bool checked = false;
  for (auto _ : state) {
    permsim_bench::TempDir dir;
    const RunResult r = run_in_process(dir.path(), deck);
    if (r.status != 0) {
      state.SkipWithError(("permsim ended with exit status " + std::to_string(r.status)).c_str());
      break;
    }
    if (!checked) {  // the run must have taken every step the deck asks for
      const int rows = summary_rows(dir.path() / "BENCH.SUM");
      if (rows != s.steps) {
        state.SkipWithError(("the summary report has " + std::to_string(rows) + " rows, not " +
                             std::to_string(s.steps)).c_str());
        break;
      }
      checked = true;
    }
    bytes = r.output_bytes;
    state.SetIterationTime(r.seconds);
  }
  set_step_counters(state, s);
  state.counters["output_MB"] = double(bytes) / 1e6;
}

void BM_ChildPeakMemory(benchmark::State& state) {
  const permsim_bench::DeckShape s = shape_of(state);
  const std::string deck = permsim_bench::make_deck(s);
  long maxrss_kb = 0;
  for (auto _ : state) {
    permsim_bench::TempDir dir;
    write_file(dir.path() / "INPUT.DAT", deck);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
      state.SkipWithError("fork failed");
      break;
    }
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(PERMSIM_EXE, "permsim", static_cast<char*>(nullptr));
      _exit(127);
    }
    int wstatus = 0;
    struct rusage ru {};
    if (wait4(pid, &wstatus, 0, &ru) != pid) {
      state.SkipWithError("wait4 failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      state.SkipWithError("permsim did not end normally");
      break;
    }
    maxrss_kb = ru.ru_maxrss;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  set_step_counters(state, s);
  state.counters["peak_rss_MB"] = double(maxrss_kb) / 1024.0;
}

// 100 000 lines of 20 reals in F6.0 after one blank, the layout of the grid-sized echoes. Argument
// 0: every value 200. (an echo of constant block sizes); 1: values varying from 0 to 36 996.3
// with fractions (up to five integer digits, each value rounded).
void BM_ReportLines(benchmark::State& state) {
  const bool varied = state.range(0) != 0;
  static const textio::Layout kRow("1X, 20F6.0");
  constexpr int kLines = 100000;
  for (auto _ : state) {
    permsim_bench::TempDir dir;
    const auto t0 = std::chrono::steady_clock::now();
    {
      textio::Report rep((dir.path() / "LINES.OUT").string(), 6);
      std::vector<textio::Value> row;
      row.reserve(20);
      for (int n = 0; n < kLines; ++n) {
        row.clear();
        for (int i = 0; i < 20; ++i) row.emplace_back(varied ? float((n * 20 + i) % 99991) * 0.37f : 200.0f);
        rep.write(kRow, row);
      }
      rep.close();
    }
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  using C = benchmark::Counter;
  state.counters["per_line"] = C(kLines, C::kIsIterationInvariantRate | C::kInvert);
}

// II, JJ, KK, STEPS, MAPS.
void grid_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"II", "JJ", "KK", "steps", "maps"});
  // Cost per step on the small deck, every report and map after every step.
  b->Args({10, 10, 2, 300, 1});
  b->Args({10, 10, 2, 300, 0});
  // Growth with the number of steps (STEPS = 0: start-up, initial volumes and arrays only).
  for (int steps : {0, 50, 100, 200, 400, 800}) b->Args({10, 10, 2, steps, 1});
  // Growth with the grid, every map printed and none.
  for (int maps : {1, 0}) {
    for (auto g : std::vector<std::array<int, 3>>{{10, 10, 2}, {30, 30, 2}, {100, 100, 2}, {50, 50, 10}}) {
      b->Args({g[0], g[1], g[2], 0, maps});
      b->Args({g[0], g[1], g[2], 50, maps});
    }
  }
  b->Args({30, 30, 2, 200, 1});
}

}  // namespace

BENCHMARK(BM_Run)->Apply(grid_args)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildPeakMemory)
    ->ArgNames({"II", "JJ", "KK", "steps", "maps"})
    ->Args({10, 10, 2, 300, 1})
    ->Args({30, 30, 2, 50, 1})
    ->Args({100, 100, 2, 50, 1})
    ->Args({50, 50, 10, 50, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportLines)->ArgName("varied")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // One benchmark per example deck present now.
  const fs::path examples = fs::path(PERMSIM_SOURCE_DIR) / "examples";
  std::vector<fs::path> decks;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(examples, ec))
    if (fs::is_regular_file(e.path() / "INPUT.DAT")) decks.push_back(e.path() / "INPUT.DAT");
  std::sort(decks.begin(), decks.end());
  for (const fs::path& d : decks)
    benchmark::RegisterBenchmark(("BM_Example/" + d.parent_path().filename().string()).c_str(), BM_Example, d)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  // Pressure solves alone: generated decks up to 200 000 blocks and the 10-layer peer case.
  std::vector<permsim_bench::NamedDeck> solve_decks;
  for (auto g : std::vector<std::array<int, 3>>{{100, 100, 2}, {200, 100, 10}, {450, 450, 1}}) {
    permsim_bench::DeckShape s;
    s.ii = g[0];
    s.jj = g[1];
    s.kk = g[2];
    s.maps = false;
    solve_decks.push_back({"gen" + std::to_string(g[0]) + "x" + std::to_string(g[1]) + "x" + std::to_string(g[2]),
                           permsim_bench::make_deck(s), {0, 10}});
  }
  for (const char* name : {"scale-100x100x2", "scale-50x50x10"})
    solve_decks.push_back({name, read_file(fs::path(PERMSIM_SOURCE_DIR) / "bench/peers" / name / "INPUT.DAT"), {0, 10}});
  // Options of this program (taken out before the benchmark library reads the rest):
  //   --peer_whole      also the whole runs of the two large peer cases (an hour and more each)
  //   --solve_rtol=R    the multigrid solver's relative residual in BM_Solve (default 1E-7)
  bool whole_large = false;
  float rtol = permsim::kPfmgTolerance;
  for (int i = 1; i < argc;) {
    const std::string a = argv[i];
    if (a == "--peer_whole")
      whole_large = true;
    else if (a.rfind("--solve_rtol=", 0) == 0)
      rtol = std::stof(a.substr(13));
    else {
      ++i;
      continue;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
  }
  permsim_bench::register_solve_benchmarks(solve_decks, rtol);
  permsim_bench::register_lsor_thread_benchmarks({solve_decks.end() - 2, solve_decks.end()});
  // The loaded machine: a 3 000-block deck of 1 500 one-day steps and the 20 000-block peer case's
  // first 10 days, as many copies at once as there are processors.
  {
    permsim_bench::DeckShape s;
    s.ii = 60;
    s.jj = 50;
    s.kk = 1;
    s.steps = 1500;
    s.maps = false;
    std::string peer = read_file(fs::path(PERMSIM_SOURCE_DIR) / "bench/peers/scale-100x100x2/INPUT.DAT");
    const std::string from = "99999 1.5 0.5 1700. ";
    if (const size_t at = peer.find(from); at != std::string::npos) peer.replace(at, from.size(), "99999 1.5 0.5 10. ");
    permsim_bench::register_loaded_benchmarks(
        {{"gen60x50x1", permsim_bench::make_deck(s)}, {"scale-100x100x2-10d", peer}}, PERMSIM_EXE);
  }
  permsim_bench::register_peer_benchmarks(
      permsim_bench::load_peer_cases(fs::path(PERMSIM_SOURCE_DIR) / "bench/peers", PERMSIM_EXE), whole_large);
  // The shared peer cases beside the repository, or PERMSIM_SHARED_PEERS.
  const char* shared = std::getenv("PERMSIM_SHARED_PEERS");
  permsim_bench::register_injector_benchmarks(
      shared ? fs::path(shared) : fs::path(PERMSIM_SOURCE_DIR) / ".." / "shared" / "peers", PERMSIM_EXE);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  permsim_bench::print_peer_table(stdout);
  permsim_bench::print_loaded_table(stdout);
  benchmark::Shutdown();
  return 0;
}
