// The one way any file failure ends a program: a diagnostic naming the file, its unit and the line.
#pragma once

#include <stdexcept>
#include <string>

namespace textio {

// A failure to open, read or write a file. what() is the whole diagnostic line, e.g.
// "invalid value for DXOPT, DYOPT, DZOPT in the grid section, FILE=INPUT.DAT, UNIT=5, RECORD=12".
// The program that catches it writes what() to stderr and ends with exit status 4.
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

}  // namespace textio
