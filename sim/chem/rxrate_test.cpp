// Reaction rates of the five components, with the limits once a reactant is used up.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/chem/chem.h"
#include "sim/testing/test_support.h"

namespace permsim {
namespace {

struct RateCase {
  const char* name;
  int32_t c;
  float C1, C2, C3, C4;  // start-of-step concentrations
  float CN1, CN2, CN3;   // new concentrations of the components already advanced
  float rxmaxIn;         // RXMAX left by component 3 (read by components 4 and 5)
  float R;               // expected rate
  float rxmaxOut;        // expected RXMAX after the call
};
void PrintTo(const RateCase& t, std::ostream* os) { *os << t.name; }

// K1 = 0.001, K2 = 0.5, NRX = 3, DELT = 2 throughout.
const RateCase kRates[] = {
    {"chromate", 1, 100, 200, 0, 0, 1, 1, 1, 1e6f, -20.0f, 1e6f},
    {"thiourea", 2, 100, 200, 0, 0, 1, 1, 1, 1e6f, -33.333336f, 1e6f},
    {"chromium_unlimited", 3, 100, 200, 2, 3, 50, 50, 1, 0, 9.6290903f, 1e6f},
    {"chromium_chromate_used_up", 3, 10, 200, 0, 3, 0, 5, 1, 0, 2.4074075f, 10.0f},
    {"chromium_both_used_up_thiourea_limits", 3, 10, 5, 0, 3, 0, 0, 1, 0, 0.72222221f, 3.0f},
    {"chromium_both_used_up_chromate_limits", 3, 1, 50, 0, 3, 0, 0, 1, 0, 0.24074075f, 1.0f},
    {"polymer_crosslinking", 4, 0, 0, 2, 3, 0, 0, 1, 1e6f, -18.0f, 1e6f},
    {"gel_crosslinking", 5, 0, 0, 2, 3, 0, 0, 1, 1e6f, 18.00054f, 1e6f},
    {"polymer_chromium_used_up", 4, 100, 200, 2, 3, 0, 0, 0, 1e6f, -354321.0f, 1e6f},
    {"gel_chromium_used_up", 5, 100, 200, 2, 3, 0, 0, 0, 1e6f, 354321.0f, 1e6f},
    {"polymer_chromium_used_up_limited", 4, 100, 200, 2, 3, 0, 0, 0, 3, -57407.406f, 3},
    {"gel_without_chromium", 5, 0, 0, 0, 3, 0, 0, 1, 1e6f, 0.0f, 1e6f},
    {"polymer_without_polymer", 4, 0, 0, 2, 0, 0, 0, 1, 1e6f, 0.0f, 1e6f},
};

class Rates : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rates, RateAndLimit) {
  const RateCase& t = GetParam();
  auto S = testing::grid_state(2, 1, 2);
  S->K1 = 0.001f;
  S->K2 = 0.5f;
  S->NRX = 3;
  S->DELT = 2;
  // Block (2,1,2): component c of layer 2 is at (c - 1) * 2 + 2.
  S->ICHEM = 2, S->JCHEM = 1, S->KCHEM = 2;
  const float C[] = {t.C1, t.C2, t.C3, t.C4};
  const float CN[] = {t.CN1, t.CN2, t.CN3};
  for (int c = 1; c <= 4; ++c) S->CONC(2, 1, (c - 1) * 2 + 2) = C[c - 1];
  for (int c = 1; c <= 3; ++c) S->CONCN(2, 1, (c - 1) * 2 + 2) = CN[c - 1];
  S->RXMAX(2, 1, 2) = t.rxmaxIn;
  float R = 123.0f;
  RXRATE(*S, t.c, R);
  EXPECT_FLOAT_EQ(R, t.R);
  EXPECT_FLOAT_EQ(S->RXMAX(2, 1, 2), t.rxmaxOut);
}

INSTANTIATE_TEST_SUITE_P(Components, Rates, ::testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rates, ComponentOutsideTheFiveLeavesTheRate) {
  auto S = testing::grid_state(1, 1, 1);
  S->ICHEM = S->JCHEM = S->KCHEM = 1;
  S->NRX = 1;
  for (int32_t c : {0, 6}) {
    float R = 123.0f;
    RXRATE(*S, c, R);
    EXPECT_EQ(R, 123.0f);
  }
}

}  // namespace
}  // namespace permsim
