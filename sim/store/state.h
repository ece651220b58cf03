// The simulator's program-wide store: every value the routines share, passed by reference to each.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/store/arrays.h"
#include "sim/store/grid_own.h"
#include "sim/store/flow_own.h"
#include "sim/store/printout_own.h"
#include "sim/store/chem_own.h"
#include "sim/store/wells_own.h"
#include "sim/store/driver_own.h"
#include "sim/store/vtk_own.h"
#include "sim/store/transport_own.h"
#include "textio/deck.h"
#include "textio/report.h"

namespace permsim {

// Extended precision for the intermediates of one expression, rounded once where the result is stored.
using LD = long double;

using F1 = Array1<float>;
using F2 = Array2<float>;
using F3 = Array3<float>;
using I1 = Array1<int32_t>;
using I3 = Array3<int32_t>;

// Rows a table column can hold.
inline constexpr int kTableRows = 40;
// Chemical components: 1 chromate, 2 thiourea, 3 chromium(III), 4 polymer, 5 gel.
inline constexpr int kComponents = 5;
inline constexpr int kChromate = 1, kThiourea = 2, kChromium = 3, kPolymer = 4, kGel = 5;

// Conversion constants used across routines (single precision, widened for the arithmetic).
inline constexpr float kCuFtToBbl = 0.1780944f;    // ft3 -> bbl (1/5.615)
inline constexpr float kBblToCuFt = 5.615f;        // bbl -> ft3
inline constexpr float kScfToMscf = 0.001f;        // SCF -> MSCF
inline constexpr float kMscfToScf = 1000.0f;       // MSCF -> SCF
inline constexpr float kToThousands = 0.001f;      // a quantity in thousands of its unit (STB -> MSTB, MCF -> MMCF)
inline constexpr float kSqInPerSqFt = 144.0f;      // lb/ft2 over this gives psi
inline constexpr float kHalfPsiPerFt = 0.0034722222f;  // 1/288: density sum (lb/ft3) x depth (ft) -> psi
inline constexpr float kVersion = 1.1f;

// Bounds of one run beyond what the deck says. The defaults reject only decks whose store could not
// be held; tests and the fuzzer set tighter ones so that every input ends quickly.
struct RunLimits {
  int64_t max_blocks = 1'000'000;         // grids with more blocks are rejected (about 0.7 GB of store)
  int32_t max_wells = 100'000;            // well data sets with more wells are rejected
  int64_t max_steps = -1;                 // >= 0: the run ends after this many steps
  int32_t max_solver_iterations = -1;     // >= 0: the line solver stops after this many sweeps
  std::FILE* diagnostics = stderr;        // where diagnostics go
};

// The threads of a run's per-block loops, settled at its start from the environment
// (OMP_NUM_THREADS, PERMSIM_PARALLEL_MIN_BLOCKS; sim/parallel/parallel.h) and the same for the whole
// run. threads 0: not settled (a store made without a start-up, as the unit tests make them), the
// environment's setting then.
struct ThreadCount {
  int32_t threads = 0;     // threads of a per-block loop of a large grid
  int64_t min_blocks = 0;  // grids of fewer blocks run on one thread
};

// The open files of a run. Routines reach them through State::deck(), out(), summary(), chemrep().
struct Files {
  std::unique_ptr<textio::Deck> deck;        // unit 5, INPUT.DAT
  std::unique_ptr<textio::Report> otnam;     // unit 13, OTNAM.TXT
  std::unique_ptr<textio::Report> main;      // unit 6, main report
  std::unique_ptr<textio::Report> summary;   // unit 14, summary report
  std::unique_ptr<textio::Report> chem;      // unit 10, chemical report
};

struct State {
  State();
  RunLimits limits;  // bounds of this run beyond what the deck says
  ThreadCount threads;  // the threads of the per-block loops

  // ---- files and units (start-up) ----
  int32_t IR = 5;  // unit of the deck
  int32_t IW = 6;  // unit of the main report
  Files files;  // the open files of the run
  textio::Deck& deck() { return *files.deck; }
  textio::Report& out() { return *files.main; }
  textio::Report& summary() { return *files.summary; }
  textio::Report& chemrep() { return *files.chem; }

  // Sizes every grid-shaped array from II, JJ, KK (called once the grid dimensions are read).
  void size_grid();
  // Makes room for well numbers 1..nwell in the well arrays and for layers 1..layers in the
  // completion arrays (well, layer), keeping what is stored; layers < 0: every layer of the grid.
  void size_wells(int32_t nwell, int32_t layers = -1);
  int32_t well_capacity = 0;   // wells the well arrays hold
  int32_t layer_capacity = 0;  // layers the completion arrays hold (the deepest completed so far, or more)

  // ---- summary interval (start-up) ----
  float SUMINT = 0;    // days
  float TSUMNEXT = 0;  // elapsed time at which the next summary row is due, days

  // ---- grid geometry ----
  int32_t II = 0, JJ = 0, KK = 0;  // blocks in I, J, K
  int32_t IGEL = 0;                // 1 = chemical model on
  std::string TITLE;               // 80 columns
  F3 DX, DY, DZ;                   // block length, width, thickness, ft
  F3 ELEV;                         // midpoint depth, ft, positive downward

  // ---- porosity and permeability ----
  F3 PHI;     // porosity; replaced by pore volume (ft3) in step 1, then read as VP
  F3& VP = PHI;  // pore volume, ft3 (the storage of PHI)
  F3 PHIO;    // porosity (fraction) before node modifications
  float PVTOT = 0;  // total pore volume, ft3
  F3 KX, KY, KZ;    // permeabilities, md

  // ---- transmissibilities (face arrays) ----
  F3 TX;  // (II+1, JJ, KK): face between (I-1,J,K) and (I,J,K)
  F3 TY;  // (II, JJ+1, KK): face between (I,J-1,K) and (I,J,K)
  F3 TZ;  // (II, JJ, KK+1): face between (I,J,K-1) and (I,J,K)
  // Transmissibilities are md ft (permeability times face area over distance, RRF applied).

  // ---- tables (kTableRows rows each) ----
  F1 SAT, KRO, KRW, KRG, PCOW, PCGO;  // saturation (fraction), relative permeabilities, capillary pressures (psi)
  int32_t NSAT = 0;                    // rows of the saturation table
  // Oil: pressure (psi), viscosity (cp), BO (RB/STB), dBO/dp (RB/STB per psi), RSO converted to
  // ft3 of gas per ft3 of oil and its slope per psi.
  F1 POIL, MUO, BO, DBODP, RSO, DRSODP;
  int32_t NOIL = 0;  // rows of the oil table
  F1 PWAT, MUW, BW, DBWDP, RSW, DRSWDP;  // water: as the oil table, RSW the gas dissolved in water
  int32_t NWAT = 0;                      // rows of the water table
  F1 PGAS, MUG, BG, DBGDP, CR;  // gas: psi, cp, BG (ft3/SCF) and its slope per psi; rock compressibility, 1/psi
  int32_t NGAS = 0;             // rows of the gas table
  float PBINIT = 0;  // initial bubble point of every block, psi
  float MUOSLP = 0, BOSLP = 0, RSOSLP = 0;  // slopes above the bubble point: cp/psi, RB/STB per psi, (ft3/ft3)/psi
  float PTMAX = 0;   // pressure that ends the oil, water and gas tables, psi
  int32_t PBSW = 0;  // 1: bubble points stay at PBINIT; otherwise recomputed where free gas is
  float RHOSCO = 0, RHOSCW = 0, RHOSCG = 0, RHOROCK = 0;  // lb/ft3

  // ---- initial state ----
  F3 P, POLD;                // psi
  F3 SO, SW, SG;             // current saturations, fraction
  F3 SOOLD, SWOLD, SGOLD;    // start-of-step saturations, fraction
  F3 PBUB;                   // bubble-point pressure, psi
  int32_t PINIOPT = 0, SINIOPT = 0;  // how the initial pressures and saturations were given

  // ---- run control ----
  // Step intervals of the solver line, the pressure-matrix print and the block print (0 = never);
  // ITRAN read without effect; IDEBUG not 0 prints every block of every attempt.
  int32_t INTLSOR = 0, INTMAT = 0, INTARR = 0, ITRAN = 0, IDEBUG = 0;
  int32_t NEXTLSOR = 0, NEXTMAT = 0, NEXTARR = 0;  // steps of the next such prints
  int32_t NMAX = 0;                                // most time steps
  float FACINC = 0, FACDEC = 0;  // step growth and cut factors
  float TMAX = 0;                // end time, days
  float WORMAX = 0;              // WOR limit, STB/STB (0 = none)
  float GORMAX = 0;              // GOR limit, SCF/STB
  float PAVGMIN = 0, PAVGMAX = 0;  // average reservoir pressure limits, psi
  int32_t METHOD = 0, MITR = 0;    // solution-method code (echo only); most solver sweeps per attempt
  float OMEGA = 0;                 // over-relaxation factor
  float TOL = 0, TOL1 = 0;         // convergence tolerance, psi; OMEGA adaptation switch and tolerance
  float DSMAX = 0, DPMAX = 0;      // largest saturation (fraction) and pressure (psi) change per step

  // ---- time and step control ----
  int32_t N = 0;  // time-step number
  // Elapsed time at the start of the step and after it; the step and the previous one; time of
  // the next recurrent-data record pair. All days.
  float ETI = 0, ETINEW = 0, DELT = 0, DELTOLD = 0, TNEXTREC = 0;
  int32_t NREPEAT = 0;                // repetitions of the current step
  float DSSTEP = 0, DPSTEP = 0;       // largest saturation (fraction) and pressure (psi) change of the attempt
  float DTMIN = 0, DTMAX = 0;         // step limits of the time-step record, days

  // ---- recurrent-data switches ----
  // Not 0: a well data set follows; steps the record pair covers; well and step reports wanted.
  int32_t IWCHG = 0, NSTEPREC = 0, IWREP = 0, ISTEPREP = 0;
  // Not 0: the pressure, saturation, bubble-point and concentration maps are wanted.
  int32_t IPMAP = 0, ISOMAP = 0, ISWMAP = 0, ISGMAP = 0, IPBMAP = 0, ICMAP = 0;
  float CHEMINT = 0;  // interval of the chemical report, days

  // ---- fluids in place ----
  F3 CT;  // total compressibility, 1/psi
  // Sums over the blocks of pore volume x saturation / formation volume factor: oil and water in
  // ft3 at stock-tank conditions, free and solution gas in SCF; VPSUM the pore volume, ft3.
  float HCO = 0, HCW = 0, HCFG = 0, HCSG = 0, VPSUM = 0;
  float OIP = 0, WIP = 0, FGIP = 0, SGIP = 0, TGIP = 0;  // in place: STB, STB, MSCF, MSCF, MSCF
  float OIPOLD = 0, WIPOLD = 0, TGIPOLD = 0;              // the same at the start of the step
  // Initial volumes of the start-up report: million STB, million STB, billion SCF, billion SCF.
  float OIPT = 0, WIPT = 0, SGIPT = 0, FGIPT = 0;

  // ---- saturation update ----
  F3 BOBLK, BWBLK, BGBLK;           // block formation volume factors: RB/STB, RB/STB, ft3/SCF
  F3 VWX, VWY, VWZ;                 // block-centre water velocities, ft/D
  std::array<F3, 6> VWFACE;         // face water velocities of the attempt, ft/D, by dir::
  std::array<F3, 6> UWFACE;         // face velocities published for the chemical step, ft/D
  // Shrinkage of the block's fluids when the bubble-point update of the last accepted step moved
  // its bubble point (gas dissolved less the oil's swelling), ft3; 0 where it did not.
  F3 VSINK;

  // ---- wells (well arrays sized by size_wells; completion arrays (well, layer)) ----
  int32_t NWELL = 0;  // wells of the current well data set
  // Wellbore radius (ft) and skin factor of the last layer record read: like every record item, a
  // null one keeps what the record before gave it (0 before the first layer record of the run).
  float RW = 0, SKIN = 0;
  Array1<std::string> WELLID;  // 5 characters
  I1 IWELL, JWELL, KWELL, NLAYW, WKIND;  // column I and J, top layer, completed layers, kind code
  F1 QOSP, QWSP, QGSP, QTSP;   // STB/D, STB/D, MCF/D, RB/D
  F2 PID, BHFP;                // (well, layer): productivity factor; bottom-hole flowing pressure, psia
  I3 IWBLK;                    // well number completed in the block, never cleared
  F2 CINJ;                     // (well, component), ppm
  F3 QOBLK, QWBLK, QGBLK;      // block source terms, ft3/D (gas SCF/D), + = production
  // (well, layer): flowing pressure of the completion (psia); oil, water, gas mobility (1/cp).
  F2 BHFPC, WMOBO, WMOBW, WMOBG;
  F2 BHFPR;                    // (well, layer): flowing pressure as the last well pass reported it, psia
  F2 TMOB, GHEAD;              // (well, layer), kept between QRATE calls: rate share factor; head below the top, psi
  F2 CUMOC, CUMWC, CUMGC;      // (well, layer): MSTB, MSTB, MMCF
  F3 QOPREV, QWPREV, QGPREV;   // source terms of the last accepted step
  // Control of each well of the current data set: 0 = a kind without switching, 1 = on its rate
  // target, 2 = on its pressure (kinds 4 to 6 and -4 to -6).
  I1 WCTRL;

  // ---- pressure equation ----
  // Off-diagonal coefficients toward the W, E, S, N, T, B neighbours (per psi), the diagonal E and
  // the right side B of the pressure equation; BQ the sources and flux sums that go into B.
  F3 AW, AE, AS, AN, AT, AB, E, B, BQ;
  std::array<F3, 6> TLO, TLW;  // oil and water face coefficients toward each neighbour, by dir::
  F3 GFO, GFW, GFG;            // gravity-capillary flux sums of oil, water, gas, in the units of QOBLK, QWBLK, QGBLK

  // ---- material balance ----
  float PAVG = 0, PAVGOLD = 0;  // pore-volume-weighted average pressure after and before the step, psi
  // Field rates of the step: oil, gas, water produced, water and gas injected (STB/D, MSCF/D).
  float OPR = 0, GPR = 0, WPR = 0, WIR = 0, GIR = 0;
  float WOR = 0, GOR = 0;        // producing ratios of the step: STB/STB, MSCF/STB
  float WORCUM = 0, GORCUM = 0;  // producing ratios of the run: STB/STB, SCF/STB
  // Cumulatives: oil (STB), gas (MSCF), water produced and injected (STB), gas injected (MSCF);
  // PVWI the water injected in pore volumes.
  float COP = 0, CGP = 0, CWP = 0, CWI = 0, CGI = 0, PVWI = 0;
  float CPOI = 0, CPOP = 0, POLYIR = 0;  // polymer injected and produced, lb; polymer injection rate, lb/D
  float MBO = 0, MBW = 0, MBG = 0;       // oil, water and gas balance errors, %
  // Volumes of the step: oil, water produced and water injected (STB); gas produced and injected
  // (MSCF, injection negative).
  float OPROD = 0, WPROD = 0, GPROD = 0, WINJ = 0, GINJ = 0;

  // ---- chemical system ----
  int32_t NDIFF = 0, NRX = 0;  // half-width of the dispersion differences; reaction integer N
  float DISPX = 0, DISPY = 0, DISPZ = 0;  // dispersion coefficients, ft2/D
  float K1 = 0, K2 = 0;                   // rate constants of the redox and the cross-linking reactions
  // Per component (5): adsorption constants A and B, resistance factor per unit of adsorption,
  // adsorption threshold, largest concentration (ppm).
  F1 ADSA, ADSB, CL, GAMMA, CMAX;
  F2 IPV;                          // (layer, component): inaccessible-pore-volume factor
  // Polymer viscosity coefficients (cp); gel viscosity coefficients (cp) and critical concentration (ppm).
  float ALPHA1 = 0, ALPHA2 = 0, ALPHA3 = 0, BETA1 = 0, BETA2 = 0, BETA3 = 0, CCRIT = 0;
  // Shear-thinning exponent coefficients; critical shear rate coefficient and exponent.
  float GAMMA0 = 0, GAMMA1 = 0, GAMMA2 = 0, GAMMA3 = 0, SHEARA = 0, SHEARB = 0;
  F3 CONC, CONCN, ADSOLD, ADSRATE;  // (I, J, comp_layer(c, K)), ppm (ADSRATE ppm/D)
  // Third index of CONC, CONCN, ADSOLD and ADSRATE for component c (1..5) in layer K.
  int32_t comp_layer(int32_t c, int32_t K) const { return (c - 1) * KK + K; }
  F3 RRF;                           // residual resistance factor, 1 until the chemical model sets it
  F3 DMUW;                          // water viscosity increase, cp
  F3 RXMAX;                         // reaction limit per block, ppm/D
  int32_t ICHEM = 0, JCHEM = 0, KCHEM = 0;  // block being advanced by the chemical step
  float TCHEMNEXT = 0;              // elapsed time of the next chemical report, days

  float RRFMAX = 0;  // flag the chemical step sets to 1; the transmissibilities keep their start-up values

  // ---- own state of the routines, kept between calls (sim/store/*_own.h) ----
  GridOwn grid;
  FlowOwn flow;
  PrintoutOwn printout;
  ChemOwn chem;
  DriverOwn driver;
  VtkOwn vtk;
  WellsOwn wells;
  TransportOwn transport;
};

// Writes one warning line about the deck line just read ("warning: …, FILE=INPUT.DAT, UNIT=5,
// RECORD=n") to the diagnostics stream of the run; the run goes on and its status is unchanged.
void warn(State& S, const std::string& description);

}  // namespace permsim
