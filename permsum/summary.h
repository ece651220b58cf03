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
  int cut_line = 0;  // the line the text ends in the middle of (an interrupted run); 0 when it ends with a line end
};

// Parses the text of a summary report. Lines that are not rows (title, headings, empty lines) are
// passed over; a row is recognised by its fixed field widths. A last line without its line end is
// a row cut short when the run was interrupted: it is not read as a row (unless only the LF is
// missing) and cut_line names it. Throws std::runtime_error naming the line for a line that starts
// like a row but does not parse, or whose field is not a finite number (nan, inf); and for a text
// that has neither the "SUMMARY REPORT" heading nor a row (an empty file, some other file).
Summary parse(std::string_view text);

// CSV: one header row with the column names, one row per summary row, CR LF line ends.
std::string to_csv(const Summary& s);

// One case of a comparison: a summary report and the name it has in the legend.
struct Case {
  std::string label;
  const Summary* summary;
};

// CSV of several cases: a first column CASE (the case's label, quoted) before the columns of to_csv.
std::string to_csv(const std::vector<Case>& cases);

// The legend names of several reports: each report's run title, or its file name where the title
// is empty or is shared with another of the reports.
std::vector<std::string> case_labels(const std::vector<const Summary*>& summaries,
                                     const std::vector<std::string>& file_names);

// SVG chart of six panels against elapsed time: oil rate, water cut, producing GOR, average
// pressure, water injection rate and oil recovery. One case: the run title is the caption. Several
// cases: one colour per case, and a legend of the labels above the panels.
std::string to_svg(const Summary& s);
std::string to_svg(const std::vector<Case>& cases);

// Text as XML character data: markup characters escaped, control characters dropped (a tab becomes
// a blank), bytes that are not UTF-8 taken as Latin-1 characters.
std::string xml_text(std::string_view s);

// The axis of a panel: ticks at lo, lo + step, ..., hi (ticks + 1 of them), labels as printed.
struct Axis {
  double lo, hi, step;
  int ticks;
  std::vector<std::string> labels;
};

// An axis over the finite range [lo, hi] of the data (lo > hi: no data), widened by the fraction
// room of the range at an end that is not zero, always reaching zero when from_zero. Any finite
// range gives a few round ticks.
Axis make_axis(double lo, double hi, bool from_zero, double room);

}  // namespace permsum
