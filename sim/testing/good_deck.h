// One good deck for the whole-run tests, and the named edits from which the deck-variant tests
// make their cases: a line is found by its name (what the line holds), never by its position.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/text.h"

namespace permsim::testing {

// A line of the good deck: its name, for the edits, and its text.
struct DeckLine {
  const char* name;
  const char* text;
};

// 2 x 1 x 1 blocks, one producer, two recurrent pairs. The comments give the line numbers, which
// the diagnostics of the cases quote as RECORD=.
inline const std::vector<DeckLine>& good_deck_lines() {
  static const std::vector<DeckLine> lines = {
      {"main report name", "MAIN.OUT"},                                      // 1
      {"summary report name", "SUMM.OUT"},                                   // 2
      {"chemical report name", "CHEM.OUT"},                                  // 3
      {"run title", "TWO BLOCKS"},                                           // 4
      {"grid size", "2 1 1"},                                                 // 5
      {"IGEL title", "IGEL"},                                                // 6
      {"IGEL", "0"},                                                         // 7
      {"DXOPT title", "DXOPT DYOPT DZOPT"},                                  // 8
      {"DXOPT record", "-1 -1 -1"},                                     // 9
      {"DX", "100."},                                                        // 10
      {"DY", "100."},                                                        // 11
      {"DZ", "10."},                                                         // 12
      {"NDXMOD title", "NDXMOD NDYMOD NDZMOD MODPRT"},                       // 13
      {"NDXMOD record", "1 0 0 0"},                            // 14
      {"DX modification", "2 1 1 120."},                                     // 15
      {"ELOPT title", "ELOPT"},                                              // 16
      {"ELOPT", "0"},                                                        // 17
      {"ELTOP", "5000."},                                                    // 18
      {"PHIOPT title", "PHIOPT KXOPT KYOPT KZOPT"},                          // 19
      {"PHIOPT record", "-1 -1 -1 -1"},                           // 20
      {"PHI", "0.2"},                                                        // 21
      {"KX", "100."},                                                        // 22
      {"KY", "100."},                                                        // 23
      {"KZ", "10."},                                                         // 24
      {"NPHIMOD title", "NPHIMOD NKXMOD NKYMOD NKZMOD MODPRT"},              // 25
      {"NPHIMOD record", "1 0 0 0 0"},                  // 26
      {"PHI modification", "1 1 1 0.25"},                                    // 27
      {"NTXMOD title", "NTXMOD NTYMOD NTZMOD MODPRT"},                       // 28
      {"NTXMOD record", "1 0 0 0"},                            // 29
      {"TX modification", "2 1 1 5."},                                       // 30
      {"saturation table title", "SATURATION TABLE"},                        // 31
      {"saturation row 1", "0.0 0.0 0.0 0.0 0. 0."},                         // 32
      {"saturation row 2", "0.2 0.0 0.0 0.1 0. 0."},                         // 33
      {"saturation row 3", "0.8 0.7 0.4 0.7 0. 0."},                         // 34
      {"saturation end row", "1.1 1.0 1.0 1.0 0. 0."},                       // 35
      {"bubble-point title", "PBINIT MUOSLP BOSLP RSOSLP PTMAX PBSW"},       // 36
      {"bubble-point record", "2000. 0. 0. 0. 5000. 1"},                     // 37
      {"oil table title", "OIL TABLE"},                                      // 38
      {"oil row 1", "14.7 1.0 1.05 10."},                                    // 39
      {"oil row 2", "2000. 0.8 1.2 400."},                                   // 40
      {"oil end row", "5000. 0.7 1.3 700."},                                 // 41
      {"water table title", "WATER TABLE"},                                  // 42
      {"water row 1", "14.7 0.5 1.0 0."},                                    // 43
      {"water end row", "5000. 0.5 1.0 0."},                                 // 44
      {"gas table title", "GAS TABLE"},                                      // 45
      {"gas row 1", "14.7 0.01 0.9 3.E-6"},                                  // 46
      {"gas end row", "5000. 0.03 0.003 3.E-6"},                             // 47
      {"densities title", "DENSITIES"},                                      // 48
      {"densities", "53. 62.4 0.06 165."},                                   // 49
      {"PINIOPT title", "PINIOPT SINIOPT"},                                  // 50
      {"PINIOPT record", "2 2"},                                            // 51
      {"layer pressures", "3000."},                                          // 52
      {"layer oil saturations", "0.8"},                                      // 53
      {"layer water saturations", "0.2"},                                    // 54
      {"print control title", "PRINT CONTROL"},                              // 55
      {"INTLSOR record", "1 0 0 0 0"},                   // 56
      {"limits title", "LIMITS"},                                            // 57
      {"NMAX record", "5 1.2 0.5 100. 0. 100000. 0. 10000."},  // 58
      {"solver title", "SOLVER"},                                            // 59
      {"METHOD record", "2 100 1.0 0.01 0. 0.5 500."},  // 60
      {"summary interval title", "SUMMARY INTERVAL"},                        // 61
      {"SUMINT", "1."},                                                      // 62
      {"first recurrent record", "1 2 1 0 0 0 0 0 0 0 0. 0"},                // 63
      {"first time-step record", "1. 1. 5. 0. 0. 0."},                       // 64
      {"well data set title", "WELLS"},                                      // 65
      {"NWELL", "1"},                                                        // 66
      {"well name", "P1"},                                                   // 67
      {"well record", "2 1 1 1 1 10. 0. 0. 0."},                             // 68
      {"layer record", "0.25 0. 1000."},                                     // 69
      {"second recurrent record", "0 10 1 0 0 0 0 0 0 0 0. 0"},              // 70
      {"second time-step record", "1. 1. 5. 0. 0. 0."},                      // 71
  };
  return lines;
}

// A change of the good deck at the line of that name: its text replaced, lines (separated by
// "\n") inserted after it, the deck cut after it, or the line removed.
struct Edit {
  enum class Kind { Replace, InsertAfter, CutAfter, Remove } kind;
  std::string line;
  std::string text;
};
inline Edit replace_line(std::string line, std::string text) { return {Edit::Kind::Replace, std::move(line), std::move(text)}; }
inline Edit insert_after(std::string line, std::string text) { return {Edit::Kind::InsertAfter, std::move(line), std::move(text)}; }
inline Edit cut_after(std::string line) { return {Edit::Kind::CutAfter, std::move(line), ""}; }
inline Edit remove_line(std::string line) { return {Edit::Kind::Remove, std::move(line), ""}; }

// The good deck with the edits made (lines ended by CR LF). Every edit names a line of the good
// deck, and the lines it inserts are not named: an edit never depends on another.
inline std::string good_deck(const std::vector<Edit>& edits = {}) {
  const auto& good = good_deck_lines();
  std::vector<std::vector<std::string>> at(good.size());  // the lines each good line becomes
  for (std::size_t n = 0; n < good.size(); ++n) at[n] = {good[n].text};
  std::size_t keep = good.size();  // good lines kept before a cut
  for (const Edit& e : edits) {
    std::size_t n = 0;
    while (n < good.size() && e.line != good[n].name) ++n;
    if (n == good.size()) {
      ADD_FAILURE() << "no line \"" << e.line << "\" in the good deck";
      continue;
    }
    switch (e.kind) {
      case Edit::Kind::Replace: at[n][0] = e.text; break;
      case Edit::Kind::InsertAfter:
        for (const std::string& l : split_lf(e.text)) at[n].push_back(l);
        break;
      case Edit::Kind::CutAfter: keep = std::min(keep, n + 1); break;
      case Edit::Kind::Remove: at[n].erase(at[n].begin()); break;
    }
  }
  std::vector<std::string> out;
  for (std::size_t n = 0; n < keep; ++n) out.insert(out.end(), at[n].begin(), at[n].end());
  return crlf(out);
}

}  // namespace permsim::testing
