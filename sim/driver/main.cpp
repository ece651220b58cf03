// Entry of permsim: the whole run in the current directory (permsim, or permsim --vtk).
#include <cstdio>
#include <string>

#include "sim/driver/driver.h"
#include "sim/parallel/parallel.h"

int main(int argc, char** argv) {
  permsim::settle_thread_waiting(argv);
  if (const std::string w = permsim::thread_setting().warning; !w.empty())
    std::fprintf(stderr, "permsim: warning: %s\n", w.c_str());
  // permsim_main reports every failure of the run itself; whatever still escapes it (a fault while
  // the files are closed) is an internal error too, never an abort.
  try {
    return permsim::permsim_main(argc, argv);
  } catch (...) {
    std::fputs("permsim: internal error\n", stderr);
    return permsim::kInternalErrorStatus;
  }
}
