// Whole runs under thread settings a user may get wrong: OMP_NUM_THREADS that is no count, or past
// any count. Each run ends normally with the reports of the one-thread run, a value that is no count
// with one warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "sim/testing/run_folder.h"

namespace {

namespace fs = std::filesystem;
using permsim::testing::Result;
using permsim::testing::run_deck;

Result run_with(const std::string& deck, const char* threads, const std::string& name) {
  setenv("OMP_NUM_THREADS", threads, 1);
  setenv("PERMSIM_PARALLEL_MIN_BLOCKS", "0", 1);
  Result r = run_deck("thread-setting-" + name, &deck);
  unsetenv("OMP_NUM_THREADS");
  unsetenv("PERMSIM_PARALLEL_MIN_BLOCKS");
  return r;
}

size_t count_lines(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

TEST(ThreadSetting, ValuesThatAreNoCountAreTakenAsUnset) {
  const std::string deck =
      permsim::testing::slurp(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "threads" / "gas" / "INPUT.DAT");
  const Result one = run_with(deck, "1", "one");
  ASSERT_EQ(one.status, 0) << one.err;
  struct Case {
    const char* value;
    const char* name;
    bool warns;
  };
  for (const Case c : {Case{"0", "zero", true}, Case{"-1", "minus", true}, Case{"abc", "letters", true},
                       Case{"99999999999", "huge", false}}) {
    const Result r = run_with(deck, c.value, c.name);
    EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
    EXPECT_EQ(r.files, one.files) << c.value;
    for (const auto& [file, text] : one.text) {
      if (file != "INPUT.DAT") EXPECT_TRUE(r.text.count(file) && r.text.at(file) == text) << c.value << " " << file;
    }
    EXPECT_EQ(count_lines(r.err, "permsim: warning: OMP_NUM_THREADS=\""), c.warns ? 1u : 0u) << c.value << ": " << r.err;
    EXPECT_EQ(r.err.find("Out of memory"), std::string::npos) << c.value << ": " << r.err;
  }
}

}  // namespace
