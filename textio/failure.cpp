// The diagnostic line of a file failure, and the warning line in the same layout.
#include "textio/failure.h"

namespace textio {

namespace {

// The text with every control byte written as \xHH: a NUL would end the line for whoever reads
// it as a C string, and a line end would split it.
std::string printable(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string where(const std::string& file, int unit, long record) {
  return ", FILE=" + printable(file) + ", UNIT=" + std::to_string(unit) +
         (record > 0 ? ", RECORD=" + std::to_string(record) : std::string());
}

}  // namespace

Failure::Failure(const std::string& description, const std::string& file, int unit, long record)
    : std::runtime_error(printable(description) + where(file, unit, record)),
      description_(description),
      record_(record) {}

std::string warning_line(const std::string& description, const std::string& file, int unit, long record) {
  return "warning: " + printable(description) + where(file, unit, record);
}

void put_line(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace textio
