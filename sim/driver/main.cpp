// Entry of permsim: the whole run in the current directory (permsim, or permsim --vtk).
#include "sim/driver/driver.h"

int main(int argc, char** argv) { return permsim::permsim_main(argc, argv); }
