// Whole runs under thread settings a user may get wrong: OMP_NUM_THREADS that is no count, or past
// any count. Each run ends normally with the reports of the one-thread run, a value that is no count
// with one warning. And the wait policy the program runs under: its threads sleep as they wait
// unless the user chose otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include "sim/testing/run_folder.h"

namespace {

namespace fs = std::filesystem;
using permsim::testing::Result;
using permsim::testing::run_deck;

Result run_with(const std::string& deck, const char* threads, const std::string& name) {
  setenv("OMP_NUM_THREADS", threads, 1);
  setenv("PERMSIM_PARALLEL_MIN_BLOCKS", "0", 1);
  Result r = run_deck("thread-setting-" + name, &deck);
  unsetenv("OMP_NUM_THREADS");
  unsetenv("PERMSIM_PARALLEL_MIN_BLOCKS");
  return r;
}

size_t count_lines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

TEST(ThreadSetting, ValuesThatAreNoCountAreTakenAsUnset) {
  const std::string deck =
      permsim::testing::slurp(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "threads" / "gas" / "INPUT.DAT");
  const Result one = run_with(deck, "1", "one");
  ASSERT_EQ(one.status, 0) << one.err;
  struct Case {
    const char* value;
    const char* name;
    bool warns;
  };
  for (const Case c : {Case{"0", "zero", true}, Case{"-1", "minus", true}, Case{"abc", "letters", true},
                       Case{"99999999999", "huge", false}}) {
    const Result r = run_with(deck, c.value, c.name);
    EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
    EXPECT_EQ(r.files, one.files) << c.value;
    for (const auto& [file, text] : one.text) {
      if (file != "INPUT.DAT") {
        EXPECT_TRUE(r.text.count(file) && r.text.at(file) == text) << c.value << " " << file;
      }
    }
    EXPECT_EQ(count_lines(r.err, "permsim: warning: OMP_NUM_THREADS=\""), c.warns ? 1u : 0u) << c.value << ": " << r.err;
    EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << c.value << ": " << r.err;
  }
}

// The environment permsim runs under once started, with the given variables set (null: unset):
// INPUT.DAT is a named pipe, whose opening for writing here returns once the program opened it
// for reading, past its start; its environment is then read from /proc, and the pipe closed.
std::string running_environment(const std::vector<std::pair<const char*, const char*>>& vars) {
  const permsim::testing::ScratchFolder folder("wait-policy");
  const fs::path fifo = folder.path() / "INPUT.DAT";
  if (mkfifo(fifo.c_str(), 0600) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    for (const auto& [name, value] : vars) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    const int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    dup2(nul, 2);
    const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const int w = open(fifo.c_str(), O_WRONLY);
  std::string env = permsim::testing::slurp("/proc/" + std::to_string(pid) + "/environ");
  if (w >= 0) close(w);
  int st = 0;
  waitpid(pid, &st, 0);
  for (char& c : env)
    if (c == '\0') c = '\n';
  return "\n" + env;
}

TEST(ThreadWaiting, TheThreadsSleepUnlessTheUserChoseOrOneThreadRuns) {
  struct Case {
    const char *policy, *spin, *threads;
    const char* expected;  // the line of the environment, or null when OMP_WAIT_POLICY must be absent
  };
  for (const Case c : {Case{nullptr, nullptr, "2", "OMP_WAIT_POLICY=passive"},
                       Case{nullptr, nullptr, nullptr, "OMP_WAIT_POLICY=passive"},
                       Case{"active", nullptr, "2", "OMP_WAIT_POLICY=active"},
                       Case{nullptr, "5000", "2", nullptr}, Case{nullptr, nullptr, "1", nullptr}}) {
    const std::string env = running_environment(
        {{"OMP_WAIT_POLICY", c.policy}, {"GOMP_SPINCOUNT", c.spin}, {"OMP_NUM_THREADS", c.threads}});
    const std::string what = std::string(c.policy ? c.policy : "-") + " " + (c.spin ? c.spin : "-") + " " +
                             (c.threads ? c.threads : "-");
    if (c.expected)
      EXPECT_NE(env.find(std::string("\n") + c.expected + "\n"), std::string::npos) << what << env;
    else
      EXPECT_EQ(env.find("\nOMP_WAIT_POLICY="), std::string::npos) << what << env;
  }
}

}  // namespace
