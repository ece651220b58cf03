// Entry of permsim: the whole run in the current directory (permsim, or permsim --vtk).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/driver/driver.h"
#include "sim/parallel/parallel.h"

namespace {

// The blocks of the deck's grid as its fifth line gives them (II JJ KK), or -1 when a glance does
// not tell (no regular file INPUT.DAT, another layout): a run whose grid is too small for threads
// need not start again to settle their waiting. A pipe is never read here (the run reads it).
long grid_blocks_at_a_glance() {
  struct stat st {};
  if (stat("INPUT.DAT", &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::FILE* f = std::fopen("INPUT.DAT", "rb");
  if (f == nullptr) return -1;
  char text[4096];
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const char* line = text;
  for (int l = 1; l < 5 && line != nullptr; ++l)
    if ((line = std::strchr(line, '\n')) != nullptr) ++line;
  long ii = 0, jj = 0, kk = 0;
  if (line == nullptr || std::sscanf(line, "%ld %ld %ld", &ii, &jj, &kk) != 3) return -1;
  if (ii < 1 || jj < 1 || kk < 1 || ii > 100000 || jj > 100000 || kk > 100000) return -1;
  return ii * jj * kk;
}

}  // namespace

int main(int argc, char** argv) {
  permsim::settle_thread_waiting(argv, grid_blocks_at_a_glance());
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
