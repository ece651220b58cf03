// Whole runs of permsim in a hostile environment: standard descriptors closed at start, a disk
// that fills up, an input line without end. Each ends with its documented status and its one line
// on the standard error stream, and keeps every report apart from diagnostics.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include "sim/testing/good_deck.h"
#include "sim/testing/run_folder.h"

namespace {

using namespace permsim::testing;

struct Outcome {
  bool exited = false;  // ended through exit (not killed by a signal)
  int status = -1;      // exit status, or the signal that killed it
  std::string err;      // the standard error stream (empty when it was closed)
};

// Runs the built permsim in dir after setup has run in the child process (between fork and exec);
// stderr goes to err_file unless setup closes it.
Outcome run_with(const fs::path& dir, const std::function<void()>& setup) {
  const fs::path err_file = dir.string() + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0 && fd != 2) {
      dup2(fd, 2);
      close(fd);
    }
    setup();
    const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Outcome o;
  o.exited = WIFEXITED(st);
  o.status = o.exited ? WEXITSTATUS(st) : WTERMSIG(st);
  o.err = slurp(err_file);
  fs::remove(err_file);
  return o;
}

TEST(RunEnvironment, ClosedStandardDescriptorsNeverReceiveAReport) {
  // With descriptors 0 to 2 closed, the deck, OTNAM.TXT and the main report would be opened as 0, 1
  // and 2, and the diagnostic of a bad deck would be written into the main report.
  auto close_all = [] {
    close(0);
    close(1);
    close(2);
  };
  const std::string good = good_deck();
  const ScratchFolder ref_folder("env-closed-ref");
  const fs::path& ref = ref_folder.path();
  std::ofstream(ref / "INPUT.DAT", std::ios::binary) << good;
  ASSERT_EQ(run_with(ref, [] {}).status, 0);

  const ScratchFolder dir_folder("env-closed-good");
  const fs::path& dir = dir_folder.path();
  std::ofstream(dir / "INPUT.DAT", std::ios::binary) << good;
  const Outcome o = run_with(dir, close_all);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 0);
  for (const char* f : {"MAIN.OUT", "SUMM.OUT", "OTNAM.TXT", "CHEM.OUT"})
    EXPECT_EQ(slurp(dir / f), slurp(ref / f)) << f;

  const ScratchFolder bad_folder("env-closed-bad");
  const fs::path& bad = bad_folder.path();
  std::ofstream(bad / "INPUT.DAT", std::ios::binary) << good_deck({replace_line("NMAX record", "5 1.2 0.5 100a 0. 100000. 0. 10000.")});
  const Outcome b = run_with(bad, close_all);
  EXPECT_TRUE(b.exited);
  EXPECT_EQ(b.status, 4);
  const std::string main = slurp(bad / "MAIN.OUT");
  EXPECT_NE(main.find("EMPIRICAL DATA TABLE"), std::string::npos);  // the report was written
  EXPECT_EQ(main.find("FILE="), std::string::npos) << "the diagnostic landed in the main report";
  EXPECT_EQ(main.substr(main.size() - 2), "\r\n");
}

TEST(RunEnvironment, AFullDiskGivesOneDiagnostic) {
  // A file-size limit of 300 bytes fails every report that grows past it, as a full disk does:
  // here the main and the summary report. The first failure is the one diagnostic.
  const ScratchFolder dir_folder("env-full");
  const fs::path& dir = dir_folder.path();
  std::ofstream(dir / "INPUT.DAT", std::ios::binary) << good_deck();
  const Outcome o = run_with(dir, [] {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    struct rlimit r{300, 300};
    setrlimit(RLIMIT_FSIZE, &r);
  });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "cannot write file, FILE=MAIN.OUT, UNIT=6\n");
  EXPECT_EQ(fs::file_size(dir / "MAIN.OUT"), 300u);
  EXPECT_EQ(fs::file_size(dir / "SUMM.OUT"), 300u);
}

TEST(RunEnvironment, ADeckWithoutLineEndsIsADiagnostic) {
  // INPUT.DAT a link to /dev/zero: one endless line, read up to the longest line a deck can have.
  const ScratchFolder dir_folder("env-zero");
  const fs::path& dir = dir_folder.path();
  fs::create_symlink("/dev/zero", dir / "INPUT.DAT");
  const Outcome o = run_with(dir, [] {});
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "line longer than 67108864 characters (no record is that long), FILE=INPUT.DAT, UNIT=5, RECORD=1\n");
  EXPECT_EQ(slurp(dir / "OTNAM.TXT"), "");
}

// A run that goes on until it is stopped: no wells, a summary row after every step, a step limit
// and a maximum time it never reaches.
std::string endless_deck() {
  return good_deck({replace_line("INTLSOR record", "0 0 0 0 0"), replace_line("NMAX record", "2000000000 1.0 0.5 1.E30 0. 1.E30 0. 1.E30"), replace_line("SUMINT", "0."), replace_line("first recurrent record", "0 2000000000 0 0 0 0 0 0 0 0 0. 0"), cut_after("well data set title")});
}

int rows_of(const std::string& summary) {
  int rows = 0;
  for (std::size_t at = summary.find("\r\n"); at != std::string::npos; at = summary.find("\r\n", at + 2)) ++rows;
  return rows - 8;  // title, heading and column lines
}

// SIGINT, SIGTERM and SIGHUP: the run stops at the end of a step or the start of an attempt,
// every report is flushed and closed with whole lines (the summary row of every finished step
// included), one line on stderr names the step and time reached, and the status is 128 + signal.
// Even SIGKILL leaves whole summary rows.
TEST(RunEnvironment, AStopSignalClosesEveryReportWithWholeLines) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const std::string name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGKILL";
    SCOPED_TRACE(name);
    const ScratchFolder folder("env-signal");
    const fs::path& dir = folder.path();
    std::ofstream(dir / "INPUT.DAT", std::ios::binary) << endless_deck();
    const fs::path err_file = dir.string() + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 2);
      const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The summary rows reach the file step by step: wait for three of them, then stop the run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rows_of(slurp(dir / "SUMM.OUT")) < 3 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(rows_of(slurp(dir / "SUMM.OUT")), 3) << "no summary rows reached the file while the run went on";
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    if (sig == SIGKILL) {
      // Nothing can be done on SIGKILL; the reports still hold every step up to the last one
      // finished, since each accepted step passes its lines to the files.
      const std::string summary = slurp(dir / "SUMM.OUT");
      EXPECT_GE(rows_of(summary), 3);
      EXPECT_EQ(summary.substr(summary.size() - 2), "\r\n") << "a summary row cut short";
      fs::remove(err_file);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(st)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(st), 128 + sig);

    const std::string err = slurp(err_file);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err, m, std::regex("permsim: stopped by " + name +
                                                    " at step ([0-9]+), time ([0-9.e+]+) days; every report is "
                                                    "closed with the lines written up to there\n")))
        << err;
    const int steps = std::stoi(m[1]);
    const std::string summary = slurp(dir / "SUMM.OUT");
    EXPECT_EQ(rows_of(summary), steps) << "one row per finished step, the last one whole";
    EXPECT_EQ(summary.substr(summary.size() - 2), "\r\n");
    const std::string main = slurp(dir / "MAIN.OUT");
    EXPECT_EQ(main.substr(main.size() - 2), "\r\n");
    fs::remove(err_file);
  }
}

}  // namespace
