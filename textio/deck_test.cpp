// Tests of the deck reader: lines, titles, fixed-layout lines and the free-format record rules.
#include "textio/deck.h"
#include "testing/folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace textio {
namespace {

// Exercises Deck mostly on in-memory texts, and on real paths where opening a file or an endless
// source matters, comparing values, line counts and complete diagnostics. The read helpers prefill
// a vector with a sentinel, bind one Item to each element and return the vector, so a surviving
// sentinel shows that the item received no value. The failure helpers turn a thrown Failure into
// its text. Reads on one deck depend on their order, because each takes up the lines after those
// already consumed.
constexpr int32_t kKeptInt = -77;
constexpr float kKeptReal = -7.5f;

std::vector<int32_t> read_ints(Deck& d, std::size_t n) {
  std::vector<int32_t> v(n, kKeptInt);
  // The iterator range converts each int32_t& to an Item that keeps the element's address, so v
  // must not be resized before the read ends.
  std::vector<Item> items(v.begin(), v.end());
  d.read(items, "the test record");
  return v;
}

std::vector<float> read_reals(Deck& d, std::size_t n) {
  std::vector<float> v(n, kKeptReal);
  // Binding to float& gives the items Kind::Real, which sends the same record text through to_real
  // instead of to_int.
  std::vector<Item> items(v.begin(), v.end());
  d.read(items, "the test record");
  return v;
}

// The diagnostic of the failure the next read of one integer from d ends with ("" when none).
std::string int_failure_at(Deck& d) {
  try {
    read_ints(d, 1);
  } catch (const Failure& f) {
    return f.what();
  }
  return "";
}

// The diagnostic of the failure a read of n integers from text ends with ("" when none).
std::string int_failure(const std::string& text, std::size_t n) {
  // A new deck for each text, so the RECORD number in the diagnostic counts from the first line of
  // that text.
  auto d = Deck::from_string(text);
  try {
    read_ints(*d, n);
  } catch (const Failure& f) {
    return f.what();
  }
  return "";
}

TEST(DeckLines, CrLfLfAndAnUnterminatedLastLine) {
  auto d = Deck::from_string("one\r\ntwo\nthree\r\nfour");
  // The width exceeds the text, so a carriage return left in the line would show in column 4.
  EXPECT_EQ(d->fixed(5, "line 1"), "one  ");
  EXPECT_EQ(d->fixed(5, "line 2"), "two  ");
  EXPECT_EQ(d->fixed(5, "line 3"), "three");
  EXPECT_EQ(d->fixed(5, "line 4"), "four ");
  EXPECT_EQ(d->line(), 4);
  EXPECT_THROW(d->fixed(5, "line 5"), Failure);
}

TEST(DeckLines, CarriageReturnInsideALineIsText) {
  auto d = Deck::from_string("a\rb\r\n");
  // next_line drops one carriage return at the end of the line; the one between a and b stays and
  // takes a column.
  EXPECT_EQ(d->fixed(3, "line"), "a\rb");
}

TEST(DeckLines, AByteOrderMarkAtTheStartIsPassedOver) {
  // The second literal is split before the 1 because a hex escape takes in every hex digit that
  // follows it; the M of MAIN ends the first one by itself.
  auto d = Deck::from_string("\xEF\xBB\xBFMAIN.OUT\r\n\xEF\xBB\xBF" "1\r\n");
  EXPECT_EQ(d->fixed(12, "line 1"), "MAIN.OUT    ");
  // Only at the start of the deck: elsewhere the bytes are text (here not a number).
  EXPECT_EQ(int_failure_at(*d), "invalid value \"\xEF\xBB\xBF" "1\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=2");
}

TEST(DeckLines, ALineLongerThanAnyRecordIsAFailure) {
  const std::size_t most = Deck::kMaxLineLength;
  // Longest accepted line: kMaxLineLength blanks plus the carriage return, which the first length
  // check allows for and which is removed before the second.
  auto fits = Deck::from_string(std::string(most, ' ') + "\r\n1\r\n");
  EXPECT_EQ(read_ints(*fits, 1)[0], 1);
  const std::string diagnostic =
      "line longer than " + std::to_string(most) + " characters (no record is that long), FILE=INPUT.DAT, UNIT=5, RECORD=2";
  auto over = Deck::from_string("\r\n" + std::string(most + 1, ' ') + "\r\n");
  EXPECT_EQ(int_failure_at(*over), diagnostic);

  // A file without line ends: INPUT.DAT a link to /dev/zero.
  const permsim::testing::ScratchFolder folder("deck");
  const std::string path = (folder.path() / "INPUT.DAT").string();
  // The constructor turns away directories only, so the link to a device opens and the length
  // limit has to stop the read.
  std::filesystem::create_symlink("/dev/zero", path);
  {
    Deck d(path, 5);
    try {
      d.title("the title");
      ADD_FAILURE() << "an endless line was read";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "line longer than " + std::to_string(most) +
                                           " characters (no record is that long), FILE=" + path + ", UNIT=5, RECORD=1");
    }
  }
}

TEST(DeckTitle, EightyColumns) {
  std::string t30(30, 'x'), t100(100, 'y');
  auto d = Deck::from_string(t30 + "\r\n" + t100 + "\r\n\r\n");
  EXPECT_EQ(d->title("title 1"), t30 + std::string(50, ' '));
  EXPECT_EQ(d->title("title 2"), std::string(80, 'y'));
  // An empty line is still a line: it gives a blank title, not an end of file.
  EXPECT_EQ(d->title("title 3"), std::string(80, ' '));
}

TEST(DeckTitle, EndOfFileNamesTheFileAndUnit) {
  auto d = Deck::from_string("MAIN.OUT\r\n");
  // Takes the only line. The line end after it does not start another, empty line, so the title
  // below meets the end of the file.
  d->fixed(12, "the main report name");
  try {
    d->title("the run title in the grid section");
    FAIL();
  } catch (const Failure& f) {
    // End-of-file failures are built without a line number, hence no RECORD part.
    EXPECT_STREQ(f.what(), "end of file while reading the run title in the grid section, FILE=INPUT.DAT, UNIT=5");
  }
}

TEST(DeckFixed, ColumnsOneToW) {
  auto d = Deck::from_string("MAIN.OUT\r\nLONGNAME.OUT.EXTRA\r\n\r\n");
  EXPECT_EQ(d->fixed(12, "name 1"), "MAIN.OUT    ");
  EXPECT_EQ(d->fixed(12, "name 2"), "LONGNAME.OUT");
  EXPECT_EQ(d->fixed(5, "well name"), "     ");
}

TEST(DeckRecord, ContinuesOverLinesAndSkipsTheRestOfTheLastLine) {
  auto d = Deck::from_string("10 10\r\n2 4 5\r\nNEXT\r\n10,10,2 some words\r\nAFTER\r\n");
  EXPECT_EQ(read_ints(*d, 3), (std::vector<int32_t>{10, 10, 2}));
  EXPECT_EQ(d->line(), 2);
  EXPECT_EQ(d->fixed(4, "t"), "NEXT");
  // The words after the third value are not parsed, so they cannot be rejected as integers.
  EXPECT_EQ(read_ints(*d, 3), (std::vector<int32_t>{10, 10, 2}));
  EXPECT_EQ(d->fixed(5, "t"), "AFTER");
}

TEST(DeckRecord, EmptyLinesBeforeAndInsideARecord) {
  auto d = Deck::from_string("\r\n   \r\n\t\r\n7\r\n\r\n 8\r\nNEXT");
  EXPECT_EQ(read_ints(*d, 2), (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(d->fixed(4, "t"), "NEXT");
}

TEST(DeckRecord, NullsRepetitionsAndSlash) {
  // K marks an item that was passed over. In "1,\r\n,3" the first comma only ends the value 1, the
  // line end counts as a blank, and the second comma skips item 2, so 3 lands in item 3. In "2*,5"
  // the two nulls count as a value met, so the comma skips nothing more. In "5*7" the copies
  // beyond the third item are discarded.
  const int32_t K = kKeptInt;
  struct Case {
    const char* text;
    std::vector<int32_t> expected;
  } cases[] = {
      {"1,,3", {1, K, 3}},
      {"1 , , 3", {1, K, 3}},
      {",5", {K, 5}},
      {", , 5", {K, K, 5}},
      {"1,\r\n,3", {1, K, 3}},
      {"1,,,4", {1, K, K, 4}},
      {"3*7", {7, 7, 7}},
      {"5*7", {7, 7, 7}},
      {"2* 5", {K, K, 5}},
      {"2*,5", {K, K, 5}},
      {"1 2*", {1, K, K}},
      {"5 /", {5, K, K, K}},
      {"5/", {5, K, K, K}},
      {"5,/", {5, K, K, K}},
      {"5,,/", {5, K, K, K}},
      {"/", {K, K}},
      {"1 2*/", {1, K, K, K}},
      {"1\t2\t3", {1, 2, 3}},
      {"1\t,\t2", {1, 2}},
      {"3*\r\n4", {K, K, K, 4}},
      {"02*5 6", {5, 5, 6}},
      {"2*1.9 -3.9", {1, 1, -3}},
      {"1+2 -1.5+1", {100, -15}},
      {"1 2,\r\n\r\n3", {1, 2, 3}},
      {"1,/", {1, K}},
  };
  for (const Case& c : cases) {
    auto d = Deck::from_string(std::string(c.text) + "\r\n99 99 99 99\r\n");
    // The size of the expected list sets how many items are read, so trailing K entries show which
    // items a slash or r* left alone.
    EXPECT_EQ(read_ints(*d, c.expected.size()), c.expected) << c.text;
    // read keeps its line and column in local variables, so the next record starts on a new line
    // even when a slash ended this one early.
    EXPECT_EQ(read_ints(*d, 1)[0], 99) << "the record after " << c.text << " starts on the next line";
  }
}

TEST(DeckRecord, RepeatedValuesAreConvertedPerItem) {
  auto d = Deck::from_string("3*2.5\r\n");
  int32_t i = 0;
  float r = 0;
  std::string s;
  // The text 2.5 is converted anew for each of the three copies by the kind of its item: truncated
  // to 2, kept as 2.5, and padded to four characters.
  d->read({i, r, {s, 4}}, "mixed");
  EXPECT_EQ(i, 2);
  EXPECT_EQ(r, 2.5f);
  EXPECT_EQ(s, "2.5 ");
}

TEST(DeckRecord, IntegersTruncateTowardZero) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"3.7", 3},           {"-0.5", 0},         {"2.9", 2},          {"-2.9", -2},
      {"1.5E2", 150},       {"1.5e2", 150},      {"1.5d2", 150},      {"1.5+2", 150},
      {"15-1", 1},          {"+42", 42},         {"5.", 5},           {".5", 0},
      {"0.000001e7", 10},   {"99.99e-1", 9},     {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483647", 2147483647},  {"2147483647.9", 2147483647},  {"0e999999999999", 0},
      {"000000000000000000000000000012", 12},
  };
  for (const Case& c : cases) {
    auto d = Deck::from_string(std::string(c.text) + "\r\n");
    // The digits are cut by position, without floating point: "99.99e-1" becomes digits 9999 with
    // exponent -3, which leaves one integer digit, 9. "0.000001e7" becomes digit 1 with exponent
    // 1, giving 10. A zero has no digits left and returns 0 whatever its exponent.
    EXPECT_EQ(read_ints(*d, 1)[0], c.expected) << c.text;
  }
}

TEST(DeckRecord, RealsRoundedToSinglePrecision) {
  struct Case {
    const char* text;
    float expected;
  } cases[] = {
      {"1.5D2", 150.0f},
      {"1.5e2", 150.0f},
      {"1.5+2", 150.0f},
      {"1.5E-3", 0.0015f},
      {"1.5d-3", 0.0015f},
      {"1.5-3", 0.0015f},
      {"-12.75", -12.75f},
      {"+.5", 0.5f},
      {"5.", 5.0f},
      {"7", 7.0f},
      {"0.1", 0.1f},
      {"1e-50", 0.0f},
      {"3.4028235E38", 3.4028235e38f},
      // Just above the midpoint of 1 and the next single-precision value: correctly 1.0000001, but
      // 1.0 when the text is first rounded to double precision.
      {"1.0000000596046447753906251", 1.00000012f},
      {"1.5E+000000000000000000000000000000000000000", 1.5f},
      {"1.5D+02", 150.0f},
      {"-1.5-2", -0.015f},
      {"-.25e1", -2.5f},
      {"1.4e-45", 1.4e-45f},
  };
  for (const Case& c : cases) {
    auto d = Deck::from_string(std::string(c.text) + "\r\n");
    // The comparison is exact, so an error in the last bit fails. Underflow, as in 1e-50, is
    // accepted as zero; to_real rejects only a result that is infinite.
    EXPECT_EQ(read_reals(*d, 1)[0], c.expected) << c.text;
  }
}

TEST(DeckRecord, ThirtyCharacterLimit) {
  std::string d30(30, '1'), d29(29, '1');
  // Each of the three has exactly 30 counted characters: 30 digits, a sign with 29 digits, and 1 +
  // 28 + 1 digits in the last, where the point and the exponent do not count.
  auto ok = Deck::from_string(d30 + "\r\n-" + d29 + "\r\n0." + d29.substr(1) + "5e-2\r\n");
  EXPECT_EQ(read_reals(*ok, 1)[0], std::strtof(d30.c_str(), nullptr));
  EXPECT_EQ(read_reals(*ok, 1)[0], -std::strtof(d29.c_str(), nullptr));
  EXPECT_NO_THROW(read_reals(*ok, 1));
  // Each text has 31 counted characters, with the excess coming from a digit, a sign or a fraction
  // digit.
  for (const std::string& text : {std::string(31, '1'), "-" + d30, "+" + d30, d30 + ".1", "." + d30 + "1"}) {
    auto d = Deck::from_string("\r\n" + text + "\r\n");
    try {
      read_reals(*d, 1);
      ADD_FAILURE() << text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), "number longer than 30 digits \"" + text + "\" for the test record, FILE=INPUT.DAT, UNIT=5, "
                          "RECORD=2")
          << text;
    }
  }
}

TEST(DeckRecord, Failures) {
  struct Case {
    const char* text;
    // Number of integers asked for, large enough that the reader reaches the bad text or the end
    // of the file.
    std::size_t items;
    const char* what;
  } cases[] = {
      {"1 2\r\n12a\r\n", 3, "invalid value \"12a\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=2"},
      {"1 2\r\nGRID TITLE\r\n", 3, "invalid value \"GRID\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=2"},
      {"1 0*5\r\n", 2, "repeat count of zero \"0*5\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"1 2", 3, "end of file while reading the test record, FILE=INPUT.DAT, UNIT=5"},
      {"", 1, "end of file while reading the test record, FILE=INPUT.DAT, UNIT=5"},
      {"'5'\r\n", 1, "invalid value \"'5'\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"2147483648\r\n", 1, "invalid value \"2147483648\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      {"-1e10\r\n", 1, "invalid value \"-1e10\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
      // a text longer than 40 characters is cut; a control byte is written as \xHH
      {"1234567890123456789012345678901234567890abc\r\n", 1,
       "invalid value \"1234567890123456789012345678901234567890...\" for the test record, FILE=INPUT.DAT, UNIT=5, "
       "RECORD=1"},
      {"1\x01\r\n", 1, "invalid value \"1\\x01\" for the test record, FILE=INPUT.DAT, UNIT=5, RECORD=1"},
  };
  // The two range cases fail at different checks: -1e10 has 11 integer digits and is refused by
  // length, while 2147483648 has 10 and is refused by value. A quoted '5' is never parsed as a
  // number.
  for (const Case& c : cases) EXPECT_EQ(int_failure(c.text, c.items), c.what) << c.text;

  for (const char* bad : {"1.5E", "1.5E+", "1..5", ".", "-", "+", "1.5*", "*5", "1,5a", "1-", "e5", "1e5.0", "0x10"}) {
    auto d = Deck::from_string(std::string(bad) + "\r\n");
    // Two items are read so that "1,5a" gets past its valid first value. "1.5*" is no repetition,
    // because only digits may stand before the star, and "0x10" stops at the x, before strtof
    // could take it as hexadecimal.
    EXPECT_THROW(read_reals(*d, 2), Failure) << bad;
  }
  auto huge = Deck::from_string("1e39\r\n");
  EXPECT_THROW(read_reals(*huge, 1), Failure);
}

TEST(DeckRecord, WordsPlainAndQuoted) {
  auto d = Deck::from_string(
      "a, bcd e\r\n"
      "'it''s a' \"q\"\"x\" 2*ab\r\n"
      "'two\r\nlines' abcdefghijklmnop\r\n");
  // The strings start as null characters, so a column that is not padded with a blank would show
  // in the comparison.
  std::vector<std::string> w(8, std::string(5, '\0'));
  std::vector<Item> items;
  for (std::string& s : w) items.emplace_back(s, 5);
  d->read(items, "words");
  EXPECT_EQ(w, (std::vector<std::string>{"a    ", "bcd  ", "e    ", "it's ", "q\"x  ", "ab   ", "ab   ", "twoli"}));
  EXPECT_EQ(d->line(), 4);
}

TEST(DeckRecord, WordFailures) {
  auto read_word = [](const std::string& text) {
    auto d = Deck::from_string(text);
    std::string w;
    try {
      d->read({{w, 4}}, "the words");
    } catch (const Failure& f) {
      return std::string(f.what());
    }
    return "[" + w + "]";
  };
  // A slash stores nothing, so the string stays empty and is not padded to four blanks.
  EXPECT_EQ(read_word("/\r\n"), "[]");
  EXPECT_EQ(read_word("0*x\r\n"), "repeat count of zero \"0*x\" for the words, FILE=INPUT.DAT, UNIT=5, RECORD=1");
  // The quoted text runs up to the next separator, so it includes the c but not the d.
  EXPECT_EQ(read_word("'ab'c d\r\n"),
            "value not followed by a separator \"'ab'c\" for the words, FILE=INPUT.DAT, UNIT=5, RECORD=1");
  EXPECT_EQ(read_word("'ab\r\ncd"), "end of file while reading the words, FILE=INPUT.DAT, UNIT=5");
  EXPECT_EQ(read_word("'ab',\r\n"), "[ab  ]");
  // Digits without a star are no repetition, and a text item takes the characters without number
  // parsing.
  EXPECT_EQ(read_word("12a\r\n"), "[12a ]");
}

TEST(DeckFail, NamesTheCurrentLine) {
  auto d = Deck::from_string("1\r\n2\r\n");
  read_ints(*d, 1);
  read_ints(*d, 1);
  try {
    d->fail("block index outside the grid in the well data");
    FAIL();
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "block index outside the grid in the well data, FILE=INPUT.DAT, UNIT=5, RECORD=2");
  }
}

TEST(DeckFile, ReadsAnOldFileAndFailsOnAMissingOne) {
  const permsim::testing::ScratchFolder folder("deck");
  std::string path = (folder.path() / "INPUT.DAT").string();
  { std::ofstream(path, std::ios::binary) << "MAIN.OUT\r\n1.5 2\r\n"; }
  {
    // The block ends the deck's life, and so closes the file, before the path is removed below.
    Deck d(path, 5);
    EXPECT_EQ(d.fixed(12, "name"), "MAIN.OUT    ");
    EXPECT_EQ(read_reals(d, 2), (std::vector<float>{1.5f, 2.0f}));
    EXPECT_THROW(d.title("title"), Failure);
  }
  auto open_failure = [&] {
    try {
      Deck d(path, 5);
    } catch (const Failure& f) {
      return std::string(f.what());
    }
    return std::string("opened");
  };
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // Opening a directory for reading can succeed, so the constructor tests the opened file's type
  // and fails at once, before any line is read.
  EXPECT_EQ(open_failure(), "cannot read file: it is a directory, FILE=" + path + ", UNIT=5");
  std::filesystem::remove(path);
  EXPECT_EQ(open_failure(), "file does not exist, FILE=" + path + ", UNIT=5");
}

}  // namespace
}  // namespace textio
