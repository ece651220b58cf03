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
#include <sstream>
#include <string>
#include <vector>

#include "tests/deck_runner.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// First difference of two texts as "line L, column C" with both lines shown.
std::string first_difference(const std::string& want, const std::string& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  size_t line = 1 + std::count(want.begin(), want.begin() + static_cast<long>(i), '\n');
  size_t bol = want.rfind('\n', i == 0 ? 0 : i - 1);
  bol = (bol == std::string::npos || i == 0) ? 0 : bol + 1;
  auto line_at = [&](const std::string& s) {
    size_t e = s.find('\n', bol);
    std::string l = bol < s.size() ? s.substr(bol, e == std::string::npos ? std::string::npos : e - bol) : "";
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  };
  std::ostringstream m;
  m << "line " << line << ", column " << (i - bol + 1) << "\n  expected: [" << line_at(want) << "]\n  actual:   ["
    << line_at(got) << "]";
  if (i == want.size() || i == got.size())
    m << "\n  (" << (i == want.size() ? "actual" : "expected") << " text is longer: " << want.size() << " vs "
      << got.size() << " bytes)";
  return m.str();
}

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
  const fs::path work = fs::temp_directory_path() / ("permsim-golden-" + GetParam() + "-" + std::to_string(getpid()));
  const fs::path errs = fs::temp_directory_path() / ("permsim-golden-" + GetParam() + "-" + std::to_string(getpid()) + ".err");
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy_file(src / "INPUT.DAT", work / "INPUT.DAT");
  // Files that exist before the run (to test that nothing is overwritten).
  if (fs::exists(src / "present"))
    for (const auto& e : fs::directory_iterator(src / "present")) fs::copy_file(e.path(), work / e.path().filename());

  const int status = deckrun::run_permsim_in(work, errs);
  const int want_status = fs::exists(src / "status") ? std::stoi(slurp(src / "status")) : 0;
  EXPECT_EQ(status, want_status) << "stderr: " << slurp(errs);
  // The end-of-run line's wall time differs from run to run: it is compared as "*".
  const std::string want_err = fs::exists(src / "stderr") ? slurp(src / "stderr") : "";
  EXPECT_EQ(deckrun::masked_wall_time(slurp(errs)), deckrun::masked_wall_time(want_err));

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
  fs::remove_all(work);
  fs::remove(errs);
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
