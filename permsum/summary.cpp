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

// A field of a summary row: digits, a sign, a decimal point and an exponent, or all asterisks (NaN).
// Returns false for anything else; "nan" and "inf" are not numbers of a report.
bool parse_number(const std::string& f, double& out) {
  if (f.empty()) return false;
  if (f.find_first_not_of('*') == std::string::npos) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (f.find_first_not_of("0123456789+-.Ee") != std::string::npos) return false;
  char* end = nullptr;
  out = std::strtod(f.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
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
  bool first = true, heading = false;
  while (pos < text.size()) {
    size_t e = text.find('\n', pos);
    std::string_view line = text.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
    pos = e == std::string_view::npos ? text.size() : e + 1;
    ++line_no;
    // A text that ends inside a line was cut short while the line was being written (the run was
    // interrupted). A last line that has its CR is complete all the same; any other is no row.
    bool partial = false;
    if (e == std::string_view::npos) {
      s.cut_line = line_no;
      partial = line.empty() || line.back() != '\r';
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      s.title = trim(line);
      first = false;
      continue;
    }
    if (trim(line) == "SUMMARY REPORT") heading = true;
    if (partial || !looks_like_row(line)) continue;
    Row r;
    size_t col = 1;
    for (size_t i = 0; i < kWidths.size(); ++i) {
      std::string f = col < line.size() ? trim(line.substr(col, kWidths[i])) : std::string();
      col += kWidths[i];
      if (!parse_number(f, r.v[i]))
        throw std::runtime_error("line " + std::to_string(line_no) + ": column " + kColumns[i] +
                                 " of a summary row is not a finite number: '" + f + "'");
      r.text[i] = f;
    }
    s.rows.push_back(r);
  }
  if (text.empty()) throw std::runtime_error("the file is empty, not a summary report");
  if (!heading && s.rows.empty())
    throw std::runtime_error("not a summary report: it has neither the SUMMARY REPORT heading nor a summary row");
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

std::string to_csv(const std::vector<Case>& cases) {
  std::string out = "CASE";
  for (const char* c : kColumns) out += std::string(",") + c;
  out += "\r\n";
  for (const Case& c : cases) {
    std::string label = "\"";
    for (char ch : c.label) label += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    label += "\"";
    const std::string one = to_csv(*c.summary);
    // Every line of the case's CSV after its header, with the label in front.
    for (size_t p = one.find("\r\n") + 2; p < one.size();) {
      const size_t e = one.find("\r\n", p);
      out += label + "," + one.substr(p, e - p) + "\r\n";
      p = e + 2;
    }
  }
  return out;
}

std::vector<std::string> case_labels(const std::vector<const Summary*>& summaries,
                                     const std::vector<std::string>& file_names) {
  std::vector<std::string> labels;
  for (size_t i = 0; i < summaries.size(); ++i) {
    const std::string& t = summaries[i]->title;
    bool shared = false;
    for (size_t j = 0; j < summaries.size(); ++j) shared = shared || (j != i && summaries[j]->title == t);
    labels.push_back(t.empty() || shared ? file_names[i] : t);
  }
  return labels;
}

std::string xml_text(std::string_view s) {
  std::string o;
  const auto cont = [&](size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\t': o += ' '; break;
        default:
          if (c >= 0x20 && c != 0x7F) o += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence is kept when it is complete, shortest and names a character XML allows.
    const size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool ok = n > 0;
    for (size_t k = 1; ok && k < n; ++k) ok = cont(i + k);
    if (ok) {
      unsigned cp = c & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      ok = !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
           !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
    }
    if (ok) {
      o.append(s.substr(i, n));
      i += n;
    } else {
      char b[16];
      std::snprintf(b, sizeof b, "&#x%02X;", c);
      o += b;
      ++i;
    }
  }
  return o;
}

namespace {

std::string fmt(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The tick label of v on an axis whose step has its last digit at 10^e: as many decimals as
// the step has, or in exponent form for very large and very small values.
std::string tick_label(double v, int e, double maxabs) {
  if (v == 0) return "0";
  char b[48];
  if (e >= -4 && maxabs < 1e9) {
    std::snprintf(b, sizeof b, "%.*f", std::max(0, -e), v);
  } else {
    const int digits = std::clamp(static_cast<int>(std::floor(std::log10(maxabs))) - e, 0, 15);
    std::snprintf(b, sizeof b, "%.*e", digits, v);
  }
  return b;
}

}  // namespace

Axis make_axis(double lo, double hi, bool from_zero, double room) {
  // Values beyond these bounds are drawn at them; the axis arithmetic then cannot overflow, and
  // values smaller than the floor count as zero.
  constexpr double kBig = 1e300, kSmall = 1e-200;
  if (!(lo <= hi)) lo = 0, hi = 1;
  lo = std::clamp(lo, -kBig, kBig);
  hi = std::clamp(hi, -kBig, kBig);
  if (std::fabs(lo) < kSmall) lo = 0;
  if (std::fabs(hi) < kSmall) hi = 0;
  if (from_zero) lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
  const double mag = std::max(std::fabs(lo), std::fabs(hi));
  if (hi - lo <= mag * 1e-6) {
    // A flat line: a band around it (above it when it is the zero an axis starts at).
    const double d = mag > 0 ? mag * 0.05 : 1;
    if (!(from_zero && lo == 0)) lo -= d;
    hi += d;
  } else {
    // A little room, so that a curve at the end of the range does not run along the frame.
    const double pad = (hi - lo) * room;
    if (!(from_zero && lo == 0)) lo -= pad;
    if (!(from_zero && hi == 0)) hi += pad;
  }
  // A round step (1, 2, 2.5 or 5 times a power of ten) giving three to seven intervals whose
  // span wastes least room beyond the data; 2.5 and more intervals only where they waste less.
  const int e0 = static_cast<int>(std::floor(std::log10(hi - lo)));
  struct Pick {
    double m = 0;
    int e = 0;
    double k0 = 0, n = 0, score = 0;
  } best;
  for (int pass = 0; pass < 2 && best.m == 0; ++pass)
    for (int e = e0 - 2; e <= e0 + 1; ++e)
      for (double m : {1.0, 2.0, 2.5, 5.0}) {
        const double step = m * std::pow(10.0, e);
        const double k0 = std::floor(lo / step * (1 + 1e-12 * (lo > 0 ? 1 : -1))),
                     k1 = std::ceil(hi / step * (1 - 1e-12 * (hi > 0 ? 1 : -1)));
        const double n = k1 - k0;
        // The second pass, for ranges no step fits, takes any count up to twelve.
        if (pass == 0 ? (n < 3 || n > 7) : (n < 1 || n > 12)) continue;
        const double score = n * step / (hi - lo) + (m == 2.5 ? 0.02 : 0) + n * 1e-6;
        if (best.m == 0 || score < best.score) best = {m, e, k0, n, score};
      }
  Axis a;
  a.step = best.m * std::pow(10.0, best.e);
  a.ticks = static_cast<int>(best.n);
  a.lo = best.k0 * a.step;
  a.hi = (best.k0 + best.n) * a.step;
  const double maxabs = std::max(std::fabs(a.lo), std::fabs(a.hi));
  const int digits = best.m == 2.5 ? 1 : 0;  // 2.5 has one more digit than its power of ten
  for (int i = 0; i <= a.ticks; ++i) a.labels.push_back(tick_label((best.k0 + i) * a.step, best.e - digits, maxabs));
  return a;
}

namespace {

// One panel: what it shows and how each value is taken from a row.
struct Panel {
  const char* caption;
  bool from_zero;
  double (*value)(const Row&);
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::array<Panel, 6> kPanels = {{
    {"Oil rate (STB/D)", true, [](const Row& r) { return r.v[3]; }},
    {"Water cut, WPR / (OPR + WPR)", true,
     [](const Row& r) { return r.v[3] + r.v[8] > 0 ? r.v[8] / (r.v[3] + r.v[8]) : kNaN; }},
    {"Producing GOR (SCF/STB)", true, [](const Row& r) { return r.v[3] > 0 ? r.v[5] * 1000 / r.v[3] : kNaN; }},
    {"Average pressure (psi)", false, [](const Row& r) { return r.v[2]; }},
    {"Water injection rate (B/D)", true, [](const Row& r) { return r.v[13]; }},
    {"Oil recovery (fraction of the initial oil)", true, [](const Row& r) { return r.v[7]; }},
}};

// Case colours; past the tenth the colours repeat with dashes.
const std::array<const char*, 10> kColours = {"#1f5fa8", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                              "#8c564b", "#e377c2", "#555555", "#bcbd22", "#17becf"};

std::string stroke(size_t c) {
  std::string s = std::string("stroke=\"") + kColours[c % kColours.size()] + "\" stroke-width=\"1.8\"";
  const size_t dash = c / kColours.size() % 3;
  if (dash == 1) s += " stroke-dasharray=\"6,3\"";
  if (dash == 2) s += " stroke-dasharray=\"2,2\"";
  return s;
}

}  // namespace

std::string to_svg(const Summary& s) { return to_svg(std::vector<Case>{{s.title, &s}}); }

std::string to_svg(const std::vector<Case>& cases) {
  // Two columns of three panels; captions above the panels, tick labels left of and below them.
  constexpr int W = 1000, PW = 390, PH = 170, COL[2] = {85, 580}, PITCH = PH + 62, LEG = 18;
  const bool one = cases.size() == 1;
  const int head = one ? 46 : 20 + LEG * static_cast<int>(cases.size()) + 18;
  const int H = head + 3 * PITCH + 10;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  if (one) {
    o << "<text x=\"" << COL[0] << "\" y=\"24\" font-size=\"15\">" << xml_text(cases[0].label) << "</text>\n";
  } else {
    for (size_t c = 0; c < cases.size(); ++c) {
      const int y = 22 + LEG * static_cast<int>(c);
      o << "<line x1=\"" << COL[0] << "\" x2=\"" << COL[0] + 30 << "\" y1=\"" << y - 4 << "\" y2=\"" << y - 4
        << "\" " << stroke(c) << "/>\n";
      o << "<text x=\"" << COL[0] + 38 << "\" y=\"" << y << "\">" << xml_text(cases[c].label) << "</text>\n";
    }
  }
  // One time axis for every panel, from zero to the last time of any case.
  double tmax = -std::numeric_limits<double>::infinity();
  for (const Case& c : cases)
    for (const Row& r : c.summary->rows)
      if (std::isfinite(r.v[1])) tmax = std::max(tmax, r.v[1]);
  const Axis ta = make_axis(std::isfinite(tmax) ? 0 : 1, std::isfinite(tmax) ? tmax : 0, true, 0);
  for (size_t p = 0; p < kPanels.size(); ++p) {
    const Panel& pn = kPanels[p];
    const int x0 = COL[p % 2], y0 = head + static_cast<int>(p / 2) * PITCH + 20;
    std::vector<std::vector<double>> ys(cases.size());
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t c = 0; c < cases.size(); ++c)
      for (const Row& r : cases[c].summary->rows) {
        const double v = pn.value(r);
        ys[c].push_back(v);
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
      }
    const Axis ya = make_axis(lo, hi, pn.from_zero, 0.03);
    auto X = [&](double t) { return x0 + (std::clamp(t, ta.lo, ta.hi) - ta.lo) / (ta.hi - ta.lo) * PW; };
    auto Y = [&](double v) { return y0 + PH - (std::clamp(v, ya.lo, ya.hi) - ya.lo) / (ya.hi - ya.lo) * PH; };
    o << "<g>\n<text x=\"" << x0 << "\" y=\"" << y0 - 7 << "\" font-weight=\"bold\">" << pn.caption << "</text>\n";
    for (int i = 0; i <= ya.ticks; ++i) {
      const std::string y = fmt(y0 + PH - static_cast<double>(i) / ya.ticks * PH);
      o << "<line x1=\"" << x0 - 4 << "\" x2=\"" << x0 + PW << "\" y1=\"" << y << "\" y2=\"" << y
        << "\" stroke=\"#e4e4e4\"/>\n";
      o << "<text x=\"" << x0 - 7 << "\" y=\"" << y << "\" dy=\"4\" text-anchor=\"end\">" << ya.labels[i]
        << "</text>\n";
    }
    for (int i = 0; i <= ta.ticks; ++i) {
      const std::string x = fmt(x0 + static_cast<double>(i) / ta.ticks * PW);
      o << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"" << y0 << "\" y2=\"" << y0 + PH + 4
        << "\" stroke=\"#e4e4e4\"/>\n";
      o << "<text x=\"" << x << "\" y=\"" << y0 + PH + 17 << "\" text-anchor=\"middle\">" << ta.labels[i]
        << "</text>\n";
    }
    o << "<rect x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << PW << "\" height=\"" << PH
      << "\" fill=\"none\" stroke=\"#888\"/>\n";
    if (p >= 4)
      o << "<text x=\"" << x0 + PW / 2 << "\" y=\"" << y0 + PH + 33 << "\" text-anchor=\"middle\">elapsed time (days)</text>\n";
    // A curve per case, broken where a value is missing.
    for (size_t c = 0; c < cases.size(); ++c) {
      const std::vector<Row>& rows = cases[c].summary->rows;
      std::string pts, x, y;
      int n = 0;
      auto flush = [&] {
        if (n == 1)  // a value between two missing ones: a dot
          o << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"2.5\" fill=\"" << kColours[c % kColours.size()]
            << "\"/>\n";
        else if (n > 1)
          o << "<polyline fill=\"none\" " << stroke(c) << " stroke-linejoin=\"round\" points=\"" << pts << "\"/>\n";
        pts.clear();
        n = 0;
      };
      for (size_t i = 0; i < rows.size(); ++i) {
        if (!std::isfinite(ys[c][i]) || !std::isfinite(rows[i].v[1])) {
          flush();
          continue;
        }
        x = fmt(X(rows[i].v[1]));
        y = fmt(Y(ys[c][i]));
        pts += (n++ ? " " : "") + x + "," + y;
      }
      flush();
    }
    o << "</g>\n";
  }
  o << "</svg>\n";
  return o.str();
}

}  // namespace permsum
