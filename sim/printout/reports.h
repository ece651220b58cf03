// The run's periodic reports written by the time-step loop itself after an accepted step.
#pragma once
#include "sim/store/state.h"

namespace permsim {
void ARRPRT(State& S);   // start-of-step and new arrays, two lines per block (when IDEBUG is set)
void WELLREP(State& S);  // well pass: per-completion cumulatives, and the well report when IWREP is set
void SUMROW(State& S);   // one summary row, then the next summary time
void BLKPRT(State& S);   // block-property print (VP, CT, formation volume factors, saturations)
// Passes every line written so far to the main, summary and chemical report files (at the end of
// each accepted step: a run that is cut short keeps every step it finished, summary row included).
void flush_reports(State& S);
}  // namespace permsim
