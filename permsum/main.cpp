// permsum: a permsim summary report as CSV, and on request as an SVG chart.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "permsum/summary.h"

namespace {

const char* kUsage =
    "usage: permsum [--svg CHART.svg] SUMMARY-REPORT [OUT.csv]\n"
    "  writes the summary rows as CSV to OUT.csv (or to standard output) and, with --svg, a chart of\n"
    "  oil rate, water cut, producing GOR and average pressure against time. Output files must not exist.\n";

// Writes text to a new file; never overwrites an existing one.
bool write_new(const std::string& name, const std::string& text) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "permsum: cannot create %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      std::fprintf(stderr, "permsum: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string svg, in, out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--svg" && i + 1 < argc) {
      svg = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (in.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "permsum: cannot open %s\n", in.c_str());
    return 4;
  }
  std::ostringstream text;
  text << f.rdbuf();
  permsum::Summary s;
  try {
    s = permsum::parse(text.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "permsum: %s: %s\n", in.c_str(), e.what());
    return 4;
  }
  const std::string csv = permsum::to_csv(s);
  if (out.empty())
    std::fwrite(csv.data(), 1, csv.size(), stdout);
  else if (!write_new(out, csv))
    return 4;
  if (!svg.empty() && !write_new(svg, permsum::to_svg(s))) return 4;
  return 0;
}
