// Start-up of permsim: the file set, the banner, the deck sections in their order, then the loop.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "sim/chem/chem.h"
#include "sim/driver/driver.h"
#include "sim/driver/numerical.h"
#include "sim/grid/grid.h"
#include "sim/init/init.h"
#include "sim/tables/tables.h"

namespace permsim {

void check_finite(const State& S) {
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I)
        if (!std::isfinite(S.P(I, J, K)) || !std::isfinite(S.SO(I, J, K)) || !std::isfinite(S.SW(I, J, K)) ||
            !std::isfinite(S.SG(I, J, K)))
          throw NumericalFailure("the pressure or saturations of block (" + std::to_string(I) + "," +
                                 std::to_string(J) + "," + std::to_string(K) + ") are no longer finite numbers in "
                                 "time step " + std::to_string(S.N) + "; the run is stopped");
}

void STARTUP(State& S) {
  S.IR = 5;
  S.IW = 6;
  S.files.deck = std::make_unique<textio::Deck>("INPUT.DAT", S.IR);
  S.files.otnam = std::make_unique<textio::Report>("OTNAM.TXT", 13);
  auto& deck = S.deck();
  const std::string main_name = deck.fixed(12, "the name of the main report on line 1");
  const std::string summary_name = deck.fixed(12, "the name of the summary report on line 2");
  const std::string chem_name = deck.fixed(12, "the name of the chemical report on line 3");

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

int permsim_main() { return permsim_main(RunLimits{}); }

int permsim_main(const RunLimits& limits) {
  auto S = std::make_unique<State>();
  S->limits = limits;
  std::FILE* err = limits.diagnostics ? limits.diagnostics : stderr;
  int status = 0;
  try {
    STARTUP(*S);
    if (S->NMAX >= 0) TSLOOP(*S);
  } catch (const textio::Failure& f) {
    std::fprintf(err, "%s\n", f.what());
    status = textio::kFailureStatus;
  } catch (const NumericalFailure& f) {
    std::fprintf(err, "permsim: %s\n", f.what());
    status = kNumericalFailureStatus;
  } catch (const std::bad_alloc&) {
    std::fprintf(err, "permsim: not enough memory for the grid and wells the deck asks for\n");
    status = textio::kFailureStatus;
  } catch (const std::exception& e) {
    std::fprintf(err, "permsim: internal error: %s\n", e.what());
    status = kInternalErrorStatus;
  }
  // Every report keeps what was written before a failure: closing the files flushes them.
  if (S->files.deck) S->files.deck->close();
  for (auto* r : {&S->files.main, &S->files.summary, &S->files.chem, &S->files.otnam}) {
    if (!*r) continue;
    try {
      (*r)->close();
    } catch (const textio::Failure& f) {
      std::fprintf(err, "%s\n", f.what());
      if (status == 0) status = textio::kFailureStatus;
    }
  }
  return status;
}

}  // namespace permsim
