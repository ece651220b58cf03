// Writes a benchmark deck to standard output, for runs by hand (profiling, /usr/bin/time):
//   permsim_gendeck II JJ KK STEPS [MAPS(1|0) [METHOD]] > INPUT.DAT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/decks.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: permsim_gendeck II JJ KK STEPS [MAPS [METHOD]]\n");
    return 2;
  }
  permsim_bench::DeckShape s;
  s.ii = std::atoi(argv[1]);
  s.jj = std::atoi(argv[2]);
  s.kk = std::atoi(argv[3]);
  s.steps = std::atoi(argv[4]);
  if (argc > 5) s.maps = std::atoi(argv[5]) != 0;
  if (argc > 6) s.method = std::atoi(argv[6]);
  const std::string deck = permsim_bench::make_deck(s);
  std::fwrite(deck.data(), 1, deck.size(), stdout);
  return 0;
}
