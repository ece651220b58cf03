// permsum on a real summary report: rows, CSV and chart.
#include "permsum/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kReport = slurp(std::string(PERMSIM_SOURCE_DIR) + "/permsum/testdata/waterflood.sum");

TEST(Permsum, ReadsEveryRowOfARealSummaryReport) {
  const permsum::Summary s = permsum::parse(kReport);
  EXPECT_EQ(s.title, "QUARTER FIVE-SPOT WATERFLOOD, 5 X 5 X 2, UNDERSATURATED OIL");
  ASSERT_GT(s.rows.size(), 20u);
  const permsum::Row& r = s.rows.front();
  // Columns that run together in the report (GPR and CGP) are split by their widths.
  EXPECT_EQ(r.text[0], "7");
  EXPECT_EQ(r.text[1], "10.93");
  for (size_t i = 1; i < s.rows.size(); ++i) EXPECT_GT(s.rows[i].v[1], s.rows[i - 1].v[1]) << "ETI grows";
}

TEST(Permsum, CsvHasTheHeaderAndOneLinePerRow) {
  const permsum::Summary s = permsum::parse(kReport);
  const std::string csv = permsum::to_csv(s);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "N,ETI,PAVG,OPR,COP,GPR,CGP,FOR,WPR,CWP,WOR,PVWI,CPOI,WIR,CWI");
  size_t lines = 0;
  for (size_t p = 0; (p = csv.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, s.rows.size() + 1);
}

TEST(Permsum, FieldsOfAsterisksBecomeEmptyCells) {
  const std::string text =
      "TITLE\r\n"
      "     1    1.00  2000.0   100.0     100.0    50.0    50.0   0.00100     0.0       0.0    0.00   0.0000       "
      "0.0    0.0       0.0\r\n"
      "     2    2.00  2000.0   100.0**********    50.0   100.0   0.00200     0.0       0.0    0.00   0.0000       "
      "0.0    0.0       0.0\r\n";
  const permsum::Summary s = permsum::parse(text);
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_TRUE(std::isnan(s.rows[1].v[4]));
  const std::string csv = permsum::to_csv(s);
  EXPECT_NE(csv.find("\r\n2,2.00,2000.0,100.0,,50.0,100.0,"), std::string::npos) << csv;
}

TEST(Permsum, ChartHasFourPanelsWithALineEach) {
  const std::string svg = permsum::to_svg(permsum::parse(kReport));
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  size_t lines = 0;
  for (size_t p = 0; (p = svg.find("<polyline", p)) != std::string::npos; ++p) ++lines;
  EXPECT_GE(lines, 4u);
  for (const char* label : {"Oil rate", "Water cut", "Producing GOR", "Average pressure"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(Permsum, ARowThatDoesNotParseNamesItsLine) {
  EXPECT_THROW(permsum::parse("T\r\n\r\n    3    x.00\r\n"), std::runtime_error);
}

}  // namespace
