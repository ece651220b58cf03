// permsum on a real summary report: rows, CSV and chart.
#include "permsum/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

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

// A value too wide for its F field comes in the E form of the same width.
TEST(Permsum, FieldsInTheEFormAreNumbers) {
  const std::string text =
      "TITLE\r\n"
      "     2    2.00  2000.0   100.0-.1235E+08    50.00.13E+07   0.00200     0.0       0.0    0.00   0.0000       "
      "0.0    0.0       0.0\r\n";
  const permsum::Summary s = permsum::parse(text);
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].v[4], -12350000.0);
  EXPECT_EQ(s.rows[0].v[6], 1300000.0);
  EXPECT_EQ(s.rows[0].v[7], 0.002);
}

TEST(Permsum, ChartHasSixPanelsWithALineEach) {
  const std::string svg = permsum::to_svg(permsum::parse(kReport));
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  size_t lines = 0;
  for (size_t p = 0; (p = svg.find("<polyline", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 6u);
  for (const char* label : {"Oil rate", "Water cut", "Producing GOR", "Average pressure", "Water injection rate",
                            "Oil recovery"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(Permsum, ARowThatDoesNotParseNamesItsLine) {
  try {
    permsum::parse("T\r\n\r\n    3    x.00\r\n");
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "line 3: column ETI of a summary row is not a finite number: 'x.00'");
  }
}

}  // namespace

namespace {

// A summary row in the report's layout, with the given ETI, PAVG, OPR and WIR; other fields small.
std::string row(int n, const char* eti, const char* pavg, const char* opr, const char* wir = "989.1") {
  char b[256];
  std::snprintf(b, sizeof b, " %5d%8s%8s%8s%10s%8s%8s%10s%8s%10s%8s%9s%10s%7s%10s\r\n", n, eti, pavg, opr, "100.0",
                "50.0", "50.0", "0.00100", "0.0", "0.0", "0.00", "0.0000", "0.0", wir, "0.0");
  return b;
}

const std::string kHead = "TITLE\r\n\r\n\r\n   SUMMARY REPORT\r\n\r\n";

// Tick values of an axis, read back from its labels.
std::vector<double> tick_values(const permsum::Axis& a) {
  std::vector<double> v;
  for (const std::string& l : a.labels) v.push_back(std::stod(l));
  return v;
}

}  // namespace

// Any finite range gives a handful of round ticks that span it, labelled distinctly from end to
// end; a huge value (average pressure 5e15) once made the tick loop add a step too small to
// change the value, and the chart never ended.
TEST(PermsumAxis, AnyFiniteRangeGivesAFewTicksOverTheWholeRange) {
  struct Case {
    double lo, hi;
    bool from_zero;
  } cases[] = {{0, 1486.83, true},    {2310.2, 2484.1, false}, {0.0, 0.0, true},    {2000, 2000, false},
               {2310, 5e15, false},   {5e15, 5e15, false},     {5e15, 5e15 + 1, false}, {-1e308, 1e308, false},
               {1e300, 1.7e308, true}, {0, 1e-250, true},      {1e-300, 2e-300, false}, {-3.5, -0.25, true},
               {0.000123, 0.000124, false}, {1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
    const permsum::Axis a = permsum::make_axis(c.lo, c.hi, c.from_zero, 0.03);
    ASSERT_GE(a.ticks, 1);
    ASSERT_LE(a.ticks, 12);
    ASSERT_EQ(a.labels.size(), static_cast<size_t>(a.ticks) + 1);
    EXPECT_LT(a.lo, a.hi);
    if (c.lo <= c.hi && std::fabs(c.hi) < 1e300 && std::fabs(c.lo) < 1e300) {
      EXPECT_LE(a.lo, c.lo);
      EXPECT_GE(a.hi, c.hi);
    }
    if (c.from_zero) {
      EXPECT_LE(a.lo, 0.0);
    }
    // The labels are the tick values, distinct, first and last at the ends of the axis.
    const std::vector<double> v = tick_values(a);
    for (size_t i = 1; i < v.size(); ++i) EXPECT_LT(v[i - 1], v[i]) << a.labels[i - 1] << " " << a.labels[i];
    EXPECT_NEAR(v.front(), a.lo, a.step * 1e-6);
    EXPECT_NEAR(v.back(), a.hi, a.step * 1e-6);
  }
}

TEST(PermsumAxis, TicksAreRoundAndLabelledAsPrinted) {
  const permsum::Axis t = permsum::make_axis(0, 1486.83, true, 0);
  EXPECT_EQ(t.labels, (std::vector<std::string>{"0", "500", "1000", "1500"}));
  // A run of 152.78 days: steps of 25 end closer to it than steps of 50 (which would leave a
  // quarter of the panel empty).
  const permsum::Axis t2 = permsum::make_axis(0, 152.78, true, 0);
  EXPECT_EQ(t2.labels, (std::vector<std::string>{"0", "25", "50", "75", "100", "125", "150", "175"}));
  const permsum::Axis f = permsum::make_axis(0, 0.163, true, 0);
  EXPECT_EQ(f.labels[1], "0.025");
  EXPECT_EQ(f.labels.back(), "0.175");
  const permsum::Axis cut = permsum::make_axis(0, 0.89, true, 0.03);
  EXPECT_EQ(cut.labels, (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
  const permsum::Axis p = permsum::make_axis(2310.2, 2484.1, false, 0.03);
  EXPECT_EQ(p.labels.front(), "2300");
  EXPECT_EQ(p.labels.back(), "2500");
  // A flat rate of zero: an axis from zero up, not a band around it.
  EXPECT_EQ(permsum::make_axis(0, 0, true, 0.03).labels.front(), "0");
}

TEST(Permsum, AChartOfHugeValuesEnds) {
  // An average pressure of 5e15 in every row (the tick loop once never ended on it), and values
  // near the largest a double holds.
  for (const std::string& text :
       {kHead + row(1, "10.00", "5e15", "100.0") + row(2, "20.00", "5e15", "90.0"),
        kHead + row(1, "10.00", "5e15", "100.0") + row(2, "20.00", "2400.0", "1e300", "-1e300") +
            row(3, "1e300", "-1e308", "100.0")}) {
    const std::string svg = permsum::to_svg(permsum::parse(text));
    EXPECT_LT(svg.size(), 100000u);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

TEST(Permsum, FieldsThatAreNotFiniteNumbersAreRejectedWithTheirLine) {
  for (const char* bad : {"nan", "NaN", "inf", "-inf", "Infinity", "1e999", "0x10", "1.0D3"}) {
    SCOPED_TRACE(bad);
    const std::string text = kHead + row(1, "1.00", "2000.0", "100.0") + row(2, "2.00", "2000.0", bad);
    try {
      permsum::parse(text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("line 7: column OPR"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(permsum::parse(kHead + row(1, "1.00", "2000.0", "1.5E+03")).rows[0].v[3], 1500.0);
}

// A run interrupted while writing a row leaves a text that ends inside the row: the complete rows
// are read and the cut line is named.
TEST(Permsum, ACutReportGivesItsCompleteRowsAndTheCutLine) {
  const std::string whole = kHead + row(1, "1.00", "2000.0", "100.0") + row(2, "2.00", "1990.0", "99.0");
  struct Case {
    size_t drop;  // bytes cut from the end
    size_t rows;
    int cut_line;
  } cases[] = {{0, 2, 0}, {1, 2, 7}, {2, 1, 7}, {40, 1, 7}, {whole.size() - kHead.size() - row(1, "", "", "").size(), 1, 0},
               {whole.size() - kHead.size() - 30, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    const permsum::Summary s = permsum::parse(whole.substr(0, whole.size() - c.drop));
    EXPECT_EQ(s.rows.size(), c.rows);
    EXPECT_EQ(s.cut_line, c.cut_line);
    EXPECT_EQ(s.title, "TITLE");
  }
  // The cut row is passed over even where its short fields would not parse.
  EXPECT_EQ(permsum::parse(kHead + row(1, "1.00", "2000.0", "100.0") + "     2    2.0").rows.size(), 1u);
}

TEST(Permsum, AFileThatIsNoSummaryReportIsRejected) {
  EXPECT_THROW(permsum::parse(""), std::runtime_error);
  EXPECT_THROW(permsum::parse("N,ETI,PAVG\r\n7,10.93,2468.5\r\n"), std::runtime_error);
  // A run stopped before its first row: the heading alone, no rows.
  EXPECT_TRUE(permsum::parse(kHead).rows.empty());
}

TEST(Permsum, TextBecomesWellFormedXml) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A & B <C> \"D\"", "A &amp; B &lt;C&gt; &quot;D&quot;"},
      {"RUN\x07\x1b[1m 1\x7f", "RUN[1m 1"},
      {"TAB\tHERE\r", "TAB HERE"},
      {"CAF\xc3\xa9", "CAF\xc3\xa9"},                        // UTF-8 kept
      {"CAF\xe9", "CAF&#xE9;"},                              // a Latin-1 byte
      {"\xc0\x80|\xed\xa0\x80|\xef\xbf\xbe|\xc3", "&#xC0;&#x80;|&#xED;&#xA0;&#x80;|&#xEF;&#xBF;&#xBE;|&#xC3;"},
      {"\xf0\x9f\x9b\xa2", "\xf0\x9f\x9b\xa2"},
  };
  for (const Case& c : cases) EXPECT_EQ(permsum::xml_text(c.in), c.out);
  // A title with control characters: the chart holds no control character but its line ends.
  std::string text = kHead + row(1, "1.00", "2000.0", "100.0");
  text.replace(0, 5, "T\x01\x02\x1f\x0b\x0c");
  const std::string svg = permsum::to_svg(permsum::parse(text));
  for (char c : svg) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(Permsum, SeveralCasesShareAChartWithALegendAndAColourEach) {
  const permsum::Summary a = permsum::parse(kReport);
  permsum::Summary b = a;
  for (permsum::Row& r : b.rows) r.v[3] *= 0.5;
  const std::vector<std::string> labels = permsum::case_labels({&a, &b}, {"one/WFLOOD.SUM", "two/WFLOOD.SUM"});
  // The same run title twice: the file names tell the cases apart.
  EXPECT_EQ(labels, (std::vector<std::string>{"one/WFLOOD.SUM", "two/WFLOOD.SUM"}));
  b.title = "HALF THE OIL RATE";
  EXPECT_EQ(permsum::case_labels({&a, &b}, {"x", "y"})[1], "HALF THE OIL RATE");
  const std::string svg = permsum::to_svg({{"FIRST & ONE", &a}, {"HALF THE OIL RATE", &b}});
  EXPECT_NE(svg.find(">FIRST &amp; ONE</text>"), std::string::npos);
  EXPECT_NE(svg.find(">HALF THE OIL RATE</text>"), std::string::npos);
  size_t blue = 0, red = 0;
  for (size_t p = 0; (p = svg.find("<polyline fill=\"none\" stroke=\"#1f5fa8\"", p)) != std::string::npos; ++p) ++blue;
  for (size_t p = 0; (p = svg.find("<polyline fill=\"none\" stroke=\"#d62728\"", p)) != std::string::npos; ++p) ++red;
  EXPECT_EQ(blue, 6u);
  EXPECT_EQ(red, 6u);
  // The CSV of several cases: a CASE column, then the rows of each case.
  const std::string csv = permsum::to_csv({{"A, \"1\"", &a}, {"B", &b}});
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "CASE,N,ETI,PAVG,OPR,COP,GPR,CGP,FOR,WPR,CWP,WOR,PVWI,CPOI,WIR,CWI");
  EXPECT_NE(csv.find("\r\n\"A, \"\"1\"\"\",7,10.93,2468.5,"), std::string::npos);
  size_t lines = 0;
  for (size_t p = 0; (p = csv.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 2 * a.rows.size() + 1);
}

// Each panel's caption stands above its frame, clear of the curves inside it.
TEST(Permsum, CaptionsStandAboveTheirPanels) {
  const std::string svg = permsum::to_svg(permsum::parse(kReport));
  int panels = 0;
  for (size_t g = 0; (g = svg.find("<g>", g)) != std::string::npos; ++g, ++panels) {
    const size_t cap = svg.find("<text x=\"", g), rect = svg.find("<rect x=\"", g);
    const double cap_y = std::stod(svg.substr(svg.find(" y=\"", cap) + 4));
    const double rect_y = std::stod(svg.substr(svg.find(" y=\"", rect) + 4));
    EXPECT_LT(cap_y, rect_y);
  }
  EXPECT_EQ(panels, 6);
}
