// permsum: permsim summary reports as CSV, and on request as an SVG chart that compares them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "permsum/summary.h"

namespace {

const char* kUsage =
    "usage: permsum [--svg CHART.svg] [--csv OUT.csv] SUMMARY-REPORT... [OUT.csv]\n"
    "  writes the summary rows as CSV to OUT.csv (or to standard output) and, with --svg, a chart of\n"
    "  oil rate, water cut, producing GOR, average pressure, water injection rate and oil recovery\n"
    "  against time. Several reports are drawn in one chart, one colour per case; their CSV has a\n"
    "  first column CASE. A last argument that names no existing file is OUT.csv; after two reports\n"
    "  or more only when its name ends in .csv (a mistyped report name is not taken for it). Output\n"
    "  files must not exist.\n";

// Writes all of text to descriptor fd; false (errno set) on a failed or short write.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes text to a new file; never overwrites an existing one.
bool write_new(const std::string& name, const std::string& text) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "permsum: cannot create %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  const bool ok = write_all(fd, text);
  const int err = errno;
  if (close(fd) != 0 || !ok) {
    std::fprintf(stderr, "permsum: cannot write %s: %s\n", name.c_str(), std::strerror(ok ? errno : err));
    return false;
  }
  return true;
}

// No summary report comes near this size; a larger input (a device, an endless pipe) is refused
// before it exhausts the memory.
constexpr size_t kMaxReportBytes = size_t{4} << 30;

// Appends what descriptor fd holds to text, up to kMaxReportBytes; a message and false on a read
// error or a larger input.
bool read_bounded(int fd, const std::string& name, std::string& text) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "permsum: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
      return false;
    }
    if (n == 0) return true;
    if (text.size() + static_cast<size_t>(n) > kMaxReportBytes) {
      std::fprintf(stderr, "permsum: %s is larger than %zu bytes, larger than any summary report\n", name.c_str(),
                   kMaxReportBytes);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

// Reads a whole file; a directory, a device, an input larger than any report, a read error or a
// memory shortage is a message and false.
bool read_file(const std::string& name, std::string& text) {
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "permsum: cannot open %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (fstat(fd, &st) != 0) {
    std::fprintf(stderr, "permsum: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "permsum: %s is a directory, not a summary report\n", name.c_str());
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
    std::fprintf(stderr, "permsum: %s is a device, not a summary report\n", name.c_str());
  } else {
    try {
      ok = read_bounded(fd, name, text);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "permsum: %s: not enough memory to read it\n", name.c_str());
    }
  }
  close(fd);
  if (!ok) text.clear();
  return ok;
}

bool ends_in_csv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".csv";
}

bool exists(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0 || errno != ENOENT;
}

int usage_error() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string svg, out;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--svg" || a == "--csv") && i + 1 < argc) {
      std::string& target = a == "--svg" ? svg : out;
      if (!target.empty()) return usage_error();
      target = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error();
    } else {
      args.push_back(a);
    }
  }
  // SUMMARY-REPORT OUT.csv as before: a last argument that names no existing file is the output.
  // After two reports or more it must be named .csv, so that a mistyped report name is reported
  // as missing instead of becoming a CSV file and a case short in the chart.
  if (out.empty() && args.size() >= 2 && !exists(args.back()) &&
      (args.size() == 2 || ends_in_csv(args.back()))) {
    out = args.back();
    args.pop_back();
  }
  if (args.empty()) return usage_error();

  std::vector<std::unique_ptr<permsum::Summary>> sums;
  std::vector<const permsum::Summary*> ptrs;
  for (const std::string& in : args) {
    std::string text;
    if (!read_file(in, text)) return 4;
    auto s = std::make_unique<permsum::Summary>();
    try {
      *s = permsum::parse(text);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "permsum: %s: %s\n", in.c_str(), e.what());
      return 4;
    }
    if (s->cut_line)
      std::fprintf(stderr,
                   "permsum: warning: %s ends in the middle of line %d (an interrupted run); "
                   "its %zu complete rows are read\n",
                   in.c_str(), s->cut_line, s->rows.size());
    else if (s->rows.empty())
      std::fprintf(stderr, "permsum: warning: %s has no summary rows (the run ended before its first)\n",
                   in.c_str());
    ptrs.push_back(s.get());
    sums.push_back(std::move(s));
  }
  const std::vector<std::string> labels = permsum::case_labels(ptrs, args);
  std::vector<permsum::Case> cases;
  for (size_t i = 0; i < ptrs.size(); ++i) cases.push_back({labels[i], ptrs[i]});

  const std::string csv = cases.size() == 1 ? permsum::to_csv(*ptrs[0]) : permsum::to_csv(cases);
  if (out.empty()) {
    if (!write_all(STDOUT_FILENO, csv)) {
      std::fprintf(stderr, "permsum: cannot write the CSV to standard output: %s\n", std::strerror(errno));
      return 4;
    }
  } else if (!write_new(out, csv)) {
    return 4;
  }
  if (!svg.empty() && !write_new(svg, permsum::to_svg(cases)))
    return 4;
  return 0;
}
