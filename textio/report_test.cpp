// Tests of the report writer: layout rows (layout, values, expected text) and the output files.
#include "textio/report.h"
#include "testing/folder.h"
#include "testing/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace textio {
namespace {

using permsim::testing::blanks;
using permsim::testing::slurp;
using permsim::testing::crlf;
// The lines joined, each ended by CR LF.

struct Row {
  const char* layout;
  std::vector<Value> values;
  std::string expected;  // without the final CR LF
};

// Parses each row's layout afresh and compares the whole output, so stray blanks or an extra line
// end fail the row. The CR LF added here is the one format_to writes after its last step; line
// ends made by slashes or by reused layouts belong in expected.
void check_rows(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Layout L(r.layout);
    // Every row fails at this same source line, so the layout in the message is what tells the
    // rows apart.
    EXPECT_EQ(format(L, r.values), r.expected + "\r\n") << "layout " << r.layout;
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The sign counts towards the width and a number that does not fit becomes all stars, never a cut
// number: the smallest int32_t has 11 characters, so it fills I11 and overflows I10.
TEST(FormatInteger, Rows) {
  check_rows({
      {"I2", {100}, "**"},
      {"I5", {-1234}, "-1234"},
      {"I4", {-1234}, "****"},
      {"I3", {-99}, "-99"},
      {"I3", {0}, "  0"},
      {"I1", {7}, "7"},
      {"I11", {std::numeric_limits<int32_t>::min()}, "-2147483648"},
      {"I10", {std::numeric_limits<int32_t>::min()}, "**********"},
      {"I10", {std::numeric_limits<int32_t>::max()}, "2147483647"},
  });
}

// An exact half rounds away from zero, so 12.5 under F6.0 gives 13. The zero before the point is
// written only when a column is left over: 0.5 is " 0.500" in F6.3 but ".500" in F4.3. 1000.1f is
// stored as about 1000.099976; nine digits are kept, giving 1000.09998, and the last place is
// filled with 0.
TEST(FormatFixed, ExamplesOfTheLayoutRules) {
  check_rows({
      {"F10.4", {100.0f}, "  100.0000"},
      {"F6.0", {12.5f}, "   13."},
      {"F6.0", {-0.4f}, "    0."},
      {"F8.2", {-0.004f}, "    0.00"},
      {"F8.2", {-0.006f}, "   -0.01"},
      {"F6.1", {123456.0f}, "******"},
      {"F5.2", {0.125f}, " 0.13"},
      {"F5.2", {-0.125f}, "-0.13"},
      {"F6.3", {0.5f}, " 0.500"},
      {"F4.3", {0.5f}, ".500"},
      {"F5.3", {-0.5f}, "-.500"},
      {"F11.6", {1000.1f}, "1000.099980"},
      {"F3.1", {1.1f}, "1.1"},
  });
}

TEST(FormatFixed, RoundingOnTheExactValue) {
  check_rows({
      {"F3.0", {2.5f}, " 3."},
      {"F3.0", {-2.5f}, "-3."},
      {"F2.0", {0.5f}, "1."},
      {"F5.2", {0.375f}, " 0.38"},
      {"F4.1", {0.45f}, " 0.4"},   // 0.449999988...
      {"F4.1", {0.15f}, " 0.2"},   // 0.150000006...
      {"F4.1", {-0.05f}, "-0.1"},  // -0.0500000007...
      {"F4.1", {0.25f}, " 0.3"},
      {"F7.3", {2.0005f}, "  2.000"},  // 2.00049996...
  });
}

// Both the width and the sign are judged after rounding. 9.96 under F4.1 has the digits 9, 9 and a
// deciding 6; the carry makes 10.0, which needs four columns, so F3.1 gets stars. F1.0 of 0.2 has
// room for the point alone.
TEST(FormatFixed, WidthsSignsAndNewDigits) {
  check_rows({
      {"F4.1", {9.96f}, "10.0"},    // rounds into a new digit and still fits
      {"F3.1", {9.96f}, "***"},
      {"F5.2", {-0.999f}, "-1.00"},
      {"F4.2", {-0.999f}, "****"},
      {"F5.1", {-0.04f}, "  0.0"},  // rounds to zero: no sign
      {"F3.1", {-0.04f}, "0.0"},
      {"F2.1", {0.04f}, ".0"},
      {"F1.0", {0.2f}, "."},
      {"F5.1", {-0.0f}, "  0.0"},
      {"F4.2", {-0.5f}, "-.50"},
      {"F3.2", {-0.5f}, "***"},
      {"F6.1", {99999.94f}, "******"},  // 99999.9375 rounds to 99999.9 and needs 7 columns
      {"F8.1", {99999.96f}, "100000.0"},
      {"F8.2", {kNaN}, "********"},
      {"F8.2", {kInf}, "********"},
      {"F8.2", {-kInf}, "********"},
  });
}

// The nine digits are counted from the first nonzero one, across the point. 1234567.875 keeps
// 123456787, the next digit 5 raises it to 123456788, and the third decimal is then written as 0.
// For 1.0e-10f under F10.8 every digit examined is zero, so no rounding takes place.
TEST(FormatFixed, NineSignificantDigits) {
  check_rows({
      {"F12.3", {1234567.875f}, " 1234567.880"},     // the ninth digit rounded, the tenth written 0
      {"F12.1", {123456789.0f}, " 123456792.0"},     // 123456792 exactly: nine digits, point, 0
      {"F15.1", {3.0e10f}, "  30000001000.0"},       // 30000001024: beyond the ninth digit all 0
      {"F15.7", {12345.678f}, "  12345.6777000"},    // 12345.677734375
      {"F12.10", {0.123456789f}, "0.1234567910"},    // 0.123456791043...: nine significant digits
      {"F12.1", {999999999.0f}, "1000000000.0"},     // 1e9 exactly
      {"F20.10", {3.4028235e38f}, std::string(20, '*')},
      {"F41.1", {3.4028235e38f}, "340282347000000000000000000000000000000.0"},
      {"F10.8", {1.0e-10f}, "0.00000000"},
  });
}

// A carry out of the front resets the mantissa and raises the exponent: 0.999996f with four digits
// goes from 9999 to 0.1000 with E+01. Below one, each zero after the point lowers the exponent, so
// the smallest subnormal, about 1.4E-45, passes 44 zeros and prints as 0.140E-44. Unlike F, a
// nonzero negative value always keeps its sign.
TEST(FormatExponent, Rows) {
  check_rows({
      {"E15.5", {123.456f}, "    0.12346E+03"},
      {"E11.4", {-0.00123f}, "-0.1230E-02"},
      {"E15.5", {0.0f}, "    0.00000E+00"},
      {"E15.5", {-0.0f}, "    0.00000E+00"},
      {"E10.4", {0.999996f}, "0.1000E+01"},
      {"E10.4", {0.99995f}, "0.9999E+00"},  // 0.999949991...
      {"E15.5", {1.0f}, "    0.10000E+01"},
      {"E10.3", {-1.0e-20f}, "-0.100E-19"},
      {"E10.4", {-5.0f}, "-.5000E+01"},
      {"E9.4", {5.0f}, ".5000E+01"},
      {"E8.4", {5.0f}, "********"},
      {"E9.4", {-5.0f}, "*********"},
      {"E10.3", {0.5f}, " 0.500E+00"},
      {"E11.3", {0.0625f}, "  0.625E-01"},
      {"E10.1", {0.95f}, "   0.9E+00"},  // 0.949999988...
      {"E10.1", {0.96f}, "   0.1E+01"},
      {"E15.6", {3.4028235e38f}, "   0.340282E+39"},
      {"E11.3", {1.0e-45f}, "  0.140E-44"},  // the smallest subnormal
      {"E20.12", {1.0f / 3.0f}, "  0.333333343000E+00"},
      {"E17.12", {1.0f / 3.0f}, ".333333343000E+00"},
      {"E10.3", {kNaN}, "**********"},
      {"E10.3", {-kInf}, "**********"},
  });
}

// 16777217 has no single-precision form, so the literal is already 16777216 before formatting
// starts. In the F2.1 and F3.1 rows for 0.25f the rounding is the same and only the spare column
// for the leading zero differs.
TEST(FormatFixed, RoundingAtTheBoundariesAndTheOptionalZero) {
  check_rows({
      {"F5.2", {0.005f}, " 0.00"},      // 0.00499999988...
      {"F5.2", {-0.005f}, " 0.00"},     // rounds to zero: no sign
      {"F5.2", {0.015f}, " 0.01"},      // 0.0149999996...
      {"F6.2", {2.675f}, "  2.67"},     // 2.67499995...
      {"F6.2", {99.995f}, "100.00"},    // 99.9950027...: a new digit, the field just full
      {"F4.2", {0.995f}, "1.00"},       // 0.995000004...
      {"F3.2", {0.995f}, "***"},
      {"F3.2", {0.994f}, ".99"},
      {"F8.3", {999.9995f}, "1000.000"},  // 999.999511...
      {"F7.3", {999.9995f}, "*******"},
      {"F3.1", {0.25f}, "0.3"},
      {"F2.1", {0.25f}, ".3"},
      {"F3.1", {-0.05f}, "-.1"},        // -0.0500000007...
      {"F2.0", {0.6f}, "1."},
      {"F1.0", {0.6f}, "*"},
      {"F10.6", {5e-5f}, "  0.000050"},  // 0.0000499999987...
      {"F7.2", {1.0e-45f}, "   0.00"},
      {"F7.2", {-1.0e-45f}, "   0.00"},
      {"F10.0", {16777217.0f}, " 16777216."},
      {"F11.0", {1234567890.0f}, "1234567940."},  // 1234567936: ninth digit rounded up
  });
}

// The three rows for -0.125f walk through the width rule: sign, point, two digits and the four
// exponent characters need 8 columns. E9.2 has one over for the zero, E8.2 drops the zero, and
// E7.2 is all stars.
TEST(FormatExponent, RoundingAtTheBoundariesAndExtremeValues) {
  check_rows({
      {"E10.3", {0.9995f}, " 0.999E+00"},   // 0.999499976...
      {"E10.3", {0.99951f}, " 0.100E+01"},
      {"E10.3", {9.9995f}, " 0.100E+02"},   // 9.99950027...
      {"E10.4", {0.9999995f}, "0.1000E+01"},
      {"E10.2", {0.125f}, "  0.13E+00"},
      {"E9.2", {-0.125f}, "-0.13E+00"},
      {"E8.2", {-0.125f}, "-.13E+00"},
      {"E7.2", {-0.125f}, "*******"},
      {"E8.1", {-0.96f}, "-0.1E+01"},
      {"E10.3", {1.0e10f}, " 0.100E+11"},
      {"E10.3", {0.001f}, " 0.100E-02"},
      {"E12.4", {1.17549435e-38f}, "  0.1175E-37"},   // the smallest normal value
      {"E12.4", {-3.4028235e38f}, " -0.3403E+39"},    // the largest, rounded up
      {"E12.5", {1.0e-40f}, " 0.99999E-40"},        // subnormal 9.99994610...E-41
      {"E15.6", {1.0e-45f}, "   0.140130E-44"},
  });
}

// A wide field pads on the left and a narrow one keeps the leftmost characters, while A without a
// width takes the text as long as it is. The last row passes a std::string with its length, since
// a plain literal would end at the NUL.
TEST(FormatText, Rows) {
  check_rows({
      {"A28", {"MAIN.OUT    "}, blanks(16) + "MAIN.OUT    "},
      {"A16", {"  Output Files: "}, "  Output Files: "},
      {"A3", {"abcdef"}, "abc"},
      {"A", {"ab  "}, "ab  "},
      {"A5", {""}, blanks(5)},
      {"A, \"|\"", {""}, "|"},
      {"40A2", {"ab", "cd"}, "abcd"},
      {"A", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
  });
}

// X and T only move the position; blanks appear when something is later written beyond the end of
// the line. Hence a trailing 5X or T10 leaves no trace, and moving back overwrites single
// characters: T2 then 2X puts "d" in column 4. One more line end always follows the last step, so
// a lone slash yields two.
TEST(FormatLayout, PositionsAndLines) {
  check_rows({
      {R"(T30, "*", T98, "*")", {}, blanks(29) + "*" + blanks(67) + "*"},
      {R"(/, /, 30X, "A", /)", {}, "\r\n\r\n" + blanks(30) + "A\r\n"},
      {"/", {}, "\r\n"},
      {"/, /, /", {}, "\r\n\r\n\r\n"},
      {"6(/)", {}, "\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"", {}, ""},
      {R"("abc", 5X)", {}, "abc"},
      {R"("abc", T10)", {}, "abc"},
      {R"(5X, "a")", {}, "     a"},
      {R"("abcdef", T3, "X")", {}, "abXdef"},
      {R"(T5, "a", T1, "b")", {}, "b   a"},
      {R"("abc", T2, 2X, "d")", {}, "abcd"},
      {R"("ab  ", T1, "x")", {}, "xb  "},
      {R"(69("*"))", {}, std::string(69, '*')},
      {R"(10("*"), " W ", 2("-"))", {}, "********** W --"},
      {R"("say ""hi""")", {}, "say \"hi\""},
      {R"(I2, /)", {1}, " 1\r\n"},
      {"15X, 3I5, 5X, F14.4", {1, 2, 3, 4.5f}, blanks(15) + "    1    2    3" + blanks(5) + "        4.5000"},
  });
}

// With no group in the layout the restart is its very beginning, so the leading 1X is repeated on
// the second line as well.
TEST(FormatLayout, ValuesCycleThroughTheLastTopLevelGroup) {
  std::vector<Value> v25;
  // The cast matters: an int would be stored as int32_t, and the F items would throw
  // std::logic_error.
  for (int i = 1; i <= 25; ++i) v25.emplace_back(static_cast<float>(i));
  std::string first = " ", second = " ";
  for (int i = 1; i <= 20; ++i) first += (i < 10 ? "    " : "   ") + std::to_string(i) + ".";
  for (int i = 21; i <= 25; ++i) second += "   " + std::to_string(i) + ".";
  Layout row("1X, 20F6.0");
  EXPECT_EQ(format(row, v25), crlf({first, second}));

  // The values end exactly where the layout does. format_to checks for remaining values before it
  // starts over, so 200 values at 20 a line give 10 line ends and no empty eleventh line.
  std::vector<Value> v200(200, Value(1.0f));
  std::string out = format(row, v200);
  EXPECT_EQ(permsim::testing::count_of(out, "\r\n"), 10);

  // Only a group at the outermost level moves the restart, and the last one wins. In the third row
  // it is 2(I1), so "<" is written once while ">" comes back on the second line.
  check_rows({
      {R"(1X, "N=", 2(I3))", {1, 2, 3, 4, 5}, " N=  1  2\r\n  3  4\r\n  5"},
      {R"(1X, (I1, 2(I1, "x")))", {1, 2, 3, 4, 5, 6}, " 12x3x\r\n45x6x"},
      {R"("<", 2(I1), ">", I1)", {1, 2, 3, 4, 5, 6}, "<12>3\r\n45>6"},
      {"I2, I3", {1, 2, 3}, " 1  2\r\n 3"},
      // nested groups: the values resume at the outermost last group, with its repeat count
      {R"("A=", 2(I2, 2(F4.1)), " B", I3)", {1, 1.0f, 2.0f, 2, 3.0f, 4.0f, 3, 4, 5.0f, 6.0f},
       "A= 1 1.0 2.0 2 3.0 4.0 B  3\r\n 4 5.0 6.0"},
      {R"((I1, (I1, "x")), "|", (I1, "y"))", {1, 2, 3, 4, 5}, "12x|3y\r\n4y\r\n5y"},
      {"2(1X, 2(I2))", {1, 2, 3, 4, 5, 6}, "  1 2  3 4\r\n  5 6"},
      {R"("H", /, 2(I3))", {1, 2, 3, 4, 5}, "H\r\n  1  2\r\n  3  4\r\n  5"},
  });
}

// Literals and slashes ahead of the first unfilled value item are still written; those after it
// are not. With one value, the layout holding two slashes runs to its end and yields three line
// ends.
TEST(FormatLayout, ProcessingStopsAtTheFirstValueItemWithoutValue) {
  check_rows({
      {R"(I3, " END", I3, " X")", {1}, "  1 END"},
      {R"(I3, " END", I3, " X")", {1, 2}, "  1 END  2 X"},
      {R"(I3, " END", /, /)", {1}, "  1 END\r\n\r\n"},
      {R"("A=", I3, " B=", F5.1)", {}, "A="},
      {"1X, 20F6.0", {1.0f}, "     1."},
  });
}

TEST(FormatLayout, Banner) {
  Layout L1(R"(/, /, T30, 69("*"), /, T30, "*", T98, "*", /, T30, "*", T98, "*")");
  // The x in the raw string delimiter is needed because the layout itself contains a parenthesis
  // followed by a quote, which would end a plain raw string early.
  Layout L2(R"x(T30, "*", T59, "(VERSION ", F3.1, ")", T98, "*")x");
  std::string edge = blanks(29) + std::string(69, '*');
  std::string side = blanks(29) + "*" + blanks(67) + "*";
  EXPECT_EQ(format(L1, {}), crlf({"", "", edge, side, side}));
  // The columns add up to the frame: a star in 30, 28 blanks to 58, the 13 characters of the
  // version text in 59 to 71, 26 blanks to 97 and the closing star in 98.
  EXPECT_EQ(format(L2, {1.1f}), crlf({blanks(29) + "*" + blanks(28) + "(VERSION 1.1)" + blanks(26) + "*"}));
}

// Parsing rejects a count before T or a literal, a count or width of zero, E without digits, and a
// stray comma or parenthesis. The later cases parse well but fail in format, on a value of the
// wrong type or one value too many.
TEST(FormatLayout, MalformedLayoutsAndMisuseAreProgramFaults) {
  for (const char* bad : {"I", "F5", "F5.", "E8.0", "3T5", "T0", "X", "0X", "0I3", "\"abc", "(I2", "I2)", "I2 I3",
                          "Q5", "I2,", ",I2", "2\"a\"", "I0", "F5.-1"})
    EXPECT_THROW(Layout{bad}, std::logic_error) << bad;
  Layout fixed("F5.1"), text(R"("abc")"), stars(R"(I2, 3("*"))");
  EXPECT_THROW(format(fixed, {1}), std::logic_error);
  EXPECT_THROW(format(Layout("I3"), {1.0f}), std::logic_error);
  EXPECT_THROW(format(Layout("A3"), {1}), std::logic_error);
  EXPECT_THROW(format(text, {1}), std::logic_error);
  // The restart group holds no value item, so going back to it could never use up the second value
  // and would add lines of stars without end; values_after_restart turns this into an exception.
  EXPECT_THROW(format(stars, {1, 2}), std::logic_error);
}

TEST(FormatLayout, SlashesNeedNoCommas) {
  check_rows({
      {R"(//"a"/)", {}, "\r\n\r\na\r\n"},
      {R"(I1/I1)", {1, 2}, "1\r\n2"},
  });
}

// The limit is inclusive: 40 + 40 characters share a line, 40 + 41 do not. After "x" the long text
// stays on the line because only one character is held; after "xy" it moves to the next, and "z"
// then starts another since 100 + 1 passes 80.
TEST(FormatFree, EightyColumnRule) {
  std::string w2 = "bcd" + blanks(9), w5 = "12-21-93" + blanks(4);
  std::vector<std::string> stamp{"Start", w2, "= ", w5};
  EXPECT_EQ(format_free(stamp), "Startbcd         = 12-21-93    \r\n");
  std::string a40(40, 'a'), b40(40, 'b'), b41(41, 'b'), c100(100, 'c');
  EXPECT_EQ(format_free(std::vector<std::string>{a40, b40}), a40 + b40 + "\r\n");
  EXPECT_EQ(format_free(std::vector<std::string>{a40, b41}), a40 + "\r\n" + b41 + "\r\n");
  EXPECT_EQ(format_free(std::vector<std::string>{"x", c100}), "x" + c100 + "\r\n");
  EXPECT_EQ(format_free(std::vector<std::string>{"xy", c100, "z"}), "xy\r\n" + c100 + "\r\nz\r\n");
  EXPECT_EQ(format_free(std::vector<std::string>{}), "\r\n");
}

// The name stops at the first blank after it starts, so "A B" loses its second word; blank and
// empty fields both give an empty name.
TEST(FileNameOf, FirstWordOfTheField) {
  EXPECT_EQ(file_name_of("MAIN.OUT    "), "MAIN.OUT");
  EXPECT_EQ(file_name_of("A B         "), "A");
  EXPECT_EQ(file_name_of("   X.OUT    "), "X.OUT");
  EXPECT_EQ(file_name_of("            "), "");
  EXPECT_EQ(file_name_of(""), "");
}


using ReportFile = permsim::testing::InScratchFolder;

TEST_F(ReportFile, WritesLinesEndedByCrLf) {
  {
    Report r("OUT.TXT", 6);
    static const Layout kHead("A16");
    r.write(kHead, {"  Output Files: "});
    r.write(Layout("A28"), {"MAIN.OUT    "});
    // Writes sit in the stream buffer, so the report is closed before its file is read back.
    r.close();
  }
  EXPECT_EQ(slurp("OUT.TXT"), "  Output Files: \r\n" + blanks(16) + "MAIN.OUT    \r\n");
}

// Unwinding destroys the report before the handler is entered, and its destructor closes the
// stream, which writes out the buffered line. No flush or close call is needed on the failure
// path.
TEST_F(ReportFile, OutputBeforeAFailureReachesTheFile) {
  try {
    Report r("MAIN.OUT", 6);
    r.write(Layout(R"("kept")"));
    throw Failure("invalid value for X", "INPUT.DAT", 5, 3);
  } catch (const Failure&) {
  }
  EXPECT_EQ(slurp("MAIN.OUT"), "kept\r\n");
}

// Blank names are refused before any attempt to open; the other two cases differ by errno, where
// only EEXIST gives the "already exists" text. No RECORD appears because these failures carry
// record 0.
TEST_F(ReportFile, CreationFailures) {
  { std::ofstream("OLD.OUT") << "old"; }
  struct Case {
    std::string name;
    std::string what;
  } cases[] = {
      {"OLD.OUT", "file already exists, FILE=OLD.OUT, UNIT=14"},
      {"", "cannot create file, FILE=, UNIT=14"},
      {"    ", "cannot create file, FILE=    , UNIT=14"},
      {"no/such/dir", "cannot create file, FILE=no/such/dir, UNIT=14"},
  };
  for (const Case& c : cases) {
    try {
      Report r(c.name, 14);
      ADD_FAILURE() << "created " << c.name;
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.what);
    }
  }
  // The refused creation must leave the earlier file as it was, neither emptied nor replaced.
  EXPECT_EQ(slurp("OLD.OUT"), "old");
}

TEST(ReportInMemory, KeepsEverythingWritten) {
  auto r = Report::in_memory("MAIN.OUT", 6);
  r->write(Layout("I3"), {5});
  r->write_free(std::vector<std::string>{"a", "b"});
  r->write(Layout("/"));
  // Each write adds its own final line end to what is already held, so the lone slash contributes
  // the last two.
  EXPECT_EQ(r->text(), "  5\r\nab\r\n\r\n\r\n");
  EXPECT_EQ(r->name(), "MAIN.OUT");
  EXPECT_EQ(r->unit(), 6);
}

}  // namespace
}  // namespace textio
