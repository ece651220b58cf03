// The line every run ends with on the standard error stream, for each way a run can end, the
// warning about steps accepted with changes beyond the limits, and the command line.
#include <cstdio>

#include "sim/testing/good_deck.h"
#include "sim/testing/run_folder.h"

namespace {

using namespace permsim::testing;

// One row of the table below: edits to the good deck and what the run made from it must give. An
// empty list of edits runs the good deck as it stands, which is how nmax_before_tmax gets its 5
// steps of 100 days.
struct Ending {
  // Becomes part of both the test name and the run's name, so keep it unique and to letters,
  // digits and underscores, the characters GoogleTest accepts in a parameter name.
  const char* name;
  std::vector<Edit> changes;
  // In the table, a stop at TMAX, NMAX or a GOR or pressure limit gives 0 even when the run is cut
  // short; values that are no longer finite give 3, and a deck that ends too early gives 4.
  int status;
  const char* err;  // the whole standard error stream, wall time as "*"
};

// GoogleTest finds this overload by the argument's type and shows a failing case by its name;
// without it the parameter would be printed as raw bytes.
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class RunEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(RunEnd, EndsWithTheLineThatSaysHow) {
  const Ending& c = GetParam();
  const std::string deck = good_deck(c.changes);
  const Result r = run_deck(std::string("end_") + c.name, &deck);
  EXPECT_EQ(r.status, c.status);
  // Only the run's text needs masking, since the table already holds the "*". Equality covers the
  // whole stream, so an extra warning or a missing end-of-run line fails the case too. The balance
  // figures are compared as printed: a change in the numerics that shows in their digits means new
  // texts in the table.
  EXPECT_EQ(masked_wall_time(r.err), c.err);
}

// The NMAX record of the good deck holds NMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX; the
// METHOD record ends in DSMAX DPMAX; the time-step records hold days DTMIN DTMAX and so on.
const Ending kEndings[] = {
    {"tmax", {replace_line("NMAX record", "500 1.2 0.5 3. 0. 100000. 0. 10000.")}, 0,
     "permsim: TMAX of 3 days reached; elapsed 3 days, 3 steps (1 repetition), wall time * s; material-balance "
     "errors of the last step: oil 0.00695 %, water -0.166 %, gas 0.00696 %; cumulative balance of the run: oil 0.00691 %, water -0.166 %, gas 0.00692 %\n"},
    {"nmax_before_tmax", {}, 0,
     "permsim: NMAX of 5 steps reached before TMAX: the run is cut short at 5 of 100 days (5 %); elapsed 5 days, "
     "5 steps (3 repetitions), wall time * s; material-balance errors of the last step: oil 0.00701 %, "
     "water -0.166 %, gas 0.00699 %; cumulative balance of the run: oil 0.0208 %, water -0.497 %, gas 0.0208 %\n"},
    {"nmax_zero", {replace_line("NMAX record", "0 1.2 0.5 100. 0. 100000. 0. 10000.")}, 0,
     "permsim: NMAX of 0 steps reached before TMAX: the run is cut short at 0 of 100 days (0 %); elapsed 0 days, "
     "0 steps (0 repetitions), wall time * s\n"},
    {"nmax_negative", {replace_line("NMAX record", "-1 1.2 0.5 100. 0. 100000. 0. 10000."), cut_after("SUMINT")}, 0,
     "permsim: NMAX below 0: the run ends after start-up; elapsed 0 days, 0 steps (0 repetitions), wall time * s\n"},
    {"gor_limit", {replace_line("NMAX record", "5 1.2 0.5 100. 0. 0. 0. 10000.")}, 0,
     "permsim: stopped by the GOR limit: producing GOR 399.99 SCF/STB above GORMAX 0; elapsed 1 days, 1 step "
     "(0 repetitions), wall time * s; material-balance errors of the last step: oil -8.41e-06 %, water 0 %, "
     "gas 1.05e-05 %; cumulative balance of the run: oil -5.13e-06 %, water 0 %, gas 9.52e-06 %\n"},
    {"pressure_below_pavgmin", {replace_line("NMAX record", "5 1.2 0.5 100. 0. 100000. 5000. 10000.")}, 0,
     "permsim: stopped by the pressure limit: average pressure 2541.62 psi below PAVGMIN 5000; elapsed 1 days, "
     "1 step (0 repetitions), wall time * s; material-balance errors of the last step: oil -8.41e-06 %, water 0 %, "
     "gas 1.05e-05 %; cumulative balance of the run: oil -5.13e-06 %, water 0 %, gas 9.52e-06 %\n"},
    {"pressure_above_pavgmax", {replace_line("NMAX record", "5 1.2 0.5 100. 0. 100000. 0. 0.")}, 0,
     "permsim: stopped by the pressure limit: average pressure 2541.62 psi above PAVGMAX 0; elapsed 1 days, 1 step "
     "(0 repetitions), wall time * s; material-balance errors of the last step: oil -8.41e-06 %, water 0 %, "
     "gas 1.05e-05 %; cumulative balance of the run: oil -5.13e-06 %, water 0 %, gas 9.52e-06 %\n"},
    {"numerical_failure", {replace_line("well record", "2 1 1 1 1 1E38 0. 0. 0.")}, 3,
     "permsim: the pressure or saturations of block (1,1,1) are no longer finite numbers in time step 1; the run "
     "is stopped\n"
     "permsim: stopped by the failure above; elapsed 0 days, 0 steps (0 repetitions), wall time * s\n"},
    // DELT at DTMIN: the step cannot be shortened, and is accepted with its change beyond DPMAX.
    {"accepted_at_dtmin", {replace_line("METHOD record", "2 100 1.0 0.01 0. 0.5 1.")}, 0,
     "permsim: warning: 3 steps were accepted at DTMIN although the changes exceeded DSMAX or DPMAX, so the "
     "explicit saturation update may have been unstable; the largest in step 1, time 0 days: pressure change "
     "-462.4 psi in block (2,1,1), DPMAX 1\n"
     "permsim: warning: the fluids in place do not add up to those initially in place and the cumulative well "
     "volumes: oil -1.43e-05 %, water -4.64e-07 %, gas -18.4 % of those initially in place and injected\n"
     "permsim: NMAX of 5 steps reached before TMAX: the run is cut short at 5.2 of 100 days (5 %); elapsed 5.2 "
     "days, 5 steps (0 repetitions), wall time * s; material-balance errors of the last step: oil 0 %, "
     "water -6.99e-06 %, gas -0.00273 %; cumulative balance of the run: oil -1.43e-05 %, water -4.64e-07 %, "
     "gas -18.4 %\n"},
    // FACDEC of 1 repeats no step, whatever DTMIN is.
    {"no_repetition_with_facdec_1", {replace_line("NMAX record", "5 1.0 1.0 100. 0. 100000. 0. 10000."), replace_line("METHOD record", "2 100 1.0 0.01 0. 0.5 1."), replace_line("first time-step record", "1. 0.1 5. 0. 0. 0."), replace_line("second time-step record", "1. 0.1 5. 0. 0. 0.")},
     0,
     "permsim: warning: 3 steps were accepted although the changes exceeded DSMAX or DPMAX (FACDEC of 1 or more "
     "repeats no step), so the explicit saturation update may have been unstable; the largest in step 1, time 0 "
     "days: pressure change -462.4 psi in block (2,1,1), DPMAX 1\n"
     "permsim: warning: the fluids in place do not add up to those initially in place and the cumulative well "
     "volumes: oil -5.77e-06 %, water -2.59e-06 %, gas -18.4 % of those initially in place and injected\n"
     "permsim: NMAX of 5 steps reached before TMAX: the run is cut short at 5 of 100 days (5 %); elapsed 5 days, "
     "5 steps (0 repetitions), wall time * s; material-balance errors of the last step: oil 8.47e-06 %, "
     "water -6.99e-06 %, gas -0.00228 %; cumulative balance of the run: oil -5.77e-06 %, water -2.59e-06 %, "
     "gas -18.4 %\n"},
    // A deck failure keeps its one diagnostic line: no end-of-run line after it.
    {"deck_failure_mid_run", {cut_after("layer record")}, 4,
     "end of file while reading IWCHG, NSTEPREC, IWREP, ISTEPREP, IPMAP, ISOMAP, ISWMAP, ISGMAP, IPBMAP, ICMAP, "
     "CHEMINT, IGEL in the recurrent-data record at step 3, time 2 days: the last record pair ended before TMAX of "
     "100 days, FILE=INPUT.DAT, UNIT=5\n"},
};

// Has to stay below kEndings: its vectors are built at program start in the order of definition,
// and ValuesIn copies the rows when this line is initialized.
INSTANTIATE_TEST_SUITE_P(Endings, RunEnd, ::testing::ValuesIn(kEndings), [](const auto& i) { return i.param.name; });

TEST(CommandLine, AnyArgumentButVtkIsAUsageMessageAndTouchesNothing) {
  const std::string deck = good_deck();
  // The first entry is spelled out as a vector so that the element type of the braced range can be
  // deduced; the plain braces after it have no type of their own. Where a case has two arguments,
  // the rejected one must come last, because the checks below expect args.back() in the message.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"INPUT.DAT"}, {"--vtk", "-x"}, {"--VTK"}, {"--vtk=text"},
        {"--vtk-every=0"}, {"--vtk-every=2x"}, {"--vtk-every="}, {"--vtk-every=-1"}}) {
    const Result r = run_deck("usage", &deck, {}, args);
    EXPECT_EQ(r.status, 2) << args.back();
    // A search from position 0 that returns 0 is a prefix test: the first line and the start of
    // the usage line are fixed, and the rest of the usage text may change freely.
    EXPECT_EQ(r.err.rfind("permsim: unknown argument " + args.back() + "\nusage: permsim [--vtk | --vtk=ascii]", 0),
              0u)
        << r.err;
    // The deck alone is left, so the arguments have to be judged before a report file is created.
    EXPECT_EQ(r.files, std::vector<std::string>{"INPUT.DAT"});
  }
  const Result help = run_deck("help", &deck, {}, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.files, std::vector<std::string>{"INPUT.DAT"});
}

// Runs the same deck with and without --vtk, then checks that the reports are equal and that the
// series adds just the named files.
TEST(CommandLine, VtkLeavesTheReportsAsWithoutIt) {
  const std::string deck = good_deck();
  const Result plain = run_deck("plain", &deck);
  const Result vtk = run_deck("vtk", &deck, {}, {"--vtk"});
  // Stops here on failure, because at() below throws for a report that the run did not leave.
  ASSERT_EQ(vtk.status, 0) << vtk.err;
  EXPECT_EQ(masked_wall_time(vtk.err), masked_wall_time(plain.err));
  for (const char* f : {"MAIN.OUT", "SUMM.OUT", "CHEM.OUT", "OTNAM.TXT"}) EXPECT_EQ(vtk.text.at(f), plain.text.at(f)) << f;
  // The initial state and the five summary rows (SUMINT 1 day, one row per step).
  std::vector<std::string> want = {"CHEM.OUT", "INPUT.DAT", "MAIN.OUT", "MAIN.pvd", "OTNAM.TXT", "SUMM.OUT"};
  // Six states, 0 to 5, with two files each: t = 0 gives MAIN_0000.vtu and MAIN_0000_wells.vtp.
  // With the six names above that makes 18 files. The stem MAIN is that of the main report,
  // MAIN.OUT.
  for (int t = 0; t <= 5; ++t) {
    char b[32];
    std::snprintf(b, sizeof b, "MAIN_%04d", t);
    want.push_back(std::string(b) + ".vtu");
    want.push_back(std::string(b) + "_wells.vtp");
  }
  // The vectors are compared element by element, so both must be in the same order; in byte order
  // MAIN_0000.vtu comes before MAIN_0000_wells.vtp.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(vtk.files, want);
  // The closing tag shows that the collection was written through to its end, although NMAX
  // stopped the run before TMAX.
  EXPECT_NE(vtk.text.at("MAIN.pvd").find("</VTKFile>"), std::string::npos);
}

// The stem comes from the main report, so R.OUT makes the series R.pvd, R_0000.vtu and so on, and
// a summary report called R_0005.vtu would collide with state 5.
TEST(CommandLine, ReportNamedLikeAFileOfTheVtkSeriesIsFoundBeforeTheFirstStep) {
  const std::string deck =
      good_deck({replace_line("main report name", "R.OUT"), replace_line("summary report name", "R_0005.vtu")});
  const Result r = run_deck("vtk_named", &deck, {}, {"--vtk-every=1"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "the summary report is named like a file of the VTK series (R.pvd, R_NNNN.vtu, R_NNNN_wells.vtp): name "
            "it otherwise, FILE=R_0005.vtu, UNIT=15\n");
  // The reports are already there, the summary under its clashing name, but neither R.pvd nor
  // R_0000.vtu is: the check comes after the reports are opened and before the initial state is
  // written.
  EXPECT_EQ(r.files, (std::vector<std::string>{"CHEM.OUT", "INPUT.DAT", "OTNAM.TXT", "R.OUT", "R_0005.vtu"}));
}

// MAIN.pvd is in the directory before the run starts. The run must refuse it with status 4 and
// this single line, with no end-of-run line after it.
TEST(CommandLine, VtkCollectionThatExistsIsAFileFailure) {
  const std::string deck = good_deck();
  std::vector<std::string> present = {"MAIN.pvd"};
  const Result r = run_deck("vtk_exists", &deck, present, {"--vtk"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "file already exists, FILE=MAIN.pvd, UNIT=15\n");
}

}  // namespace

#include <pty.h>

namespace {

// What a run writes to its standard error stream when that is a terminal.
std::string run_on_terminal(const std::string& deck) {
  const ScratchFolder folder("tty");
  const fs::path& dir = folder.path();
  // The stream is a temporary, so the deck is flushed and closed at the end of this statement,
  // before the child can read it.
  std::ofstream(dir / "INPUT.DAT", std::ios::binary) << deck;
  int master = -1, slave = -1;
  // The text returned here matches nothing the test looks for, so a machine without a
  // pseudo-terminal fails the test instead of passing it unnoticed.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "no terminal";
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Only standard error becomes the terminal; standard output goes to /dev/null so that it
    // cannot mix with the captured text.
    dup2(slave, 2);
    const int nul = open("/dev/null", O_WRONLY);
    dup2(nul, 1);
    const std::string prog = std::string(PERMSIM_BINARY_DIR) + "/permsim";
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the exit handlers or flushing
    // the stream buffers copied from the test program.
    _exit(127);
  }
  // The parent must give up its copy of the slave end: while one is open, read on the master waits
  // for more instead of ending when the child is gone.
  close(slave);
  std::string out;
  char buf[4096];
  // Once the last slave end is closed, Linux reports an error (EIO) rather than end of file, so
  // both 0 and -1 end the loop. Reading comes before waitpid because a child that fills the
  // terminal's buffer would block in its write and never exit.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  return out;
}

TEST(Progress, OneLineRewrittenInPlaceOnATerminalAndClearedBeforeTheEnd) {
  const std::string out = run_on_terminal(good_deck());
  // The first accepted step shows the line (after it, a few updates a second).
  EXPECT_EQ(out.rfind("\r1 of 100 days, step 1, ", 0), 0u) << out;
  const size_t end = out.find("permsim: NMAX of 5 steps reached before TMAX");
  ASSERT_NE(end, std::string::npos) << out;
  // The line is blanked and the cursor back at the start before the end-of-run line.
  const size_t shown = out.find(" left");
  ASSERT_NE(shown, std::string::npos) << out;
  // The width is measured on the first line shown. The 5 characters of " left" are added and the
  // leading carriage return is taken off: with " left" at offset 40 the line has 40 + 5 - 1 = 44
  // characters, so 44 blanks are expected between two carriage returns.
  const std::string clear = "\r" + std::string(out.find(" left") + 5 - 1, ' ') + "\r";
  EXPECT_EQ(out.substr(end - clear.size(), clear.size()), clear) << out;
  // The first line feed must also be the last character, so no progress update may end in one. The
  // terminal turns the program's "\n" into "\r\n", which still leaves the line feed last.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line end, after the end-of-run line: " << out;
}

}  // namespace
