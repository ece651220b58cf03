// The one way any file failure ends a program: a diagnostic naming the file, its unit and the line.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace textio {

// A failure to open, read or write a file. what() is the whole diagnostic line, e.g.
// "invalid value \"1O\" for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=12".
// The program that catches it writes what() to stderr and ends with exit status 4.
// Control bytes in the description or the file name (a NUL, a line end) appear as \xHH, so the
// diagnostic is always one whole line.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string& description, const std::string& file, int unit, long record = 0);
  const std::string& description() const { return description_; }
  long record() const { return record_; }

 private:
  std::string description_;
  long record_;
};

// Exit status of every program after a Failure.
inline constexpr int kFailureStatus = 4;

// The line of a warning about input that is read but almost never meant, in the layout of the
// diagnostic: "warning: description, FILE=name, UNIT=n, RECORD=line" (no line end).
std::string warning_line(const std::string& description, const std::string& file, int unit, long record);

// Writes one line (a diagnostic or a warning) and its line end to the stream; a NUL or any other
// byte of the text is written as it is (the text is not taken as a C string).
void put_line(std::FILE* stream, const std::string& text);

}  // namespace textio
