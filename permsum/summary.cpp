// Reading a permsim summary report and turning it into CSV and an SVG chart.
#include "permsum/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace permsum {

namespace {

// Field widths of a summary row: 1X, I5, F8.2, 2F8.1, F10.1, F8.1, F8.1, F10.5, F8.1, F10.1, F8.2,
// F9.4, F10.1, F7.1, F10.1.
constexpr std::array<int, 15> kWidths = {5, 8, 8, 8, 10, 8, 8, 10, 8, 10, 8, 9, 10, 7, 10};

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

bool parse_number(const std::string& f, double& out) {
  if (f.empty()) return false;
  if (f.find_first_not_of('*') == std::string::npos) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  char* end = nullptr;
  out = std::strtod(f.c_str(), &end);
  return end && *end == '\0';
}

// A row starts with a blank and an integer step number right-aligned in columns 2 to 6.
bool looks_like_row(std::string_view line) {
  if (line.size() < 7 || line[0] != ' ') return false;
  std::string n = trim(line.substr(1, 5));
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return (c >= '0' && c <= '9') || c == '*'; });
}

}  // namespace

Summary parse(std::string_view text) {
  Summary s;
  size_t pos = 0;
  int line_no = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    std::string_view line = text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
    pos = e == std::string_view::npos ? text.size() : e + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      s.title = trim(line);
      first = false;
      continue;
    }
    if (!looks_like_row(line)) continue;
    Row r;
    size_t col = 1;
    for (size_t i = 0; i < kWidths.size(); ++i) {
      std::string f = col < line.size() ? trim(line.substr(col, kWidths[i])) : std::string();
      col += kWidths[i];
      if (!parse_number(f, r.v[i]))
        throw std::runtime_error("line " + std::to_string(line_no) + ": column " + kColumns[i] +
                                 " of a summary row is not a number: '" + f + "'");
      r.text[i] = f;
    }
    s.rows.push_back(r);
  }
  return s;
}

std::string to_csv(const Summary& s) {
  std::string out;
  for (size_t i = 0; i < kColumns.size(); ++i) out += (i ? "," : "") + std::string(kColumns[i]);
  out += "\r\n";
  for (const Row& r : s.rows) {
    for (size_t i = 0; i < r.text.size(); ++i) {
      if (i) out += ',';
      // Asterisks (a value too large for its field) become an empty cell.
      if (!std::isnan(r.v[i])) out += r.text[i];
    }
    out += "\r\n";
  }
  return out;
}

namespace {

struct Series {
  const char* name;
  const char* unit;
  std::vector<double> y;
};

std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

std::string xml_escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

// A round tick step near span / 4 (1, 2 or 5 times a power of ten).
double nice_step(double span) {
  const double raw = span / 4;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * mag) return m * mag;
  return 10 * mag;
}

}  // namespace

std::string to_svg(const Summary& s) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> t;
  Series oil{"Oil rate", "STB/D", {}}, cut{"Water cut", "fraction", {}}, gor{"Producing GOR", "SCF/STB", {}},
      pav{"Average pressure", "psi", {}};
  for (const Row& r : s.rows) {
    const double opr = r.v[3], gpr = r.v[5], wpr = r.v[8];
    t.push_back(r.v[1]);
    oil.y.push_back(opr);
    cut.y.push_back(opr + wpr > 0 ? wpr / (opr + wpr) : nan);
    gor.y.push_back(opr > 0 ? gpr * 1000 / opr : nan);
    pav.y.push_back(r.v[2]);
  }
  const int W = 760, PH = 170, L = 80, R = 20, TOP = 40;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << TOP + 4 * (PH + 30) + 20
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << L << "\" y=\"24\" font-size=\"15\">" << xml_escape(s.title) << "</text>\n";
  double t0 = 0, t1 = 1;
  for (double v : t)
    if (std::isfinite(v)) t1 = std::max(t1, v);
  int panel = 0;
  for (const Series* sr : {&oil, &cut, &gor, &pav}) {
    const int y0 = TOP + panel * (PH + 30);
    ++panel;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : sr->y)
      if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    if (sr == &cut) lo = 0, hi = std::max(hi, 1.0);
    if (lo > 0 && sr != &pav) lo = 0;
    if (hi - lo < 1e-12) hi = lo + 1;
    const double pad = (hi - lo) * 0.05;
    hi += pad;
    if (sr == &pav) lo -= pad;
    auto X = [&](double v) { return L + (v - t0) / (t1 - t0) * (W - L - R); };
    auto Y = [&](double v) { return y0 + PH - (v - lo) / (hi - lo) * PH; };
    o << "<g>\n<rect x=\"" << L << "\" y=\"" << y0 << "\" width=\"" << W - L - R << "\" height=\"" << PH
      << "\" fill=\"none\" stroke=\"#888\"/>\n";
    o << "<text x=\"" << L + 6 << "\" y=\"" << y0 + 14 << "\">" << sr->name << " (" << sr->unit << ")</text>\n";
    const double ys = nice_step(hi - lo);
    for (double v = std::ceil(lo / ys) * ys; v <= hi + ys * 1e-9; v += ys) {
      o << "<line x1=\"" << L - 3 << "\" x2=\"" << W - R << "\" y1=\"" << fmt(Y(v)) << "\" y2=\"" << fmt(Y(v))
        << "\" stroke=\"#eee\"/>\n";
      o << "<text x=\"" << L - 6 << "\" y=\"" << fmt(Y(v) + 4) << "\" text-anchor=\"end\">" << fmt(std::fabs(v) < ys * 1e-9 ? 0 : v)
        << "</text>\n";
    }
    const double ts = nice_step(t1 - t0);
    for (double tv = t0; tv <= t1 + ts * 1e-9; tv += ts)
      o << "<text x=\"" << fmt(X(tv)) << "\" y=\"" << y0 + PH + 14 << "\" text-anchor=\"middle\">" << fmt(tv)
        << "</text>\n";
    std::string pts;
    bool open = false;
    for (size_t i = 0; i < t.size(); ++i) {
      if (!std::isfinite(sr->y[i]) || !std::isfinite(t[i])) {
        if (open) o << "<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.8\" points=\"" << pts << "\"/>\n";
        pts.clear();
        open = false;
        continue;
      }
      pts += fmt(X(t[i])) + "," + fmt(Y(sr->y[i])) + " ";
      open = true;
    }
    if (open) o << "<polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.8\" points=\"" << pts << "\"/>\n";
    o << "</g>\n";
  }
  o << "<text x=\"" << W / 2 << "\" y=\"" << TOP + 4 * (PH + 30) + 8 << "\" text-anchor=\"middle\">elapsed time (days)</text>\n";
  o << "</svg>\n";
  return o.str();
}

}  // namespace permsum
