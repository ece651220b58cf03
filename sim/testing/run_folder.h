// Whole runs in scratch folders: the test fixture that runs permsim in-process in one, and a runner
// of the built permsim program on a deck in one.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/driver/driver.h"
#include "sim/transport/numerical.h"
#include "sim/store/state.h"
#include "testing/folder.h"
#include "testing/text.h"

namespace permsim::testing {

// A scratch folder for whole runs of permsim in this process.
class RunFolder : public InScratchFolder {
 protected:
  // Removes the files of an earlier run in this folder.
  static void clear_outputs() {
    for (const char* f : {"MAIN.OUT", "SUMM.OUT", "CHEM.OUT", "OTNAM.TXT"}) std::filesystem::remove(f);
  }

  struct Outcome {
    int status;
    std::string diagnostics;  // what the run wrote to the standard error stream
  };
  // The whole program on INPUT.DAT in this folder.
  static Outcome run_program(RunLimits limits = {}) {
    std::FILE* err = std::tmpfile();
    limits.diagnostics = err;
    const int status = permsim_main(limits);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += char(c);
    std::fclose(err);
    return {status, text};
  }
  // Start-up and the time-step loop on INPUT.DAT, keeping the store for inspection; the files
  // are closed afterwards so that they can be read. limits: the run's bounds and where its
  // diagnostics go.
  static std::unique_ptr<State> run_store(const RunLimits& limits = {}) {
    auto S = std::make_unique<State>();
    S->limits = limits;
    STARTUP(*S);
    if (S->NMAX >= 0) TSLOOP(*S);
    S->files.deck->close();
    for (auto* r : {&S->files.main, &S->files.summary, &S->files.chem, &S->files.otnam})
      if (*r) (*r)->close();
    return S;
  }
  // The step sizes printed by the step reports of the main report, in order.
  static std::vector<float> step_sizes() {
    std::vector<float> v;
    const std::string key = "TIME STEP SIZE (DAYS)       =";
    for (const std::string& l : split_crlf(read("MAIN.OUT")))
      if (auto at = l.find(key); at != std::string::npos) v.push_back(std::stof(l.substr(at + key.size())));
    return v;
  }
};

// The standard error stream of a run with the wall time of its end-of-run line written as "*"
// ("wall time 0.02 s" becomes "wall time * s"), so that texts of two runs compare.
inline std::string masked_wall_time(const std::string& err) {
  static const std::regex wall("wall time [0-9]+\\.[0-9]+ s");
  return std::regex_replace(err, wall, "wall time * s");
}

// The standard error stream of a run that ended normally, without the lines that tell how it ended:
// the end-of-run line (the last line) and the warnings just before it, if any (steps accepted beyond
// the limits, the run's cumulative balance). When the end-of-run line is missing, the text says so, so that no expected text
// equals it.
inline std::string before_run_end(const std::string& err) {
  auto last_line_from = [](const std::string& t) {
    const size_t last = t.size() >= 2 ? t.rfind('\n', t.size() - 2) : std::string::npos;
    return last == std::string::npos ? size_t(0) : last + 1;
  };
  size_t from = last_line_from(err);
  const std::string line = err.substr(from);
  if (line.rfind("permsim: ", 0) != 0 || line.find("; elapsed ") == std::string::npos)
    return err + "[no end-of-run line]";
  std::string rest = err.substr(0, from);
  for (from = last_line_from(rest); !rest.empty() && rest.compare(from, 18, "permsim: warning: ") == 0;
       from = last_line_from(rest))
    rest.resize(from);
  return rest;
}

// Runs the built permsim in dir with its standard error stream written to err_file and its
// standard output discarded, with the given arguments; returns the exit status (128 + signal when
// it was killed).
inline int run_permsim_in(const fs::path& dir, const fs::path& err_file, const std::vector<std::string>& args = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    int nul = open("/dev/null", O_WRONLY);
    if (nul >= 0) dup2(nul, 1);
    const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
    std::vector<char*> argv{const_cast<char*>(prog.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// What a run of the program left: its status, its standard error stream and the files of its folder.
struct Result {
  int status;
  std::string err;
  std::vector<std::string> files;
  std::map<std::string, std::string> text;  // contents of each file the run left
};

// Runs the built permsim on deck (no INPUT.DAT when null) in a scratch folder that already holds
// the files named in present (each holding "kept"; "INPUT.DAT/" makes INPUT.DAT a folder), with
// the given arguments, and checks that those files are left unchanged.
inline Result run_deck(const std::string& name, const std::string* deck, const std::vector<std::string>& present = {},
                       const std::vector<std::string>& args = {}) {
  const ScratchFolder folder("deck-" + name);
  const fs::path& dir = folder.path();
  if (deck) std::ofstream(dir / "INPUT.DAT", std::ios::binary) << *deck;
  for (const auto& p : present) {
    if (p == "INPUT.DAT/") fs::create_directory(dir / "INPUT.DAT");
    else std::ofstream(dir / p) << "kept\n";
  }
  const fs::path err = dir.string() + ".err";
  const int status = run_permsim_in(dir, err, args);
  Result r{status, slurp(err), {}, {}};
  fs::remove(err);
  for (const auto& f : fs::directory_iterator(dir)) {
    r.files.push_back(f.path().filename().string());
    if (f.is_regular_file()) r.text[f.path().filename().string()] = slurp(f.path());
  }
  std::sort(r.files.begin(), r.files.end());
  // Files that were there before must be unchanged.
  for (const auto& p : present)
    if (p != "INPUT.DAT/") {
      std::ifstream k(dir / p);
      std::string line;
      std::getline(k, line);
      EXPECT_EQ(line, "kept") << name << ": " << p << " was overwritten";
    }
  return r;
}

}  // namespace permsim::testing
