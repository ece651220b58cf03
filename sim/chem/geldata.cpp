// Chemical system input: the parameters of the gel treatment, their echo on the main report,
// and the chemical state of the reservoir at the start of the run.
#include <string>
#include <vector>

#include "sim/chem/chem.h"

namespace permsim {

namespace {

// The records of the section, each read and echoed in deck order.
void read_transport(State& S) {
  static const textio::Layout kDispersion(
      R"(/, 15X, "DISPERSION COEFFICIENT IN X DIRECTION =", E15.5, /, /, 15X, "DISPERSION COEFFICIENT IN Y DIRECTION =", E15.5, /, /, 15X, "DISPERSION COEFFICIENT IN Z DIRECTION =", E15.5, /)");
  S.deck().read({S.DISPX, S.DISPY, S.DISPZ}, "DISPX, DISPY, DISPZ in the chemical section");
  S.out().write(kDispersion, {S.DISPX, S.DISPY, S.DISPZ});
}

void read_reactions(State& S) {
  static const textio::Layout kReaction(
      R"(/, 15X, "REACTION RATE CONSTANTS K1=", E15.5, 5X, "K2=", E15.5, 5X, "N =", I10, /)");
  S.deck().read({S.K1, S.K2, S.NRX}, "K1, K2, NRX in the chemical section");
  // The polymer and gel rates are scaled by 100000 / NRX: a zero leaves them without a value.
  if (S.NRX == 0) S.deck().fail("invalid value NRX = 0 (the reaction integer N must not be 0) in the chemical section");
  S.out().write(kReaction, {S.K1, S.K2, S.NRX});
}

// One record of the five per-component values into F, echoed at once with the layout L.
void read_components(State& S, F1& F, const char* what, const textio::Layout& L) {
  S.deck().read({F(1), F(2), F(3), F(4), F(5)}, what);
  S.out().write(L, {F(1), F(2), F(3), F(4), F(5)});
}

void read_adsorption(State& S) {
  static const textio::Layout kAdsorptionA(
      R"(/, 15X, "ADSORPTION PARAMETERS :", /, /, 10X, "A (1-5 COMPONENTS) :", 5E15.5, /)");
  static const textio::Layout kAdsorptionB(R"(/, 10X, "B (1-5 COMPONENTS) :", 5E15.5, /)");
  read_components(S, S.ADSA, "ADSA(1..5) in the chemical section", kAdsorptionA);
  read_components(S, S.ADSB, "ADSB(1..5) in the chemical section", kAdsorptionB);
}

void read_resistance(State& S) {
  static const textio::Layout kResistanceCl(
      R"(/, 15X, "RESIDUAL RESISTANCE FACTOR PARAMETERS :", /, /, 10X, "CL (1-5 COMPONENTS) :", F14.3, 4F15.3, /)");
  static const textio::Layout kResistanceGamma(R"(/, 10X, "GAMMA (1-5 COMPONS) :", F14.3, 4F15.3, /)");
  read_components(S, S.CL, "CL(1..5) in the chemical section", kResistanceCl);
  read_components(S, S.GAMMA, "GAMMA(1..5) in the chemical section", kResistanceGamma);
}

// Polymer, shear and gel parameters; the gel block is printed after the shear block.
void read_rheology(State& S) {
  static const textio::Layout kPolymer(
      R"(/, 15X, "POLYMER RHEOLOGY PARAMETERS :", /, /, 20X, "ALPHA1 = ", E15.5, /, 20X, "ALPHA2 = ", E15.5, /, 20X, "ALPHA3 = ", E15.5, /)");
  static const textio::Layout kShear(
      R"(/, 20X, "SHEARA = ", E15.5, /, 20X, "SHEARB = ", E15.5, /, /, 20X, "GAMMA0 = ", E15.5, /, 20X, "GAMMA1 = ", E15.5, /, 20X, "GAMMA2 = ", E15.5, /, 20X, "GAMMA3 = ", E15.5, /)");
  static const textio::Layout kGel(
      R"(/, /, 15X, "GEL RHEOLOGY PARAMETERS :", /, /, 20X, "BETA1 = ", E15.5, /, 20X, "BETA2 = ", E15.5, /, 20X, "BETA3 = ", E15.5, /, 20X, "CRITICAL CONC. = ", F15.3)");
  S.deck().read({S.ALPHA1, S.ALPHA2, S.ALPHA3}, "ALPHA1, ALPHA2, ALPHA3 in the chemical section");
  S.out().write(kPolymer, {S.ALPHA1, S.ALPHA2, S.ALPHA3});
  S.deck().read({S.BETA1, S.BETA2, S.BETA3, S.CCRIT}, "BETA1, BETA2, BETA3, CCRIT in the chemical section");
  S.deck().read({S.GAMMA0, S.GAMMA1, S.GAMMA2, S.GAMMA3, S.SHEARA, S.SHEARB},
                "GAMMA0, GAMMA1, GAMMA2, GAMMA3, SHEARA, SHEARB in the chemical section");
  S.out().write(kShear, {S.SHEARA, S.SHEARB, S.GAMMA0, S.GAMMA1, S.GAMMA2, S.GAMMA3});
  S.out().write(kGel, {S.BETA1, S.BETA2, S.BETA3, S.CCRIT});
}

// One record of inaccessible pore volume factors per layer, then the largest concentrations.
void read_limits(State& S) {
  static const textio::Layout kIpvHead(R"(/, 15X, "IPV FACTORS (1-5 COMPONENTS) :")");
  static const textio::Layout kIpvLayer(R"(/, 10X, "LAYER K = ", I5, " :", 5F10.3)");
  static const textio::Layout kMaxConcentrations(R"(/, 15X, "MAX CONCS. FOR COMPONENTS ARE: ", /, /, 5X, 5F20.3, /)");
  S.out().write(kIpvHead);
  for (int32_t K = 1; K <= S.KK; ++K) {
    const std::string what = "IPV(" + std::to_string(K) + ",1..5) of layer " + std::to_string(K) +
                             " in the chemical section";
    S.deck().read({S.IPV(K, 1), S.IPV(K, 2), S.IPV(K, 3), S.IPV(K, 4), S.IPV(K, 5)}, what);
    S.out().write(kIpvLayer, {K, S.IPV(K, 1), S.IPV(K, 2), S.IPV(K, 3), S.IPV(K, 4), S.IPV(K, 5)});
  }
  read_components(S, S.CMAX, "CMAX(1..5) in the chemical section", kMaxConcentrations);
}

// No face velocity has been published yet, and no chemical is in the reservoir.
void start_state(State& S) {
  for (F3& U : S.UWFACE) U.fill(0.0f);
  S.CONC.fill(0.0f);
  S.ADSOLD.fill(0.0f);
  S.ADSRATE.fill(0.0f);
}

}  // namespace

void GELDATA(State& S) {
  static const textio::Layout kChemicalHead(R"(/, /, 30X, 20("*"), "CHEMICAL SYSTEM PARAMETERS", 20("*"), /)");
  S.deck().title("the title line of the chemical section");
  S.out().write(kChemicalHead);
  S.deck().read({S.NDIFF}, "NDIFF in the chemical section");
  read_transport(S);
  read_reactions(S);
  read_adsorption(S);
  read_resistance(S);
  read_rheology(S);
  read_limits(S);
  start_state(S);
}

}  // namespace permsim
