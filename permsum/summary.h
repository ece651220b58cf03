// Reading a permsim summary report and turning it into CSV and an SVG chart.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace permsum {

// The columns of a summary row, in report order.
inline constexpr std::array<const char*, 15> kColumns = {"N",   "ETI", "PAVG", "OPR",  "COP",  "GPR", "CGP", "FOR",
                                                         "WPR", "CWP", "WOR",  "PVWI", "CPOI", "WIR", "CWI"};

// One summary row; a field the report filled with asterisks (too large for its width) is NaN.
struct Row {
  std::array<double, 15> v{};
  std::array<std::string, 15> text;  // the field as printed, blanks trimmed
};

struct Summary {
  std::string title;  // the run title, trailing blanks trimmed
  std::vector<Row> rows;
};

// Parses the text of a summary report. Lines that are not rows (title, headings, empty lines) are
// passed over; a row is recognised by its fixed field widths. Throws std::runtime_error naming the
// line for a line that starts like a row but does not parse.
Summary parse(std::string_view text);

// CSV: one header row with the column names, one row per summary row, CR LF line ends.
std::string to_csv(const Summary& s);

// SVG chart, four panels against elapsed time: oil rate, water cut, producing GOR, average pressure.
std::string to_svg(const Summary& s);

}  // namespace permsum
