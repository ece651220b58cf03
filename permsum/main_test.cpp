// The built permsum program run as a user runs it, in a fresh directory: arguments, output files,
// statuses and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "testing/folder.h"
#include "testing/text.h"

#include "permsum/summary.h"

namespace {

using permsim::testing::slurp;
namespace fs = std::filesystem;

// A fresh directory holding two summary reports (A.SUM the real waterflood report, B.SUM the same
// under another title), removed at the end of the test.
class PermsumRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<permsim::testing::ScratchFolder>("permsum");
    dir = folder->path();
    report = slurp(std::string(PERMSIM_SOURCE_DIR) + "/permsum/testdata/waterflood.sum");
    std::ofstream(dir / "A.SUM", std::ios::binary) << report;
    std::ofstream(dir / "B.SUM", std::ios::binary) << "SECOND CASE" + report.substr(report.find("\r\n"));
  }
  void TearDown() override { folder.reset(); }

  // Runs permsum with the given arguments (a shell command line) in the directory; stdout goes to
  // the file out.txt unless the arguments redirect it.
  int run(const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && '" + PERMSIM_BINARY_DIR + "/permsum' " + args +
                            (args.find('>') == std::string::npos ? " >out.txt" : "") + " 2>err.txt";
    const int raw = std::system(cmd.c_str());
    err = slurp(dir / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::unique_ptr<permsim::testing::ScratchFolder> folder;
  fs::path dir;
  std::string report, err;
};

TEST_F(PermsumRun, OneReportAsBefore) {
  ASSERT_EQ(run("--svg chart.svg A.SUM out.csv"), 0) << err;
  EXPECT_EQ(err, "");
  const std::string csv = slurp(dir / "out.csv");
  EXPECT_EQ(csv.rfind("N,ETI,PAVG,", 0), 0u);
  EXPECT_NE(csv.find("\r\n7,10.93,2468.5,1116.1,15365.5,763.7,10437.4,"), std::string::npos);
  EXPECT_NE(slurp(dir / "chart.svg").find("QUARTER FIVE-SPOT WATERFLOOD"), std::string::npos);
  // The CSV on standard output is the same; an output file that exists is never overwritten.
  ASSERT_EQ(run("A.SUM"), 0);
  EXPECT_EQ(slurp(dir / "out.txt"), csv);
  EXPECT_EQ(run("--csv out.csv A.SUM"), 4);
  EXPECT_NE(err.find("cannot create out.csv"), std::string::npos) << err;
}

TEST_F(PermsumRun, SeveralReportsInOneChart) {
  ASSERT_EQ(run("--svg chart.svg A.SUM B.SUM both.csv"), 0) << err;
  const std::string svg = slurp(dir / "chart.svg");
  EXPECT_NE(svg.find(">QUARTER FIVE-SPOT WATERFLOOD, 5 X 5 X 2, UNDERSATURATED OIL</text>"), std::string::npos);
  EXPECT_NE(svg.find(">SECOND CASE</text>"), std::string::npos);
  const std::string csv = slurp(dir / "both.csv");
  EXPECT_EQ(csv.rfind("CASE,N,ETI,", 0), 0u);
  EXPECT_NE(csv.find("\r\n\"SECOND CASE\",7,10.93,"), std::string::npos);
  // The same report twice: the legend names the files.
  ASSERT_EQ(run("--svg twice.svg --csv twice.csv A.SUM ./A.SUM"), 0) << err;
  EXPECT_NE(slurp(dir / "twice.svg").find(">./A.SUM</text>"), std::string::npos);
}

// Two example runs as the test folders keep them: a waterflood of 1487 days and a gel treatment
// of 150 days compared in one chart.
TEST_F(PermsumRun, TwoExampleRunsCompared) {
  const std::string decks = std::string(PERMSIM_SOURCE_DIR) + "/tests/decks/";
  const std::string wf = decks + "example-waterflood/expected/WFLOOD.SUM", gel = decks + "example-gel/expected/GEL.SUM";
  ASSERT_EQ(run("--svg two.svg --csv two.csv '" + wf + "' '" + gel + "'"), 0) << err;
  const std::string svg = slurp(dir / "two.svg");
  EXPECT_NE(svg.find(">QUARTER FIVE-SPOT WATERFLOOD, 5 X 5 X 2, UNDERSATURATED OIL</text>"), std::string::npos);
  EXPECT_NE(svg.find(">GEL TREATMENT OF A QUARTER FIVE-SPOT WATERFLOOD, 5 X 5 X 1, CHROMIUM REDOX GEL</text>"),
            std::string::npos);
  // Six panels, a curve for each case in each (the gel run has no break in any of them); the
  // time axis runs to 1500 days.
  int curves = 0;
  for (size_t p = 0; (p = svg.find("<polyline", p)) != std::string::npos; ++p) ++curves;
  EXPECT_EQ(curves, 12);
  EXPECT_NE(svg.find("text-anchor=\"middle\">1500</text>"), std::string::npos);
  const std::string csv = slurp(dir / "two.csv");
  int wf_rows = 0, gel_rows = 0;
  for (size_t p = 0; (p = csv.find("\r\n\"QUARTER", p)) != std::string::npos; ++p) ++wf_rows;
  for (size_t p = 0; (p = csv.find("\r\n\"GEL", p)) != std::string::npos; ++p) ++gel_rows;
  EXPECT_EQ(wf_rows, static_cast<int>(permsum::parse(slurp(wf)).rows.size()));
  EXPECT_EQ(gel_rows, static_cast<int>(permsum::parse(slurp(gel)).rows.size()));
  EXPECT_GT(wf_rows, 50);
  EXPECT_GT(gel_rows, 20);
}

TEST_F(PermsumRun, FailuresGiveAMessageAndStatus4) {
  fs::create_directory(dir / "folder");
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"A.SUM >/dev/full", "cannot write the CSV to standard output"},
      {"folder", "folder is a directory, not a summary report"},
      {"A.SUM folder", "folder is a directory, not a summary report"},
      {"missing.sum", "cannot open missing.sum"},
      {"err.txt", "not a summary report"},
      {"--svg /dev/full/x.svg A.SUM", "cannot create /dev/full/x.svg"},
      {"/dev/zero", "/dev/zero is a device, not a summary report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), 4);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(run("--svg"), 2);
}

#if defined(__SANITIZE_ADDRESS__)
#define PERMSUM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PERMSUM_ASAN 1
#endif
#endif

// An endless input through a pipe, under a memory limit: a message and status 4, never an abort.
// (The sanitizer's runtime cannot start under an address-space limit.)
TEST_F(PermsumRun, AnEndlessPipeUnderAMemoryLimitIsStatus4) {
#ifdef PERMSUM_ASAN
  GTEST_SKIP() << "an address-space limit and the address sanitizer do not mix";
#else
  const std::string cmd = "cd '" + dir.string() + "' && cat /dev/zero | (ulimit -v 300000; '" + PERMSIM_BINARY_DIR +
                          "/permsum' /dev/stdin >out.txt 2>err.txt)";
  const int raw = std::system(cmd.c_str());
  err = slurp(dir / "err.txt");
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 4) << err;
  EXPECT_NE(err.find("/dev/stdin: not enough memory to read it"), std::string::npos) << err;
#endif
}

// A mistyped report name among several is a missing report, not the CSV output: nothing is
// written. Named .csv it is the output, as a second argument always is.
TEST_F(PermsumRun, AMissingLastReportOfSeveralIsAnErrorNotTheOutput) {
  struct Case {
    const char* args;
    int status;
    const char* made;  // the file the CSV goes to, or "" when none may be made
  } cases[] = {
      {"--svg c1.svg A.SUM B.SUM C.SUN", 4, ""},
      {"--svg c2.svg A.SUM B.SUM A.SUM C.SUM", 4, ""},
      {"A.SUM ./B.SUM A.SUM.bak", 4, ""},
      {"--svg c3.svg A.SUM B.SUM both.CSV", 0, "both.CSV"},
      {"--svg c4.svg A.SUM B.SUM cmp.csv", 0, "cmp.csv"},
      {"--svg c5.svg A.SUM B.SUN", 0, "B.SUN"},  // SUMMARY-REPORT OUT.csv, as it always was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(run(c.args), c.status) << err;
    const std::string args = c.args;
    const std::string last = args.substr(args.rfind(' ') + 1);
    if (c.status == 4) {
      EXPECT_EQ(err, "permsum: cannot open " + last + ": No such file or directory\n");
      EXPECT_FALSE(fs::exists(dir / last));
      if (args.rfind("--svg ", 0) == 0) {
        EXPECT_FALSE(fs::exists(dir / args.substr(6, 6)));
      }
    } else {
      EXPECT_EQ(err, "");
      const char* header = args.find("B.SUN") != std::string::npos ? "N,ETI," : "CASE,N,ETI,";
      EXPECT_EQ(slurp(dir / c.made).rfind(header, 0), 0u);
    }
  }
}

// A run that ended before its first summary row leaves the heading only: its CSV is the header
// row, its chart empty, and a warning says why.
TEST_F(PermsumRun, AReportWithoutRowsIsReadWithAWarning) {
  const size_t first_row = report.find("\r\n     7 ") + 2;
  std::ofstream(dir / "EMPTY.SUM", std::ios::binary) << report.substr(0, first_row);
  ASSERT_EQ(run("--svg empty.svg EMPTY.SUM empty.csv"), 0) << err;
  EXPECT_EQ(err, "permsum: warning: EMPTY.SUM has no summary rows (the run ended before its first)\n");
  EXPECT_EQ(slurp(dir / "empty.csv"), "N,ETI,PAVG,OPR,COP,GPR,CGP,FOR,WPR,CWP,WOR,PVWI,CPOI,WIR,CWI\r\n");
  EXPECT_EQ(run("--svg both.svg A.SUM EMPTY.SUM both.csv"), 0) << err;
  EXPECT_EQ(err, "permsum: warning: EMPTY.SUM has no summary rows (the run ended before its first)\n");
  EXPECT_EQ(run("A.SUM"), 0);
  EXPECT_EQ(err, "");
}

TEST_F(PermsumRun, ACutReportIsReadToItsLastCompleteRowWithAWarning) {
  std::ofstream(dir / "CUT.SUM", std::ios::binary) << report.substr(0, report.size() - 60);
  ASSERT_EQ(run("CUT.SUM cut.csv"), 0) << err;
  EXPECT_NE(err.find("warning: CUT.SUM ends in the middle of line 78 (an interrupted run)"), std::string::npos)
      << err;
  const std::string csv = slurp(dir / "cut.csv");
  EXPECT_NE(csv.find("\r\n81,1426.83,"), std::string::npos);
  EXPECT_NE(csv.find("\r\n82,1456.83,"), std::string::npos);
  EXPECT_EQ(csv.find("\r\n83,"), std::string::npos);
}

}  // namespace
