// A small deck built from parts for the tests of the run driver: an II x 1 x 1 line of blocks
// whose records the tests replace one by one (the tables, the run-control records, the
// recurrent pairs).
#pragma once
#include <algorithm>
#include <string>

namespace permsim::testing {

// Saturation, bubble-point, oil, water and gas tables and densities of an oil above its bubble
// point of 2500 psi, with water mobile from a saturation of 0.2.
inline const char* const kTables =
    "SAT      KRO      KRW      KRG     PCOW     PCGO\n"
    "0.00     0.000    0.000    0.000   0.0      0.0\n"
    "0.20     0.000    0.010    0.050   0.0      0.0\n"
    "0.50     0.160    0.120    0.300   0.0      0.0\n"
    "0.80     0.680    0.420    0.700   0.0      0.0\n"
    "1.00     1.000    0.700    1.000   0.0      0.0\n"
    "1.10     1.000    0.700    1.000   0.0      0.0\n"
    "PBINIT   MUOSLP   BOSLP    RSOSLP   PTMAX   PBSW\n"
    "2500.    0.00004  -0.000013 0.0     6000.   {PBSW}\n"
    "POIL     MUO      BO       RSO (SCF/STB)\n"
    "14.7     1.200    1.050    10.\n"
    "1000.    1.000    1.150    200.\n"
    "2500.    0.800    1.300    500.\n"
    "6000.    0.650    1.650    1200.\n"
    "PWAT     MUW      BW       RSW\n"
    "14.7     0.500    1.020    0.\n"
    "6000.    0.500    1.000    0.\n"
    "PGAS     MUG      BG (FT3/SCF)  CR (1/PSI)\n"
    "14.7     0.0120   0.9500   3.0E-6\n"
    "1000.    0.0140   0.0150   3.0E-6\n"
    "3000.    0.0200   0.0052   3.0E-6\n"
    "6000.    0.0280   0.0030   3.0E-6\n"
    "RHOSCO   RHOSCW   RHOSCG   RHOROCK (LB/FT3)\n"
    "53.0     62.4     0.06     165.\n";

// Tables whose formation volume factors, solution ratio and rock compressibility do not change
// with pressure (the oil stays above its bubble point of 100 psi): nothing an attempt leaves in
// the pore volumes or formation volume factors can change the next attempt.
inline const char* const kFlatTables =
    "SAT      KRO      KRW      KRG     PCOW     PCGO\n"
    "0.00     0.000    0.000    0.000   0.0      0.0\n"
    "0.20     0.000    0.010    0.050   0.0      0.0\n"
    "1.00     1.000    0.700    1.000   0.0      0.0\n"
    "1.10     1.000    0.700    1.000   0.0      0.0\n"
    "PBINIT   MUOSLP   BOSLP    RSOSLP   PTMAX   PBSW\n"
    "100.     0.0      0.0      0.0     6000.   1\n"
    "POIL     MUO      BO       RSO (SCF/STB)\n"
    "14.7     1.000    1.200    100.\n"
    "6000.    1.000    1.200    100.\n"
    "PWAT     MUW      BW       RSW\n"
    "14.7     0.500    1.000    0.\n"
    "6000.    0.500    1.000    0.\n"
    "PGAS     MUG      BG (FT3/SCF)  CR (1/PSI)\n"
    "14.7     0.0200   0.0050   0.0\n"
    "6000.    0.0200   0.0050   0.0\n"
    "RHOSCO   RHOSCW   RHOSCG   RHOROCK (LB/FT3)\n"
    "53.0     62.4     0.06     165.\n";

// A rate injector of 100 STB/D in block (1,1,1) and an implicit producer at 2000 psi in (II,1,1).
inline std::string two_wells(int ii) {
  return "WELLS\n2\nINJ1\n1 1 1 1 2 0. -100. 0. 0.\n0.25 0. 4000.\nPROD1\n" + std::to_string(ii) +
         " 1 1 1 -11 0. 0. 0. 0.\n0.25 0. 2000.\n";
}

// A recurrent record pair: the recurrent-data record (step report on, the four maps on) and the
// time-step record, with the well data set when wells is not empty.
inline std::string pair(int nsteprec, const std::string& step, const std::string& wells = "") {
  return std::string(wells.empty() ? "0 " : "1 ") + std::to_string(nsteprec) + " 1 1 1 1 1 1 0 0 0. 0\n" + step +
         "\n" + wells;
}

// A deck of II x 1 x 1 blocks of 100 x 100 x 10 ft, porosity 0.2, 100 md, at about 3000 psi with
// oil 0.75 and water 0.25 (no gas, exactly); the fields are the records that tests change.
struct DeckParts {
  std::string names = "MAIN.OUT\nSUMM.OUT\nCHEM.OUT\n";
  int ii = 3;
  std::string igel = "0";
  std::string tables = kTables;
  std::string pbsw = "0";
  std::string print = "0 0 0 0 0";                         // INTLSOR INTMAT INTARR ITRAN IDEBUG
  std::string limits = "3 1.0 0.5 1500. 0. 50000. 0. 6000.";  // NMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX
  std::string solver = "2 300 1.9 0.01 0.0 0.5 1000.";      // METHOD MITR OMEGA TOL TOL1 DSMAX DPMAX
  std::string sumint = "0.";
  std::string recurrent = pair(10, "1. 0.1 30. 12. 0. 0.", two_wells(3));

  // Lines of the deck before the first recurrent record.
  std::string front() const {
    std::string t = names + "LOOP TEST DECK\n" + std::to_string(ii) + " 1 1\nCHEMICAL MODEL SWITCH\n" + igel +
                    "\nDXOPT DYOPT DZOPT\n-1 -1 -1\n100.\n100.\n10.\nNDXMOD NDYMOD NDZMOD MODPRT\n0 0 0 0\n"
                    "ELOPT\n0\n5000.\nPHIOPT KXOPT KYOPT KZOPT\n-1 -1 -1 -1\n0.2\n100.\n100.\n10.\n"
                    "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT\n0 0 0 0 0\nNTXMOD NTYMOD NTZMOD MODPRT\n0 0 0 0\n";
    std::string tab = tables;
    if (auto at = tab.find("{PBSW}"); at != std::string::npos) tab.replace(at, 6, pbsw);
    t += tab;
    t += "PINIOPT SINIOPT\n0 0\n3000. 2900. 6000. 4000.\n0.75 0.25 0.0\n";
    t += "INTLSOR INTMAT INTARR ITRAN IDEBUG\n" + print + "\nNMAX FACINC FACDEC TMAX WORMAX GORMAX PAVGMIN PAVGMAX\n" +
         limits + "\nMETHOD MITR OMEGA TOL TOL1 DSMAX DPMAX\n" + solver + "\nSUMMARY INTERVAL (DAYS)\n" + sumint +
         "\n";
    return t;
  }
  std::string text() const { return front() + recurrent; }
  // Number of the deck line that holds the first recurrent-data record.
  long first_recurrent_line() const {
    const std::string f = front();
    return long(std::count(f.begin(), f.end(), '\n')) + 1;
  }
};

}  // namespace permsim::testing
