// Fuzz target: a whole permsim run on a deck made of arbitrary bytes, in a private temporary
// folder, with the grid, the steps and the solver iterations bounded so that every input ends fast.
// Any outcome but a normal end or a diagnostic (exit status 3 or 4) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/driver/driver.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    char tmpl[] = "/tmp/permsim-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return fs::path(d);
  }();
  static std::FILE* sink = std::fopen("/dev/null", "w");
  const fs::path work = root / "run";
  fs::remove_all(work);
  fs::create_directories(work);
  {
    std::FILE* f = std::fopen((work / "INPUT.DAT").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const fs::path back = fs::current_path();
  fs::current_path(work);
  permsim::RunLimits limits;
  limits.max_blocks = 400;
  limits.max_steps = 20;
  limits.max_wells = 30;
  limits.max_solver_iterations = 200;
  limits.diagnostics = sink;
  const int status = permsim::permsim_main(limits);
  fs::current_path(back);
  if (status != 0 && status != 3 && status != 4) __builtin_trap();
  return 0;
}
