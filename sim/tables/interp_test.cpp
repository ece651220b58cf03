// Table lookups: interpolation, clamping, extrapolation along the first interval, bubble-point branch.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/tables/tables.h"

namespace permsim {
namespace {

// Checks INTERP and INTPVT against small tables worked by hand. The helper column fills rows from
// 1 in a column of full table length, so the row count passed to the lookup, not the column size,
// must bound the search.
F1 column(std::initializer_list<float> v) {
  F1 c;
  c.resize(kTableRows);
  int i = 1;
  for (float x : v) c(i++) = x;
  return c;
}

struct InterpCase {
  const char* what;
  std::initializer_list<float> x, y;
  int32_t nrow;
  float xv, expected;
};

// Below row 1 the first interval's line continues: slope 10 at -0.5 gives -5. A single row has no
// interval, so its value holds on both sides.
TEST(Interp, LooksUpClampsAndExtrapolates) {
  const InterpCase cases[] = {
      {"inside the interval", {0, 1}, {0, 10}, 2, 0.25f, 2.5f},
      {"above the last row clamps", {0, 1}, {0, 10}, 2, 1.5f, 10.0f},
      {"at the last row", {0, 1}, {0, 10}, 2, 1.0f, 10.0f},
      {"below the first row extrapolates", {0, 1}, {0, 10}, 2, -0.5f, -5.0f},
      {"at an interior row gives its value", {1000, 2000, 3000}, {1.1f, 1.2f, 1.3f}, 3, 2000.0f, 1.2f},
      {"rows beyond NROW are not used", {0, 1, 2}, {0, 10, 99}, 2, 1.5f, 10.0f},
      {"one row, below it", {5}, {7}, 1, 2.0f, 7.0f},
      {"one row, above it", {5}, {7}, 1, 9.0f, 7.0f},
  };
  for (const auto& c : cases) {
    const F1 X = column(c.x), Y = column(c.y);
    EXPECT_EQ(INTERP(X, Y, c.nrow, c.xv), c.expected) << c.what;
  }
}

struct PvtCase {
  const char* what;
  float pb, xv, expected;
};

// Above pb the expected value is the lookup at pb plus SLOPE times (xv - pb): 1.15 - 0.00001 x
// 1000 = 1.14. With pb 4000 the lookup clamps to 1.3, yet the distance still counts from 4000,
// giving 1.295.
TEST(Intpvt, FollowsTheBubblePoint) {
  const F1 X = column({1000, 2000, 3000}), Y = column({1.1f, 1.2f, 1.3f});
  const float SLOPE = -1e-5f;
  const PvtCase cases[] = {
      {"undersaturated: table value at PB extended with the slope", 1500, 2500, 1.14f},
      {"saturated: plain table lookup", 1500, 1200, 1.12f},
      {"at the bubble point", 1500, 1500, 1.15f},
      {"undersaturated beyond the table: no upper clamp", 1500, 4500, 1.12f},
      {"saturated beyond the table clamps", 5000, 4500, 1.3f},
      {"bubble point at the last pressure", 3000, 3500, 1.295f},
      {"bubble point above the last pressure", 4000, 4500, 1.295f},
      {"bubble point below the table extrapolates", 500, 800, 1.047f},
  };
  // The tolerance is under two float steps just above 1.
  for (const auto& c : cases) EXPECT_NEAR(INTPVT(c.pb, SLOPE, X, Y, 3, c.xv), c.expected, 2e-7f) << c.what;
}

// Above pb: 1.25 + 0.0001 x 1000 = 1.35.
TEST(Intpvt, OneRowTableExtendsItsValue) {
  const F1 X = column({2000}), Y = column({1.25f});
  EXPECT_NEAR(INTPVT(1500, 1e-4f, X, Y, 1, 2500), 1.35f, 2e-7f);
  EXPECT_EQ(INTPVT(1500, 1e-4f, X, Y, 1, 1000), 1.25f);
}

}  // namespace
}  // namespace permsim
