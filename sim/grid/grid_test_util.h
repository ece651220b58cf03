// Helpers of the reservoir-description tests: report lines, blocks of lines, deck failures.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/testing/test_support.h"

namespace permsim::gridtest {

// The lines of a report, each without its CR LF (which every line must have).
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line without CR LF: " << text.substr(at);
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

inline std::vector<std::string> main_lines(State& S) { return lines(S.files.main->text()); }

// Where the lines of block stand one after another in text; -1 when they do not.
inline long find_block(const std::vector<std::string>& text, const std::vector<std::string>& block) {
  for (std::size_t at = 0; at + block.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t n = 0; n < block.size() && same; ++n) same = text[at + n] == block[n];
    if (same) return long(at);
  }
  return -1;
}

inline std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += "[" + l + "]\n";
  return s;
}

#define EXPECT_BLOCK(text, ...)                                                                  \
  do {                                                                                           \
    const std::vector<std::string> block_ = __VA_ARGS__;                                         \
    EXPECT_GE(::permsim::gridtest::find_block(text, block_), 0)                                  \
        << "missing:\n" << ::permsim::gridtest::join(block_) << "in:\n" << ::permsim::gridtest::join(text); \
  } while (0)

inline long count_lines(const std::vector<std::string>& text, const std::string& line) {
  long n = 0;
  for (const auto& l : text) n += l == line;
  return n;
}

// A line starting at column 15 (the usual T15 of the echoes).
inline std::string t15(const std::string& s) { return std::string(14, ' ') + s; }

// Runs f, which must end with a deck failure; returns the failure (or an empty one after a test failure).
template <class F>
textio::Failure deck_failure(F f) {
  try {
    f();
  } catch (const textio::Failure& e) {
    EXPECT_NE(std::string(e.what()).find(", FILE=INPUT.DAT, UNIT=5, RECORD="), std::string::npos) << e.what();
    return e;
  }
  ADD_FAILURE() << "the deck was accepted";
  return textio::Failure("", "", 0);
}

}  // namespace permsim::gridtest
