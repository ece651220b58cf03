// Entry of permsim: the whole run in the current directory (permsim, or permsim --vtk).
#include <cstdio>

#include "sim/driver/driver.h"

int main(int argc, char** argv) {
  // permsim_main reports every failure of the run itself; whatever still escapes it (a fault while
  // the files are closed) is an internal error too, never an abort.
  try {
    return permsim::permsim_main(argc, argv);
  } catch (...) {
    std::fputs("permsim: internal error\n", stderr);
    return permsim::kInternalErrorStatus;
  }
}
