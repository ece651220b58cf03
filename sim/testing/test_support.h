// The store fixture of the tests: a store with a deck given as text and reports kept in memory,
// sized for a grid, optionally filled with uniform blocks and flat fluid tables for well tests.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "testing/text.h"

#include "sim/store/state.h"

namespace permsim::testing {

// Gives S a deck holding text (lines may end in "\n" or "\r\n").
inline void use_deck(State& S, const std::string& text) { S.files.deck = textio::Deck::from_string(text); }

// Points the main, summary and chemical reports of S at memory.
inline void capture_reports(State& S) {
  S.files.main = textio::Report::in_memory("MAIN.OUT", 6);
  S.files.summary = textio::Report::in_memory("SUMM.OUT", 14);
  S.files.chem = textio::Report::in_memory("CHEM.OUT", 10);
}

// A store with a grid of the given size, every array sized, reports in memory.
inline std::unique_ptr<State> grid_state(int ii, int jj, int kk) {
  auto S = std::make_unique<State>();
  S->II = ii;
  S->JJ = jj;
  S->KK = kk;
  S->size_grid();
  capture_reports(*S);
  return S;
}

// Fills rows 1.. of a table column.
inline void column(F1& c, std::initializer_list<float> v) {
  int i = 1;
  for (float x : v) c(i++) = x;
}

// Blocks of 100 x 100 x 10 ft, 100 md both ways, at 3000 psi with SO 0.8, SW 0.2, no gas.
// Tables: kr equal to the saturation, MUO 1, MUW 0.5, MUG 0.02 cp, BO 1.2, BW 1, BG 0.005, no
// dissolved gas; densities 50, 62.4, 0.05 lb/ft3.
inline std::unique_ptr<State> well_state(int ii, int jj, int kk) {
  auto S = grid_state(ii, jj, kk);
  S->DX.fill(100);
  S->DY.fill(100);
  S->DZ.fill(10);
  S->KX.fill(100);
  S->KY.fill(100);
  S->P.fill(3000);
  S->POLD.fill(3000);
  S->PBUB.fill(1000);
  S->SO.fill(0.8f);
  S->SW.fill(0.2f);
  S->SG.fill(0);
  for (int k = 1; k <= kk; ++k)
    for (int j = 1; j <= jj; ++j)
      for (int i = 1; i <= ii; ++i) S->ELEV(i, j, k) = 5000 + 10.0f * float(k - 1);
  S->NSAT = 2;
  for (F1* c : {&S->SAT, &S->KRO, &S->KRW, &S->KRG}) column(*c, {0, 1});
  S->NOIL = 2;
  column(S->POIL, {1000, 5000});
  column(S->MUO, {1, 1});
  column(S->BO, {1.2f, 1.2f});
  column(S->RSO, {0, 0});
  S->NWAT = 2;
  column(S->PWAT, {1000, 5000});
  column(S->MUW, {0.5f, 0.5f});
  column(S->BW, {1, 1});
  column(S->RSW, {0, 0});
  S->NGAS = 2;
  column(S->PGAS, {1000, 5000});
  column(S->MUG, {0.02f, 0.02f});
  column(S->BG, {0.005f, 0.005f});
  column(S->CR, {0, 0});
  S->RHOSCO = 50;
  S->RHOSCW = 62.4f;
  S->RHOSCG = 0.05f;
  return S;
}

// Defines well n (the store grown to hold it) in column (i, j), layers k .. k + nl - 1, each with
// productivity index pid and flowing pressure bhfp.
inline void put_well(State& S, int n, int kind, int i, int j, int k, int nl, float pid = 1, float bhfp = 0) {
  S.size_wells(n);
  S.WKIND(n) = kind;
  S.IWELL(n) = i;
  S.JWELL(n) = j;
  S.KWELL(n) = k;
  S.NLAYW(n) = nl;
  for (int l = k; l < k + nl; ++l) {
    S.PID(n, l) = pid;
    S.BHFP(n, l) = bhfp;
  }
}

// The lines of the main report, each of which must end in CR LF.
inline std::vector<std::string> main_lines(State& S) { return report_lines_strict(S.files.main->text()); }

// Runs f, which must end with a deck failure; returns the failure (or an empty one after a test failure).
template <class F>
textio::Failure deck_failure(F f) {
  try {
    f();
  } catch (const textio::Failure& e) {
    EXPECT_NE(std::string(e.what()).find(", FILE=INPUT.DAT, UNIT=5, RECORD="), std::string::npos) << e.what();
    return e;
  }
  ADD_FAILURE() << "the deck was accepted";
  return textio::Failure("", "", 0);
}

}  // namespace permsim::testing
