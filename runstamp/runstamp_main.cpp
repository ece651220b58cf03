// Entry of one run-stamp editor; the program's row of the table is chosen by its name.
#include "runstamp/runstamp.h"

int main() { return runstamp::run(RUNSTAMP_PROGRAM); }
