// Entry of permsim: the whole run in the current directory.
#include "sim/driver/driver.h"

int main() { return permsim::permsim_main(); }
