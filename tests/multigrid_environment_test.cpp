// The multigrid solver's runs whatever the user's settings of the message-passing runtime: settings
// meant for other programs change nothing, and a runtime that cannot start ends the run with status 5,
// one diagnostic and whole reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sim/testing/multigrid.h"
#include "sim/testing/run_folder.h"

namespace {

namespace fs = std::filesystem;
using permsim::testing::Result;
using permsim::testing::run_deck;

// The multigrid deck over its first 10 days.
std::string short_multigrid_deck() {
  std::string deck =
      permsim::testing::slurp(fs::path(PERMSIM_SOURCE_DIR) / "tests" / "decks" / "multigrid-waterflood" / "INPUT.DAT");
  const std::string from = "99999 1.5 0.5 40. ", to = "99999 1.5 0.5 10. ";
  const size_t at = deck.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) deck.replace(at, from.size(), to);
  return deck;
}

Result run_under(const std::string& deck, const std::string& name, const std::string& variable,
                 const std::string& value) {
  const char* before = std::getenv(variable.c_str());
  const std::string saved = before ? before : "";
  if (!variable.empty()) setenv(variable.c_str(), value.c_str(), 1);
  Result r = run_deck("multigrid-env-" + name, &deck);
  if (!variable.empty()) {
    if (before)
      setenv(variable.c_str(), saved.c_str(), 1);
    else
      unsetenv(variable.c_str());
  }
  return r;
}

TEST(MultigridEnvironment, TheUsersRuntimeSettingsChangeNothing) {
  PERMSIM_NEEDS_MULTIGRID();
  const std::string deck = short_multigrid_deck();
  const Result plain = run_under(deck, "plain", "", "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"OMPI_MCA_btl", "vader"}, {"OMPI_MCA_btl", "tcp"}, {"OMPI_MCA_pml", "ucx"}};
  for (const auto& [variable, value] : settings) {
    const Result r = run_under(deck, value, variable, value);
    EXPECT_EQ(r.status, 0) << variable << "=" << value << ": " << r.err;
    for (const char* f : {"MAIN.OUT", "SUMMARY.OUT", "CHEM.OUT", "OTNAM.TXT"})
      EXPECT_TRUE(r.text.count(f) && r.text.at(f) == plain.text.at(f)) << variable << "=" << value << " " << f;
  }
}

TEST(MultigridEnvironment, ARuntimeThatCannotStartIsOneDiagnosticAndStatus5) {
  PERMSIM_NEEDS_MULTIGRID();
  // The runtime looks for its parts under OPAL_PREFIX.
  const std::string deck = short_multigrid_deck();
  const Result r = run_under(deck, "broken", "OPAL_PREFIX", "/nonexistent");
  EXPECT_EQ(r.status, 5) << r.err;
  const auto lines = permsim::testing::split_lf(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;  // the diagnostic and the line saying how the run ended
  EXPECT_NE(lines[0].find("the multigrid pressure solver cannot start: the message-passing runtime"),
            std::string::npos)
      << r.err;
  for (const char* f : {"MAIN.OUT", "SUMMARY.OUT"}) {
    ASSERT_TRUE(r.text.count(f)) << f;
    const std::string& text = r.text.at(f);
    EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << f << " is cut";
  }
  EXPECT_NE(r.text.at("MAIN.OUT").find("SOLUTION METHOD IS BICGSTAB WITH PFMG MULTIGRID"), std::string::npos);
}

}  // namespace
