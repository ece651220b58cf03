// The empirical data tables: saturation, oil, water and gas tables with their echo, the conversion
// of the solution gas ratios to volume units, and the pressure slopes with their listings.
#include <string>
#include <vector>

#include "sim/tables/tables.h"

namespace permsim {

namespace {

// SCF/STB -> ft3 of gas per ft3 of oil, written to five decimals (not the stock-tank 0.1780944).
constexpr float kRsConversion = 0.17809f;
// A saturation row at or above this ends the saturation table.
constexpr float kSatEnd = 1.0999f;
// The largest saturation a table row is written with (its end row).
constexpr float kSatMost = 1.1f;

// Echo of a title line right after it is read, as 40 two-character pieces.
void read_title(State& S, const char* what) {
  static const textio::Layout kTitleEcho(R"(/, /, 1X, 40A2, /)");
  const std::string t = S.deck().title(what);
  std::vector<textio::Value> pieces;
  pieces.reserve(40);
  for (std::size_t c = 0; c < 80; c += 2) pieces.emplace_back(std::string_view(t).substr(c, 2));
  S.out().write(kTitleEcho, pieces);
}

std::string row_what(const char* columns, const char* table, int32_t I) {
  return std::string(columns) + " of row " + std::to_string(I) + " of the " + table + " table in the tables section";
}

// Stops on a row whose abscissa does not lie above the one before: the lookups need increasing
// abscissae, and equal pressures would make the slope of the row infinite.
void check_increasing(State& S, const F1& X, int32_t I, const char* column, const char* table) {
  if (I > 1 && !(X(I) > X(I - 1)))
    S.deck().fail(std::string(column) + " of row " + std::to_string(I) + " of the " + table +
                  " table does not increase from the row before in the tables section");
}

// Stops when a table has filled its 40 rows without its end row.
void check_room(State& S, int32_t I, const char* table, const char* end) {
  if (I >= kTableRows)
    S.deck().fail(std::string("the ") + table + " table reaches " + std::to_string(kTableRows) +
                  " rows without its end row (" + end + ") in the tables section");
}

// Warnings for a saturation table a person almost never means: a saturation outside 0 to 1.1 (the
// end row is written 1.1), and a table that ends after one or two rows.
void check_saturation_row(State& S, int32_t I) {
  if (S.SAT(I) < 0 || S.SAT(I) > kSatMost)
    warn(S, "SAT=" + std::to_string(S.SAT(I)) + " outside 0 to 1.1 for row " + std::to_string(I) +
                " of the saturation table in the tables section");
  if (!(S.SAT(I) < kSatEnd) && I <= 2)
    warn(S, "the saturation table ends after " + std::to_string(I) + (I == 1 ? " row" : " rows") +
                " in the tables section");
}

void read_saturation(State& S) {
  static const textio::Layout kSaturationRow(R"(1X, 4F10.4, 2F10.2)");
  for (int32_t I = 1;; ++I) {
    S.deck().read({S.SAT(I), S.KRO(I), S.KRW(I), S.KRG(I), S.PCOW(I), S.PCGO(I)},
                  row_what("SAT, KRO, KRW, KRG, PCOW, PCGO", "saturation", I));
    check_increasing(S, S.SAT, I, "SAT", "saturation");
    check_saturation_row(S, I);
    S.out().write(kSaturationRow, {S.SAT(I), S.KRO(I), S.KRW(I), S.KRG(I), S.PCOW(I), S.PCGO(I)});
    if (!(S.SAT(I) < kSatEnd)) {
      S.NSAT = I;
      return;
    }
    check_room(S, I, "saturation", "SAT of 1.0999 or more");
  }
}

// An oil or water table: pressure, viscosity, formation volume factor and solution gas ratio; the
// gas ratio is echoed as read and then converted to volume units.
int32_t read_liquid(State& S, F1& PR, F1& MU, F1& BF, F1& RS, const char* columns, const char* pcol,
                    const char* table) {
  static const textio::Layout kOilRow(R"(3X, F10.1, 1X, F8.4, 2X, F8.4, 2X, F8.2)");
  for (int32_t I = 1;; ++I) {
    S.deck().read({PR(I), MU(I), BF(I), RS(I)}, row_what(columns, table, I));
    check_increasing(S, PR, I, pcol, table);
    S.out().write(kOilRow, {PR(I), MU(I), BF(I), RS(I)});
    RS(I) = float(LD(RS(I)) * kRsConversion);
    if (!(PR(I) < S.PTMAX)) return I;
    check_room(S, I, table, "a pressure of PTMAX or more");
  }
}

void read_gas(State& S) {
  static const textio::Layout kWaterRow(R"(3X, F10.1, 1X, F8.4, E10.3, E10.3)");
  for (int32_t I = 1;; ++I) {
    S.deck().read({S.PGAS(I), S.MUG(I), S.BG(I), S.CR(I)}, row_what("PGAS, MUG, BG, CR", "gas", I));
    check_increasing(S, S.PGAS, I, "PGAS", "gas");
    S.out().write(kWaterRow, {S.PGAS(I), S.MUG(I), S.BG(I), S.CR(I)});
    if (!(S.PGAS(I) < S.PTMAX)) {
      S.NGAS = I;
      return;
    }
    check_room(S, I, "gas", "a pressure of PTMAX or more");
  }
}

// Slopes of the formation volume factor and the (converted) gas ratio of an oil or water table,
// with their listing; the rows start at 2, row 1 of a slope column is 0.
void liquid_slopes(State& S, const textio::Layout& head, const F1& PR, const F1& BF, const F1& RS, F1& DB,
                   F1& DRS, int32_t NROW) {
  static const textio::Layout kSlopeRow(R"(T13, F7.1, F8.4, 3X, E11.4, F8.1, 2X, E11.4)");
  S.out().write(head);
  DB(1) = 0;
  DRS(1) = 0;
  for (int32_t I = 2; I <= NROW; ++I) {
    const float R = float(1.0L / (LD(PR(I)) - PR(I - 1)));
    DB(I) = float((LD(BF(I)) - BF(I - 1)) * R);
    DRS(I) = float((LD(RS(I)) - RS(I - 1)) * R);
    S.out().write(kSlopeRow, {PR(I), BF(I), DB(I), RS(I), DRS(I)});
  }
}

void gas_slopes(State& S) {
  static const textio::Layout kGasSlopeHead(R"(/, /, 15X, "P", 12X, "BG", 12X, "DBGDP")");
  static const textio::Layout kGasSlopeRow(R"(10X, F9.1, 1X, 2E15.4)");
  S.out().write(kGasSlopeHead);
  S.DBGDP(1) = 0;
  for (int32_t I = 2; I <= S.NGAS; ++I) {
    // A direct division, where the oil and water slopes multiply by a reciprocal.
    S.DBGDP(I) = float((LD(S.BG(I)) - S.BG(I - 1)) / (LD(S.PGAS(I)) - S.PGAS(I - 1)));
    S.out().write(kGasSlopeRow, {S.PGAS(I), S.BG(I), S.DBGDP(I)});
  }
}

}  // namespace

void TABLE(State& S) {
  static const textio::Layout kTableHead(R"(/, /, T15, "***** EMPIRICAL DATA TABLE *****", /, /)");
  static const textio::Layout kBubblePoint(R"(F10.2, E10.3, 1X, E10.3, 2F10.2, I5)");
  static const textio::Layout kDensities(R"(2X, 8F10.4)");
  static const textio::Layout kSlopesHead(R"(/, /, T15, "***** SLOPES FOR COMPRESSIBILITY CALCULATIONS", " ****")");
  static const textio::Layout kOilSlopeHead(
      R"(/, /, T16, "P", T25, "BO", T33, "DBO/DP", T47, "RSO", T55, "DRSO/DP", /)");
  static const textio::Layout kWaterSlopeHead(
      R"(/, /, T16, "P", T25, "BW", T33, "DBW/DP", T47, "RSW", T55, "DRSW/DP", /)");

  S.out().write(kTableHead);

  read_title(S, "the saturation table title in the tables section");
  read_saturation(S);

  read_title(S, "the bubble-point record title in the tables section");
  S.deck().read({S.PBINIT, S.MUOSLP, S.BOSLP, S.RSOSLP, S.PTMAX, S.PBSW},
                "PBINIT, MUOSLP, BOSLP, RSOSLP, PTMAX, PBSW in the tables section");
  S.out().write(kBubblePoint, {S.PBINIT, S.MUOSLP, S.BOSLP, S.RSOSLP, S.PTMAX, S.PBSW});

  read_title(S, "the oil table title in the tables section");
  S.NOIL = read_liquid(S, S.POIL, S.MUO, S.BO, S.RSO, "POIL, MUO, BO, RSO", "POIL", "oil");
  read_title(S, "the water table title in the tables section");
  S.NWAT = read_liquid(S, S.PWAT, S.MUW, S.BW, S.RSW, "PWAT, MUW, BW, RSW", "PWAT", "water");
  read_title(S, "the gas table title in the tables section");
  read_gas(S);

  read_title(S, "the standard densities title in the tables section");
  S.deck().read({S.RHOSCO, S.RHOSCW, S.RHOSCG, S.RHOROCK}, "RHOSCO, RHOSCW, RHOSCG, RHOROCK in the tables section");
  S.out().write(kDensities, {S.RHOSCO, S.RHOSCW, S.RHOSCG, S.RHOROCK});

  S.out().write(kSlopesHead);
  liquid_slopes(S, kOilSlopeHead, S.POIL, S.BO, S.RSO, S.DBODP, S.DRSODP, S.NOIL);
  liquid_slopes(S, kWaterSlopeHead, S.PWAT, S.BW, S.RSW, S.DBWDP, S.DRSWDP, S.NWAT);
  gas_slopes(S);
}

}  // namespace permsim
