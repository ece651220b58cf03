// Tests of the diagnostic and warning lines.
#include "textio/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace textio {
namespace {

// A NUL in a file name (a report name read from a deck saved as UTF-16) once ended the printed
// diagnostic at the NUL, before UNIT=; every control byte is written as \xHH, other bytes as they are.
TEST(Failure, ControlBytesAreWrittenSoTheLineStaysWhole) {
  const Failure f("cannot create file", std::string("M\0A\0", 4), 6);
  EXPECT_EQ(std::string(f.what()), "cannot create file, FILE=M\\x00A\\x00, UNIT=6");
  const Failure g(std::string("invalid value \"1\r\n\x7f\xc3\xa9\" for X"), "INPUT.DAT", 5, 3);
  EXPECT_EQ(std::string(g.what()), "invalid value \"1\\x0D\\x0A\\x7F\xc3\xa9\" for X, FILE=INPUT.DAT, UNIT=5, RECORD=3");
  EXPECT_EQ(warning_line("the saturation table ends after 2 rows", "INPUT.DAT", 5, 33),
            "warning: the saturation table ends after 2 rows, FILE=INPUT.DAT, UNIT=5, RECORD=33");
}

}  // namespace
}  // namespace textio
