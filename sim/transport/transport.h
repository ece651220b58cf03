// Transport of the fluids between the pressure solutions: the initial fluids in place, the explicit
// saturation update, the bubble points and free-gas clean-up of an accepted step, and the material
// balance of a step (rates, cumulatives, balance errors).
#pragma once
#include "sim/store/state.h"
#include "sim/tables/tables.h"

namespace permsim {
void INITVOL(State& S);   // pore volumes, formation volume factors, compressibilities, fluids in place
void SATUPD(State& S);    // saturation update of one attempt (every block)
void GASCLEAN(State& S);  // removes isolated free gas above the bubble point (accepted step)
void PBUPDATE(State& S);  // bubble points of blocks holding free gas (accepted step)
void PUBLISH(State& S);   // face velocities of the accepted step for the next chemical step
void MATBAL(State& S, float DT, float C);  // rates, cumulatives, balance errors

// Oil, water and gas compressibilities of a block at pressure p with bubble point pb, from the
// formation volume factors bo, bw, bg (1/psi), as the fluids-in-place and the update compute them.
struct Compress {
  float cr, co, cw, cg;
};
Compress compressibilities(const State& S, float p, float pb, float bo, float bw, float bg);
// The same with the rows of p (and pb) in the tables already located.
Compress compressibilities(const State& S, float p, float pb, float bo, float bw, float bg, const PressureRows& r);

// The in-place sums HCO, HCW, HCFG, HCSG and VPSUM the fluids-in-place and the update share:
// cleared before a sweep, added to block by block (pore volume vp, saturations, formation volume
// factors, solution ratios).
void clear_in_place_sums(State& S);
void add_in_place(State& S, float vp, float so, float sw, float sg, float bo, float bw, float bg, float rso,
                  float rsw);
// One block's terms of the four sums in extended precision, and their addition to the sums: the
// terms may be formed block by block in any order, the additions then made in block order.
struct InPlaceTerms {
  long double oil, water, free_gas, solution_gas;
};
InPlaceTerms in_place_terms(float vp, float so, float sw, float sg, float bo, float bw, float bg, float rso,
                            float rsw);
void add_in_place(State& S, const InPlaceTerms& t);
// OIP and WIP (STB) and FGIP and SGIP (MSCF) from the sums.
void volumes_from_sums(State& S);
}  // namespace permsim
