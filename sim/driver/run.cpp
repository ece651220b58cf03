// Start-up of permsim: the file set, the banner, the deck sections in their order, then the loop.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "sim/chem/chem.h"
#include "sim/driver/driver.h"
#include "sim/driver/interrupt.h"
#include "sim/transport/numerical.h"
#include "sim/driver/runend.h"
#include "sim/grid/grid.h"
#include "sim/parallel/parallel.h"
#include "sim/init/init.h"
#include "sim/tables/tables.h"
#include "sim/vtk/vtk.h"
#include "textio/standard.h"

namespace permsim {

namespace {

const char* const kReportWords[3] = {"main", "summary", "chemical"};

// Reads the name line of report r (0 main, 1 summary, 2 chemical) and returns its columns 1 to 12.
// A name is rejected at its line when it could not name a file of the run folder: a NUL byte (a
// deck saved as UTF-16 text has one in every other column), a path separator or a ".." (a deck
// must not place its reports outside its folder). A name cut at column 12 gets a warning.
std::string read_report_name(State& S, int r) {
  auto& deck = S.deck();
  const std::string line_no = std::to_string(r + 1);
  const std::string what = std::string("the name of the ") + kReportWords[r] + " report";
  const std::string line = deck.title(what + " on line " + line_no);
  const std::string field = line.substr(0, 12);
  const std::string name = textio::file_name_of(field);
  const std::string quoted = "\"" + name + "\"";
  const std::string named = "the name " + quoted + " of the " + kReportWords[r] + " report on line " + line_no;
  if (name.find('\0') != std::string::npos)
    deck.fail(what + " on line " + line_no + " holds a NUL byte (is the deck saved as UTF-16 text? permsim "
              "reads plain text, ASCII or UTF-8)");
  if (name.find_first_of("/\\") != std::string::npos)
    deck.fail(named + " holds a path separator: the reports are written in the run folder");
  if (name == "." || name == "..") deck.fail(named + " is not a file name in the run folder");
  // The name runs up to column 12 and the line goes on without a blank: the name was cut.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const std::size_t b = field.find_first_not_of(' ');
  if (!name.empty() && b + name.size() == field.size() && !blank(line[12])) {
    std::size_t e = b;
    while (e < line.size() && !blank(line[e])) ++e;
    warn(S, "the name \"" + line.substr(b, e - b) + "\" of the " + kReportWords[r] + " report on line " + line_no +
                " is longer than 12 characters: the report is named " + quoted);
  }
  return field;
}

}  // namespace

void STARTUP(State& S) {
  settle_threads(S);
  S.IR = 5;
  S.IW = 6;
  S.files.deck = std::make_unique<textio::Deck>("INPUT.DAT", S.IR);
  S.files.otnam = std::make_unique<textio::Report>("OTNAM.TXT", 13);
  auto& deck = S.deck();
  std::string names[3];
  for (int r = 0; r < 3; ++r) {
    names[r] = read_report_name(S, r);
    // Two reports of one name would meet as "file already exists" for a file no run has made.
    const std::string file = textio::file_name_of(names[r]);
    for (int before = 0; before < r; ++before)
      if (!file.empty() && file == textio::file_name_of(names[before]))
        deck.fail(std::string("the ") + kReportWords[before] + " and " + kReportWords[r] +
                  " report names are the same (\"" + file + "\")");
  }
  const std::string& main_name = names[0];
  const std::string& summary_name = names[1];
  const std::string& chem_name = names[2];

  static const textio::Layout kOtnamHead(R"L(A16)L");
  static const textio::Layout kOtnamName(R"L(A28)L");
  S.files.otnam->write(kOtnamHead, {"  Output Files: "});
  for (const std::string& name : {main_name, summary_name, chem_name}) S.files.otnam->write(kOtnamName, {name});
  S.files.otnam->flush();

  S.files.main = std::make_unique<textio::Report>(textio::file_name_of(main_name), S.IW);
  S.files.summary = std::make_unique<textio::Report>(textio::file_name_of(summary_name), 14);
  S.files.chem = std::make_unique<textio::Report>(textio::file_name_of(chem_name), 10);

  static const textio::Layout kBanner1(R"L(/, /, T30, 69("*"), /, T30, "*", T98, "*", /, T30, "*", T98, "*")L");
  static const textio::Layout kBanner2(
      R"L(T30, "*", T50, "             ORVIK:   ", T98, "*", /, T30, "*", T48, "BLACK OIL PRIMARY AND SECONDARY RECOVERY MODEL", T98, "*", /, T30, "*", T48, "    FOR PERMEABILITY MODIFICATION TREATMENT  ", T98, "*", /, T30, "*", T59, "(VERSION ", F3.1, ")", T98, "*")L");
  static const textio::Layout kBanner3(R"L(T30, "*", T98, "*", /, T30, "*", T98, "*", /, T30, 69("*"), /, /, /)L");
  S.out().write(kBanner1);
  S.out().write(kBanner2, {kVersion});
  S.out().write(kBanner3);

  GRID1(S);
  PARM1(S);
  TRAN1(S);
  TABLE(S);
  if (S.IGEL == 1) {
    GELDATA(S);
    S.driver.chemical_section_read = true;
  }
  UINIT1(S);
  CODES(S);

  deck.title("the title line before SUMINT");
  deck.read({S.SUMINT}, "SUMINT in the summary-interval record");
  S.TSUMNEXT = S.SUMINT;
}

int permsim_main() {
  textio::keep_standard_descriptors();
  catch_stop_signals();
  return permsim_main(RunLimits{});
}

namespace {

// Takes a VTK option into options: --vtk, --vtk=binary, --vtk=ascii, --vtk-every=N (N from 1;
// it asks for the series too).
bool vtk_option(const std::string& arg, RunOptions& options) {
  if (arg == "--vtk" || arg == "--vtk=binary" || arg == "--vtk=ascii") {
    options.vtk = true;
    if (arg != "--vtk") options.vtk_ascii = arg == "--vtk=ascii";  // the last format named holds
    return true;
  }
  const std::string every = "--vtk-every=";
  if (arg.compare(0, every.size(), every) != 0) return false;
  const char* from = arg.c_str() + every.size();
  const char* to = arg.c_str() + arg.size();
  int32_t n = 0;
  const auto r = std::from_chars(from, to, n);
  if (r.ec != std::errc() || r.ptr != to || n < 1) return false;
  options.vtk = true;
  options.vtk_every = n;
  return true;
}

}  // namespace

int permsim_main(int argc, char** argv) {
  textio::keep_standard_descriptors();
  catch_stop_signals();
  RunOptions options;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (vtk_option(arg, options)) continue;
    const bool help = arg == "--help" || arg == "-h";
    std::FILE* to = help ? stdout : stderr;
    if (!help) std::fprintf(to, "permsim: unknown argument %s\n", arg.c_str());
    std::fputs(kUsage, to);
    return help ? 0 : kUsageStatus;
  }
  return permsim_main(RunLimits{}, options);
}

int permsim_main(const RunLimits& limits, const RunOptions& options) {
  const double started = run_clock();
  auto S = std::make_unique<State>();
  S->limits = limits;
  std::FILE* err = limits.diagnostics ? limits.diagnostics : stderr;
  int status = 0;
  int stopped_by = 0;  // the signal that stopped the run
  try {
    STARTUP(*S);
    check_stop();
    if (options.vtk) VTKOPEN(*S, vtk_base_of(S->files.main->name()), options.vtk_ascii, options.vtk_every);
    progress_start(*S);
    if (S->NMAX >= 0) TSLOOP(*S);
    progress_clear(*S);
  } catch (const Interrupted& i) {
    progress_clear(*S);
    stopped_by = i.signal;
    status = 128 + i.signal;
  } catch (const textio::Failure& f) {
    progress_clear(*S);
    textio::put_line(err, f.what());
    status = textio::kFailureStatus;
  } catch (const NumericalFailure& f) {
    progress_clear(*S);
    textio::put_line(err, std::string("permsim: ") + f.what());
    status = kNumericalFailureStatus;
  } catch (const std::bad_alloc&) {
    progress_clear(*S);
    textio::put_line(err, "permsim: not enough memory for the grid and wells the deck asks for");
    status = textio::kFailureStatus;
  } catch (const std::exception& e) {
    progress_clear(*S);
    textio::put_line(err, std::string("permsim: internal error: ") + e.what());
    status = kInternalErrorStatus;
  } catch (...) {
    progress_clear(*S);
    textio::put_line(err, "permsim: internal error");
    status = kInternalErrorStatus;
  }
  // Every report keeps what was written before a failure: closing the files flushes them. A file
  // that cannot take its last lines is reported only when nothing was reported before: on a full
  // disk every report fails at once, and the first failure is the one diagnostic.
  bool reported = status != 0 && stopped_by == 0;
  auto close_failed = [&](const textio::Failure& f) {
    if (reported) return;
    textio::put_line(err, f.what());
    status = textio::kFailureStatus;
    reported = true;
  };
  if (S->files.deck) S->files.deck->close();
  for (auto* r : {&S->files.main, &S->files.summary, &S->files.chem, &S->files.otnam}) {
    if (!*r) continue;
    try {
      (*r)->close();
    } catch (const textio::Failure& f) {
      close_failed(f);
    }
  }
  try {
    VTKCLOSE(*S);
  } catch (const textio::Failure& f) {
    close_failed(f);
  }
  // A run stopped by a signal ends with the line that says so, last; every run but one ended by a
  // deck or file failure (whose diagnostic stays the one line) ends with the line that tells how it
  // ended.
  if (stopped_by != 0 && status != textio::kFailureStatus) {
    const std::string warning = unstable_warning(*S);
    if (!warning.empty()) textio::put_line(err, warning);
    textio::put_line(err, "permsim: stopped by " + signal_name(stopped_by) + " at " +
                              step_and_time(int32_t(S->driver.steps), S->ETI) +
                              "; every report is closed with the lines written up to there");
  } else if (status != textio::kFailureStatus) {
    const std::string warning = unstable_warning(*S);
    if (!warning.empty()) textio::put_line(err, warning);
    const std::string balance = balance_warning(*S);
    if (!balance.empty()) textio::put_line(err, balance);
    textio::put_line(err, end_line(*S, status, run_clock() - started));
  }
  return status;
}

}  // namespace permsim
