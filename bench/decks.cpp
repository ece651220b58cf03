// The deck template of the benchmark.
#include "bench/decks.h"

#include <cstdio>
#include <string>

namespace permsim_bench {

namespace {

// Builds the text of a simulator input deck in memory, as fixed title lines and data records with
// the values of the requested shape spliced in. The records are positional: a title goes in front
// of the numbers it describes, and some records set how many lines follow them, so the order of
// the calls is the format itself. Every line goes through one helper that adds the CR LF ending,
// and the finished string is returned for the caller to write out.
void line(std::string& out, const std::string& text) {
  out += text;
  out += "\r\n";
}

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

}  // namespace

std::string make_deck(const DeckShape& s) {
  std::string d;
  const std::string sw = s.maps ? "1" : "0";
  line(d, "BENCH.OUT");
  // BM_Run opens the summary report by this name to count its rows, so the two must change
  // together.
  line(d, "BENCH.SUM");
  line(d, "BENCH.CHM");
  line(d, "BENCHMARK WATERFLOOD, " + std::to_string(s.ii) + " X " + std::to_string(s.jj) + " X " +
              std::to_string(s.kk) + ", " + std::to_string(s.steps) + " STEPS");
  // Fifth line of the deck, the same place where load_peer_cases looks for the grid size in the
  // peer decks.
  line(d, std::to_string(s.ii) + " " + std::to_string(s.jj) + " " + std::to_string(s.kk));
  line(d, "CHEMICAL MODEL SWITCH IGEL (1 = ON)");
  line(d, "0");
  line(d, "DXOPT DYOPT DZOPT");
  // Each -1 is matched by a single constant below, three here and four under PHIOPT. Another
  // option may need a different number of lines.
  line(d, "-1 -1 -1");
  line(d, "200.");
  line(d, "200.");
  line(d, "20.");
  line(d, "NDXMOD NDYMOD NDZMOD MODPRT");
  line(d, "0 0 0 0");
  line(d, "ELOPT, THEN TOP DEPTH OF LAYER 1 (FT)");
  line(d, "0");
  line(d, "5000.");
  line(d, "PHIOPT KXOPT KYOPT KZOPT");
  line(d, "-1 -1 -1 -1");
  line(d, "0.20");
  line(d, "100.");
  line(d, "100.");
  line(d, "10.");
  line(d, "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT");
  line(d, "0 0 0 0 0");
  line(d, "NTXMOD NTYMOD NTZMOD MODPRT");
  line(d, "0 0 0 0");
  line(d, "SAT      KRO      KRW      KRG     PCOW     PCGO");
  line(d, "0.00     0.000    0.000    0.000   0.0      0.0");
  line(d, "0.10     0.000    0.000    0.010   0.0      0.0");
  line(d, "0.20     0.000    0.000    0.050   0.0      0.0");
  line(d, "0.30     0.030    0.020    0.120   0.0      0.0");
  line(d, "0.40     0.080    0.060    0.200   0.0      0.0");
  line(d, "0.50     0.160    0.120    0.300   0.0      0.0");
  line(d, "0.60     0.280    0.200    0.420   0.0      0.0");
  line(d, "0.70     0.450    0.300    0.550   0.0      0.0");
  line(d, "0.80     0.680    0.420    0.700   0.0      0.0");
  line(d, "0.90     0.850    0.560    0.850   0.0      0.0");
  line(d, "1.00     1.000    0.700    1.000   0.0      0.0");
  line(d, "1.10     1.000    0.700    1.000   0.0      0.0");
  line(d, "PBINIT   MUOSLP   BOSLP    RSOSLP   PTMAX   PBSW");
  line(d, "2500.    0.00004  -0.000013 0.0     6000.   0");
  line(d, "POIL     MUO      BO       RSO (SCF/STB)");
  line(d, "14.7     1.200    1.050    10.");
  line(d, "500.     1.100    1.100    100.");
  line(d, "1000.    1.000    1.150    200.");
  line(d, "1500.    0.920    1.200    300.");
  line(d, "2000.    0.850    1.250    400.");
  line(d, "2500.    0.800    1.300    500.");
  line(d, "3000.    0.770    1.350    600.");
  line(d, "4000.    0.720    1.450    800.");
  line(d, "6000.    0.650    1.650    1200.");
  line(d, "PWAT     MUW      BW       RSW");
  line(d, "14.7     0.500    1.020    0.");
  line(d, "6000.    0.500    1.000    0.");
  line(d, "PGAS     MUG      BG (FT3/SCF)  CR (1/PSI)");
  line(d, "14.7     0.0120   0.9500   3.0E-6");
  line(d, "500.     0.0130   0.0300   3.0E-6");
  line(d, "1000.    0.0140   0.0150   3.0E-6");
  line(d, "2000.    0.0170   0.0075   3.0E-6");
  line(d, "3000.    0.0200   0.0052   3.0E-6");
  line(d, "6000.    0.0280   0.0030   3.0E-6");
  line(d, "RHOSCO   RHOSCW   RHOSCG   RHOROCK (LB/FT3)");
  line(d, "53.0     62.4     0.06     165.");
  line(d, "PINIOPT SINIOPT");
  line(d, "0 0");
  line(d, "3000.    2900.    6000.    4000.");
  line(d, "0.80     0.20     0.0");
  line(d, "INTLSOR  INTMAT   INTARR   ITRAN    IDEBUG");
  line(d, "0        0        0        0        0");
  line(d, "NMAX  FACINC FACDEC TMAX  WORMAX GORMAX PAVGMIN PAVGMAX");
  // The fourth item, TMAX, is 1.E6 days, so steps times delt has to stay below it for NMAX to end
  // the run.
  line(d, std::to_string(s.steps) + "   1.2    0.5    1.E6  0.     99999. 0.      99999.");
  line(d, "METHOD MITR OMEGA TOL  TOL1 DSMAX DPMAX");
  line(d, std::to_string(s.method) + "      300  1.9   0.01 0.0  0.05  200.");
  line(d, "SUMMARY INTERVAL (DAYS)");
  line(d, fmt("%.6g", s.delt));
  // One record pair covers the whole run (and the pass that ends it).
  line(d, "1 " + std::to_string(s.steps + 10) + " " + sw + " " + sw + " " + sw + " " + sw + " " + sw + " " + sw +
              " " + sw + " " + sw + " 0. 0");
  const std::string dt = fmt("%.6g", s.delt);
  line(d, dt + " " + dt + " " + dt + " 0. 0. 0.");
  line(d, "WELLS: INJECTOR AND PRODUCER IN OPPOSITE CORNERS");
  // Number of wells; it must agree with the well entries that follow.
  line(d, "2");
  line(d, "INJ1");
  // Block I, J, then first and last layer. For kk = 2 this gives "1 1 1 2 2 0. -1000. 0. 0.",
  // where the second 2 is a fixed code, not the layer count.
  line(d, "1 1 1 " + std::to_string(s.kk) + " 2 0. -1000. 0. 0.");
  // One line per completed layer, so the loop must match the layer range in the record above.
  for (int k = 0; k < s.kk; ++k) line(d, "0.25 0. 4000.");
  line(d, "PROD1");
  line(d, std::to_string(s.ii) + " " + std::to_string(s.jj) + " 1 " + std::to_string(s.kk) + " -11 0. 0. 0. 0.");
  for (int k = 0; k < s.kk; ++k) line(d, "0.25 0. 2000.");
  return d;
}

}  // namespace permsim_bench
