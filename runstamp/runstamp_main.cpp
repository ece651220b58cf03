// Entry of one run-stamp editor; the program's row of the table is chosen by its name.
#include "runstamp/runstamp.h"
#include "textio/standard.h"

int main() {
  textio::keep_standard_descriptors();
  return runstamp::run(RUNSTAMP_PROGRAM);
}
