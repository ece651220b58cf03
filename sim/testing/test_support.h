// Test helpers: a store with a deck given as text and reports kept in memory.
#pragma once
#include <memory>
#include <string>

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

}  // namespace permsim::testing
