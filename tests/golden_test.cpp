// Whole-run tests: every folder under tests/decks holds an INPUT.DAT and the files a run must leave.
//
// A folder holds:
//   INPUT.DAT      the deck (and any other input the run needs, e.g. a file that must already exist
//                  is named in PRESENT, one name per line)
//   expected/      every file the run must leave in its directory besides INPUT.DAT, byte for byte
//   status         optional: the expected exit status (default 0)
//   stderr         optional: the expected standard error stream, byte for byte but for the wall
//                  time of the end-of-run line (default: empty)
// The run happens in a fresh temporary directory; files of the directory that are not expected
// are an error too. tools/update-golden regenerates expected/ for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/testing/good_deck.h"
#include "sim/testing/multigrid.h"
#include "sim/testing/run_folder.h"
#include "testing/text.h"

namespace fs = std::filesystem;

namespace {

using permsim::testing::slurp;
using permsim::testing::first_difference;

std::vector<std::string> deck_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "decks"))
    if (e.is_directory() && fs::exists(e.path() / "INPUT.DAT")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Deck : public ::testing::TestWithParam<std::string> {};

TEST_P(Deck, RunLeavesExactlyTheExpectedFiles) {
  const fs::path src = fs::path(PERMSIM_SOURCE_DIR) / "tests" / "decks" / GetParam();
  // A deck with METHOD 4, in a build without the multigrid solver.
  if (std::regex_search(slurp(src / "INPUT.DAT"), std::regex("\nMETHOD [^\r\n]*\r?\n *4 "))) {
    PERMSIM_NEEDS_MULTIGRID();
  }
  const permsim::testing::ScratchFolder folder("golden-" + GetParam());
  const fs::path& work = folder.path();
  const fs::path errs = work.string() + ".err";
  fs::copy_file(src / "INPUT.DAT", work / "INPUT.DAT");
  // Files that exist before the run (to test that nothing is overwritten).
  if (fs::exists(src / "present"))
    for (const auto& e : fs::directory_iterator(src / "present")) fs::copy_file(e.path(), work / e.path().filename());

  const int status = permsim::testing::run_permsim_in(work, errs);
  const int want_status = fs::exists(src / "status") ? std::stoi(slurp(src / "status")) : 0;
  EXPECT_EQ(status, want_status) << "stderr: " << slurp(errs);
  // The end-of-run line's wall time differs from run to run: it is compared as "*".
  const std::string want_err = fs::exists(src / "stderr") ? slurp(src / "stderr") : "";
  EXPECT_EQ(permsim::testing::masked_wall_time(slurp(errs)), permsim::testing::masked_wall_time(want_err));

  std::vector<std::string> expected, actual;
  if (fs::exists(src / "expected"))
    for (const auto& e : fs::directory_iterator(src / "expected")) expected.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().filename() != "INPUT.DAT") actual.push_back(e.path().filename().string());
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected) << "the files left by the run";
  for (const std::string& name : expected) {
    if (!fs::exists(work / name)) continue;
    const std::string want = slurp(src / "expected" / name), got = slurp(work / name);
    EXPECT_TRUE(want == got) << GetParam() << "/" << name << ": " << first_difference(want, got);
  }
  fs::remove(errs);
}

// Each example deck is a golden deck too (tests/decks/example-NAME): the two copies must be the
// same bytes, so that the example a user copies is the one whose reports are pinned.
TEST(Examples, EveryExampleIsAGoldenDeckByteForByte) {
  const fs::path examples = fs::path(PERMSIM_SOURCE_DIR) / "examples";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(examples)) {
    if (!fs::exists(e.path() / "INPUT.DAT")) continue;
    ++seen;
    const std::string name = e.path().filename().string();
    const fs::path golden = fs::path(PERMSIM_SOURCE_DIR) / "tests" / "decks" / ("example-" + name) / "INPUT.DAT";
    ASSERT_TRUE(fs::exists(golden)) << "examples/" << name << " has no golden deck " << golden;
    const std::string want = slurp(e.path() / "INPUT.DAT"), got = slurp(golden);
    EXPECT_TRUE(want == got) << "tests/decks/example-" << name << "/INPUT.DAT differs from examples/" << name
                             << "/INPUT.DAT: " << first_difference(want, got);
  }
  EXPECT_GT(seen, 0);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Deck);
INSTANTIATE_TEST_SUITE_P(Decks, Deck, ::testing::ValuesIn(deck_names()),
                         [](const auto& info) {
                           std::string n = info.param;  // test names allow letters, digits and _
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
