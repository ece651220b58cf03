// Whole runs of the refined waterflood family (bench/peers/), as a user starts them: the built
// permsim program as a child process in a fresh folder, with a chosen METHOD and OMP_NUM_THREADS,
// over the whole period or the first days of it; and, where OPM Flow is installed, the same case
// run by `flow` in the same program run, with the ratio of the two printed at the end.
#include "bench/scratch.h"
#include "bench/peers.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace permsim_bench {

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

// Lines of a CR LF deck and back.
std::vector<std::string> deck_lines(const std::string& text) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find("\r\n", at);
    if (e == std::string::npos) e = text.size();
    v.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return v;
}

std::string deck_text(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Item n (0-based) of the record after the first title line that starts with title.
void set_item(std::vector<std::string>& lines, const std::string& title, size_t n, const std::string& value) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind(title, 0) != 0) continue;
    std::istringstream in(lines[i + 1]);
    std::vector<std::string> items;
    for (std::string w; in >> w;) items.push_back(w);
    if (n >= items.size()) break;
    items[n] = value;
    std::string rec;
    for (const std::string& w : items) rec += (rec.empty() ? "" : " ") + w;
    lines[i + 1] = rec;
    return;
  }
  throw std::runtime_error("the deck has no record after a title " + title);
}

// The child's wall and CPU seconds and exit status.
struct Child {
  int status = -1;
  double wall = 0, cpu = 0;
};

Child run_child(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const fs::path& out, const fs::path& err) {
  Child c;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& kv : env) putenv(const_cast<char*>(kv.c_str()));
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o >= 0) dup2(o, 1);
    if (e >= 0) dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int wstatus = 0;
  struct rusage ru {};
  if (wait4(pid, &wstatus, 0, &ru) != pid) throw std::runtime_error("wait4 failed");
  const auto t1 = std::chrono::steady_clock::now();
  c.wall = std::chrono::duration<double>(t1 - t0).count();
  c.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return c;
}

// Wall seconds of every timed run, by row of the side-by-side table and column.
std::map<std::string, std::map<std::string, std::vector<double>>> g_times;
std::map<std::string, double> g_blocks;

// Days as the deck and the names give them: 20, 0.25.
std::string days_text(double days) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", days);
  return buf;
}

std::string row_key(const PeerCase& c, double days) { return c.name + " " + (days > 0 ? days_text(days) + " d" : "whole"); }

bool flow_installed() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && access((fs::path(d) / "flow").c_str(), X_OK) == 0) return true;
  return false;
}

// BM_Peer/CASE/days:D/method:M/threads:T: counters steps and attempts of the run (from its
// end-of-run line), sweeps_per_solve (from the solver reports: the deck's INTLSOR is set to 1, one
// line per attempt beside the well report these decks write every step), per_block_step (wall
// seconds per block and step) and cpu_s (user and system seconds of the child, all threads).
void BM_Peer(benchmark::State& state, PeerCase c, double days, int method, int threads) {
  auto lines = deck_lines(c.permsim_deck);
  set_item(lines, "METHOD", 0, std::to_string(method));
  set_item(lines, "INTLSOR", 0, "1");
  if (days > 0) set_item(lines, "NMAX", 3, days_text(days) + (days == double(long(days)) ? "." : ""));
  const std::string deck = deck_text(lines);
  long steps = 0, repeats = 0, solves = 0, sweeps = 0;
  double cpu = 0;
  for (auto _ : state) {
    TempDir dir("permsim-peer");
    write_text(dir.path() / "INPUT.DAT", deck);
    const Child r = run_child(dir.path(), {c.permsim_exe}, {"OMP_NUM_THREADS=" + std::to_string(threads)},
                              dir.path() / ".out", dir.path() / ".err");
    const std::string err = read_text(dir.path() / ".err");
    if (r.status != 0) {
      state.SkipWithError(("permsim ended with exit status " + std::to_string(r.status) + ": " + err).c_str());
      break;
    }
    state.SetIterationTime(r.wall);
    cpu = r.cpu;
    g_times[row_key(c, days)]["M" + std::to_string(method) + " T" + std::to_string(threads)].push_back(r.wall);
    std::smatch m;
    static const std::regex end_line(", ([0-9]+) steps \\(([0-9]+) repetitions?\\)");
    if (std::regex_search(err, m, end_line)) {
      steps = std::stol(m[1]);
      repeats = std::stol(m[2]);
    }
    // Solver reports: "AFTER nnn ITERATIONS" when converged, "IN nnnnn ITERATIONS" when not.
    const std::string main = read_text(dir.path() / "MAIN.OUT");
    static const std::regex report("(REACHED AFTER|NOT REACHED IN) +([0-9*]+) ITERATIONS");
    solves = sweeps = 0;
    for (auto it = std::sregex_iterator(main.begin(), main.end(), report); it != std::sregex_iterator(); ++it) {
      ++solves;
      const std::string n = (*it)[2];
      sweeps += n.find('*') == std::string::npos ? std::stol(n) : 1000;
    }
  }
  using C = benchmark::Counter;
  state.counters["blocks"] = c.blocks;
  state.counters["steps"] = double(steps);
  state.counters["attempts"] = double(steps + repeats);
  state.counters["sweeps_per_solve"] = solves > 0 ? double(sweeps) / double(solves) : 0;
  state.counters["cpu_s"] = cpu;
  if (steps > 0)
    state.counters["per_block_step"] = C(double(steps) * c.blocks, C::kIsIterationInvariantRate | C::kInvert);
  g_blocks[row_key(c, days)] = c.blocks;
}

// BM_PeerFlow/CASE/days:D: OPM Flow on the same case, run as its README says is fair (one
// thread, steps of at most 1 day), over the same period (the report steps of 10 days cut to it).
void BM_PeerFlow(benchmark::State& state, PeerCase c, double days) {
  std::string deck = c.flow_deck;
  if (days > 0) {
    static const std::regex tstep("TSTEP\\s+[0-9]+\\*10\\s*/");
    if (!std::regex_search(deck, tstep)) {
      state.SkipWithError("the OPM deck has no TSTEP record of 10-day steps to cut");
      return;
    }
    // Report steps of 10 days up to the period, or one step of the period when it is shorter.
    const std::string steps =
        days < 10 ? days_text(days) + " /" : std::to_string((long(days) + 9) / 10) + "*10 /";
    deck = std::regex_replace(deck, tstep, "TSTEP\n " + steps);
  }
  for (auto _ : state) {
    TempDir dir("permsim-peer");
    write_text(dir.path() / c.flow_name, deck);
    const Child r = run_child(dir.path(),
                              {"flow", "--output-dir=out", "--threads-per-process=1",
                               "--solver-max-time-step-in-days=1", c.flow_name},
                              {"OMP_NUM_THREADS=1"}, dir.path() / ".out", dir.path() / ".err");
    if (r.status != 0) {
      state.SkipWithError(("flow ended with exit status " + std::to_string(r.status)).c_str());
      break;
    }
    state.SetIterationTime(r.wall);
    state.counters["cpu_s"] = r.cpu;
    g_times[row_key(c, days)]["flow"].push_back(r.wall);
  }
  state.counters["blocks"] = c.blocks;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

std::vector<PeerCase> load_peer_cases(const fs::path& folder, const std::string& permsim_exe) {
  std::vector<PeerCase> cases;
  for (const char* name : {"waterflood-deadoil", "scale-30x30x1", "scale-100x100x2", "scale-50x50x10",
                           "scale-200x200x5", "scale-100x100x100"}) {
    PeerCase c;
    c.name = name;
    c.permsim_exe = permsim_exe;
    const fs::path dir = folder / name;
    c.permsim_deck = read_text(dir / "INPUT.DAT");
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".DATA") {
        c.flow_name = e.path().filename().string();
        c.flow_deck = read_text(e.path());
      }
    const auto lines = deck_lines(c.permsim_deck);
    std::istringstream dims(lines.at(4));
    int ii = 0, jj = 0, kk = 0;
    dims >> ii >> jj >> kk;
    c.blocks = double(ii) * jj * kk;
    cases.push_back(c);
  }
  return cases;
}

namespace {

// BM_PeerInjector/scale-200x200x5/kind:K: the first 0.25 day of the 200 000-block peer case, one
// thread, with its water injector (five layers) written as kind K: counters steps, attempts and
// cpu_s (user and system seconds of the child). Kind 2 shares its rate between the layers by the
// pressures of the start of the attempt; kind 5 solves its flowing pressure with the block pressures.
void BM_PeerInjector(benchmark::State& state, std::string permsim_deck, std::string exe, int kind) {
  auto lines = deck_lines(permsim_deck);
  set_item(lines, "NMAX", 3, "0.25");
  set_item(lines, "INJ", 4, std::to_string(kind));
  const std::string deck = deck_text(lines);
  long steps = 0, repeats = 0;
  double cpu = 0;
  for (auto _ : state) {
    TempDir dir("permsim-injector");
    write_text(dir.path() / "INPUT.DAT", deck);
    const Child r = run_child(dir.path(), {exe}, {"OMP_NUM_THREADS=1"}, dir.path() / ".out", dir.path() / ".err");
    const std::string err = read_text(dir.path() / ".err");
    if (r.status != 0) {
      state.SkipWithError(("permsim ended with exit status " + std::to_string(r.status) + ": " + err).c_str());
      break;
    }
    state.SetIterationTime(r.wall);
    cpu = r.cpu;
    std::smatch m;
    static const std::regex end_line(", ([0-9]+) steps \\(([0-9]+) repetitions?\\)");
    if (std::regex_search(err, m, end_line)) {
      steps = std::stol(m[1]);
      repeats = std::stol(m[2]);
    }
  }
  state.counters["steps"] = double(steps);
  state.counters["attempts"] = double(steps + repeats);
  state.counters["cpu_s"] = cpu;
}

}  // namespace

void register_injector_benchmarks(const fs::path& shared_peers, const std::string& permsim_exe) {
  const fs::path deck = shared_peers / "scale-200x200x5" / "INPUT.DAT";
  if (!fs::is_regular_file(deck)) return;
  const std::string text = read_text(deck);
  for (int kind : {2, 5})
    benchmark::RegisterBenchmark(("BM_PeerInjector/scale-200x200x5/kind:" + std::to_string(kind)).c_str(),
                                 BM_PeerInjector, text, permsim_exe, kind)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void register_peer_benchmarks(const std::vector<PeerCase>& cases, bool whole_large) {
  const bool flow = flow_installed();
  for (const PeerCase& c : cases) {
    // Whole runs of the small cases; the first 20 days of the large ones (whole runs on request).
    // The 200 000- and 1 000 000-block cases over their first 0.25 and 0.1 day (their steps are
    // short: minutes each), on 1 and 4 threads.
    std::vector<double> periods;
    std::vector<int> thread_counts{1, 2, 4};
    if (c.blocks < 5000) {
      periods = {0};
    } else if (c.blocks >= 1e6) {
      periods = {0.1};
      thread_counts = {1, 4};
    } else if (c.blocks >= 1e5) {
      periods = {0.25};
      thread_counts = {1, 4};
    } else {
      periods = whole_large ? std::vector<double>{20, 0} : std::vector<double>{20};
    }
    for (double days : periods) {
      const std::string base = "BM_Peer/" + c.name + "/days:" + days_text(days);
      for (int method : {2, 4})
        for (int threads : thread_counts)
          benchmark::RegisterBenchmark((base + "/method:" + std::to_string(method) + "/threads:" + std::to_string(threads)).c_str(),
                                       BM_Peer, c, days, method, threads)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
      if (flow && !c.flow_deck.empty())
        benchmark::RegisterBenchmark(("BM_PeerFlow/" + c.name + "/days:" + days_text(days)).c_str(),
                                     BM_PeerFlow, c, days)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
  }
}

void print_peer_table(std::FILE* out) {
  if (g_times.empty()) return;
  const std::vector<std::string> cols{"M2 T1", "M2 T2", "M2 T4", "M4 T1", "M4 T2", "M4 T4", "flow"};
  std::fprintf(out, "\nWhole runs side by side (median wall seconds; M = METHOD, T = OMP_NUM_THREADS; flow = OPM Flow):\n");
  std::fprintf(out, "%-26s %7s", "case, period", "blocks");
  for (const std::string& c : cols) std::fprintf(out, " %9s", c.c_str());
  std::fprintf(out, " %12s %12s %10s\n", "M2T1/flow", "best/flow", "M2T1/M4T1");
  for (const auto& [row, by_col] : g_times) {
    std::fprintf(out, "%-26s %7.0f", row.c_str(), g_blocks[row]);
    std::map<std::string, double> med;
    for (const std::string& c : cols) {
      auto it = by_col.find(c);
      if (it == by_col.end() || it->second.empty()) {
        std::fprintf(out, " %9s", "-");
        continue;
      }
      med[c] = median(it->second);
      std::fprintf(out, " %9.3f", med[c]);
    }
    double best = 0;
    for (const auto& [c, v] : med)
      if (c != "flow" && (best == 0 || v < best)) best = v;
    auto ratio = [&](double a, const char* b) {
      return med.count(b) && a > 0 ? std::to_string(a / med[b]).substr(0, 6) : std::string("-");
    };
    std::fprintf(out, " %12s %12s %10s\n", med.count("M2 T1") ? ratio(med["M2 T1"], "flow").c_str() : "-",
                 ratio(best, "flow").c_str(), med.count("M2 T1") ? ratio(med["M2 T1"], "M4 T1").c_str() : "-");
  }
  if (!flow_installed()) std::fprintf(out, "(OPM Flow is not installed here: no flow column)\n");
}

}  // namespace permsim_bench
