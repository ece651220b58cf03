// Text helpers of the tests: blank padding, report lines joined and split at CR LF, deck lines,
// a whole file read at once, counts, blocks of lines and the first difference of two texts.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace permsim::testing {

// n blanks.
inline std::string blanks(std::size_t n) { return std::string(n, ' '); }
inline std::string blanks(int n) { return blanks(static_cast<std::size_t>(n)); }
// s completed with blanks to n characters (s itself when it is as long already).
inline std::string pad(const std::string& s, std::size_t n) { return s.size() >= n ? s : s + blanks(n - s.size()); }
// A line starting at column 15 (the usual T15 of the echoes).
inline std::string t15(const std::string& s) { return blanks(14) + s; }

// Report lines joined, each ended by CR LF.
inline std::string crlf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The lines of a report, each without the CR LF that ends it; a last line without CR LF is kept
// as it is.
inline std::vector<std::string> split_crlf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// The same, where every line must end in CR LF: a last line without it is a test failure.
inline std::vector<std::string> report_lines_strict(const std::string& text) {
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

// The lines of a text split at LF (a deck as written in a test), without the LF.
inline std::vector<std::string> split_lf(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The whole of a file as bytes (empty when it cannot be read).
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How often what stands in text (overlapping places counted).
inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// How many of the lines equal line.
inline long count_lines(const std::vector<std::string>& text, const std::string& line) {
  return long(std::count(text.begin(), text.end(), line));
}

// Where the lines of block stand one after another in text; -1 when they do not.
inline long find_block(const std::vector<std::string>& text, const std::vector<std::string>& block) {
  for (std::size_t at = 0; at + block.size() <= text.size(); ++at)
    if (std::equal(block.begin(), block.end(), text.begin() + long(at))) return long(at);
  return -1;
}

// Lines in brackets, one a line, for a failure message.
inline std::string bracketed(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += "[" + l + "]\n";
  return s;
}

#define EXPECT_BLOCK(text, ...)                                                                      \
  do {                                                                                               \
    const std::vector<std::string> block_ = __VA_ARGS__;                                             \
    EXPECT_GE(::permsim::testing::find_block(text, block_), 0)                                       \
        << "missing:\n" << ::permsim::testing::bracketed(block_) << "in:\n" << ::permsim::testing::bracketed(text); \
  } while (0)

// First difference of two texts as "line L, column C" with both lines shown.
inline std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const std::size_t line = 1 + std::count(want.begin(), want.begin() + static_cast<long>(i), '\n');
  std::size_t bol = want.rfind('\n', i == 0 ? 0 : i - 1);
  bol = (bol == std::string::npos || i == 0) ? 0 : bol + 1;
  auto line_at = [&](const std::string& s) {
    const std::size_t e = s.find('\n', bol);
    std::string l = bol < s.size() ? s.substr(bol, e == std::string::npos ? std::string::npos : e - bol) : "";
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  };
  std::ostringstream m;
  m << "line " << line << ", column " << (i - bol + 1) << "\n  expected: [" << line_at(want) << "]\n  actual:   ["
    << line_at(got) << "]";
  if (i == want.size() || i == got.size())
    m << "\n  (" << (i == want.size() ? "actual" : "expected") << " text is longer: " << want.size() << " vs "
      << got.size() << " bytes)";
  return m.str();
}

}  // namespace permsim::testing
