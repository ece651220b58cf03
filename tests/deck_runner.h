// A small good deck and a runner of permsim on decks made from it, for whole-run tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace deckrun {

namespace fs = std::filesystem;


// A good deck: 2 x 1 x 1 blocks, one producer, two recurrent pairs. Line numbers are in the
// comments of the cases below.
inline const char* kGood =
    "MAIN.OUT\n"                              // 1
    "SUMM.OUT\n"                              // 2
    "CHEM.OUT\n"                              // 3
    "TWO BLOCKS\n"                            // 4
    "2 1 1\n"                                 // 5
    "IGEL\n"                                  // 6
    "0\n"                                     // 7
    "DXOPT DYOPT DZOPT\n"                     // 8
    "-1 -1 -1\n"                              // 9
    "100.\n"                                  // 10
    "100.\n"                                  // 11
    "10.\n"                                   // 12
    "NDXMOD NDYMOD NDZMOD MODPRT\n"           // 13
    "1 0 0 0\n"                               // 14
    "2 1 1 120.\n"                            // 15
    "ELOPT\n"                                 // 16
    "0\n"                                     // 17
    "5000.\n"                                 // 18
    "PHIOPT KXOPT KYOPT KZOPT\n"              // 19
    "-1 -1 -1 -1\n"                           // 20
    "0.2\n"                                   // 21
    "100.\n"                                  // 22
    "100.\n"                                  // 23
    "10.\n"                                   // 24
    "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT\n"   // 25
    "1 0 0 0 0\n"                             // 26
    "1 1 1 0.25\n"                            // 27
    "NTXMOD NTYMOD NTZMOD MODPRT\n"           // 28
    "1 0 0 0\n"                               // 29
    "2 1 1 5.\n"                              // 30
    "SATURATION TABLE\n"                      // 31
    "0.0 0.0 0.0 0.0 0. 0.\n"                 // 32
    "0.2 0.0 0.0 0.1 0. 0.\n"                 // 33
    "0.8 0.7 0.4 0.7 0. 0.\n"                 // 34
    "1.1 1.0 1.0 1.0 0. 0.\n"                 // 35
    "PBINIT MUOSLP BOSLP RSOSLP PTMAX PBSW\n"  // 36
    "2000. 0. 0. 0. 5000. 1\n"                // 37
    "OIL TABLE\n"                             // 38
    "14.7 1.0 1.05 10.\n"                     // 39
    "2000. 0.8 1.2 400.\n"                    // 40
    "5000. 0.7 1.3 700.\n"                    // 41
    "WATER TABLE\n"                           // 42
    "14.7 0.5 1.0 0.\n"                       // 43
    "5000. 0.5 1.0 0.\n"                      // 44
    "GAS TABLE\n"                             // 45
    "14.7 0.01 0.9 3.E-6\n"                   // 46
    "5000. 0.03 0.003 3.E-6\n"                // 47
    "DENSITIES\n"                             // 48
    "53. 62.4 0.06 165.\n"                    // 49
    "PINIOPT SINIOPT\n"                       // 50
    "2 2\n"                                   // 51
    "3000.\n"                                 // 52
    "0.8\n"                                   // 53
    "0.2\n"                                   // 54
    "PRINT CONTROL\n"                         // 55
    "1 0 0 0 0\n"                             // 56
    "LIMITS\n"                                // 57
    "5 1.2 0.5 100. 0. 100000. 0. 10000.\n"   // 58
    "SOLVER\n"                                // 59
    "2 100 1.0 0.01 0. 0.5 500.\n"            // 60
    "SUMMARY INTERVAL\n"                      // 61
    "1.\n"                                    // 62
    "1 2 1 0 0 0 0 0 0 0 0. 0\n"              // 63
    "1. 1. 5. 0. 0. 0.\n"                     // 64
    "WELLS\n"                                 // 65
    "1\n"                                     // 66
    "P1\n"                                    // 67
    "2 1 1 1 1 10. 0. 0. 0.\n"                // 68
    "0.25 0. 1000.\n"                         // 69
    "0 10 1 0 0 0 0 0 0 0 0. 0\n"             // 70
    "1. 1. 5. 0. 0. 0.\n";                    // 71

inline std::vector<std::string> lines_of(const std::string& t) {
  std::vector<std::string> v;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

inline std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\r\n";
  return s;
}

// The good deck with line n (1-based) replaced by text, or removed when text is null, or the
// deck cut after line n when cut is set.
struct Change {
  int line = 0;
  const char* text = nullptr;
  bool cut = false;
  bool insert = false;  // insert text (lines separated by \n) after the line instead
};

inline std::string changed(const std::vector<Change>& changes) {
  auto v = lines_of(kGood);
  // Apply from the bottom so that line numbers stay those of the good deck.
  auto sorted = changes;
  std::sort(sorted.begin(), sorted.end(), [](const Change& a, const Change& b) { return a.line > b.line; });
  for (const Change& c : sorted) {
    if (c.cut)
      v.resize(static_cast<size_t>(c.line));
    else if (c.insert) {
      const auto added = lines_of(c.text);
      v.insert(v.begin() + c.line, added.begin(), added.end());
    }
    else if (c.text)
      v[static_cast<size_t>(c.line - 1)] = c.text;
    else
      v.erase(v.begin() + (c.line - 1));
  }
  return join(v);
}

// The standard error stream of a run with the wall time of its end-of-run line written as "*"
// ("wall time 0.02 s" becomes "wall time * s"), so that texts of two runs compare.
inline std::string masked_wall_time(const std::string& err) {
  static const std::regex wall("wall time [0-9]+\\.[0-9]+ s");
  return std::regex_replace(err, wall, "wall time * s");
}

// The standard error stream of a run that ended normally, without the lines that tell how it ended:
// the end-of-run line (the last line) and the warning about steps accepted beyond the limits just
// before it, if any. When the end-of-run line is missing, the text says so, so that no expected text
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
  from = last_line_from(rest);
  if (rest.compare(from, 18, "permsim: warning: ") == 0) rest.resize(from);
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

struct Result {
  int status;
  std::string err;
  std::vector<std::string> files;
  std::map<std::string, std::string> text;  // contents of each file the run left
};

inline Result run_deck(const std::string& name, const std::string* deck, const std::vector<std::string>& present = {},
                       const std::vector<std::string>& args = {}) {
  const fs::path dir = fs::temp_directory_path() / ("permsim-bad-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (deck) std::ofstream(dir / "INPUT.DAT", std::ios::binary) << *deck;
  for (const auto& p : present) {
    if (p == "INPUT.DAT/") fs::create_directory(dir / "INPUT.DAT");
    else std::ofstream(dir / p) << "kept\n";
  }
  const fs::path err = dir.string() + ".err";
  const int status = run_permsim_in(dir, err, args);
  Result r{status, "", {}, {}};
  std::ifstream e(err);
  std::ostringstream s;
  s << e.rdbuf();
  r.err = s.str();
  for (const auto& f : fs::directory_iterator(dir)) {
    r.files.push_back(f.path().filename().string());
    if (f.is_regular_file()) {
      std::ifstream in(f.path(), std::ios::binary);
      std::ostringstream t;
      t << in.rdbuf();
      r.text[f.path().filename().string()] = t.str();
    }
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
  fs::remove_all(dir);
  fs::remove(err);
  return r;
}


}  // namespace deckrun
