// Reader of input decks: title lines, fixed-layout text lines and free-format records.
//
// A free-format record is read value by value from the start of a new line; blanks, tabs and
// line ends separate values, one comma separates them too and a further comma is a null value,
// r*v repeats a value, r* gives r null values, and a slash ends the record. When the last item
// is filled the rest of its line is passed over, so the next read starts on the next line.
//
// Characters outside printable text get no meaning of their own: a carriage return that does
// not end a line, a NUL or any other control character is an ordinary character, so it makes a
// number invalid and belongs to a plain word or a title like any letter. Only the blank and the
// tab separate values.
#include "textio/deck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>

namespace textio {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Longest mantissa accepted: sign and digits together.
constexpr std::size_t kMaxNumberChars = 30;
// Exponents are held saturated at this size: anything beyond is far outside single precision.
constexpr long kExponentLimit = 1000000;

enum class NumberFault { None, Invalid, NoSeparator, TooLong };

// A number as written: sign, mantissa digits (the point removed), digits before the point,
// and the decimal exponent.
struct Number {
  bool negative = false;
  bool has_sign = false;
  std::string digits;
  long before_point = 0;
  long exponent = 0;
};

// Reads the exponent digits at t[i..]; at least one digit must be there.
bool parse_exponent(std::string_view t, std::size_t& i, long& exponent) {
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (i >= t.size() || !is_digit(t[i])) return false;
  long e = 0;
  while (i < t.size() && is_digit(t[i])) {
    if (e < kExponentLimit) e = e * 10 + (t[i] - '0');
    ++i;
  }
  exponent = negative ? -e : e;
  return true;
}

// Parses a whole token (it holds no separator) as a number.
NumberFault parse_number(std::string_view t, Number& n) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    n.negative = t[i] == '-';
    n.has_sign = true;
    ++i;
  }
  bool point = false;
  while (i < t.size()) {
    if (is_digit(t[i])) {
      n.digits += t[i];
      if (!point) ++n.before_point;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }
  if (n.digits.empty()) return NumberFault::Invalid;
  if (i < t.size()) {
    char c = t[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      if (!parse_exponent(t, i, n.exponent)) return NumberFault::Invalid;
    } else if (c == '+' || c == '-') {
      if (!parse_exponent(t, i, n.exponent)) return NumberFault::Invalid;
    } else {
      return NumberFault::NoSeparator;
    }
    if (i < t.size()) return NumberFault::NoSeparator;
  }
  if (n.digits.size() + (n.has_sign ? 1 : 0) > kMaxNumberChars) return NumberFault::TooLong;
  return NumberFault::None;
}

// The number rounded once to single precision; false when it lies beyond the float range.
bool to_float(const Number& n, float& out) {
  // Written as an integer mantissa and an exponent, so that no decimal point (and no locale)
  // is involved; strtof rounds the exact decimal value correctly.
  long e = n.exponent - static_cast<long>(n.digits.size() - n.before_point);
  std::string text = (n.negative ? "-" : "") + n.digits + "e" + std::to_string(e);
  errno = 0;
  float v = std::strtof(text.c_str(), nullptr);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

// The number truncated toward zero, taken exactly from its digits; false outside int32.
bool to_int(const Number& n, int32_t& out) {
  long integer_digits = n.before_point + n.exponent;
  long len = static_cast<long>(n.digits.size());
  long first = 0;
  while (first < len && n.digits[first] == '0') ++first;
  if (first == len || first >= integer_digits) {
    out = 0;
    return true;
  }
  if (integer_digits - first > 10) return false;
  long long v = 0;
  for (long k = first; k < integer_digits; ++k) v = v * 10 + (k < len ? n.digits[k] - '0' : 0);
  if (n.negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

Deck::Deck(std::string name, int unit) : name_(std::move(name)), unit_(unit) {
  f_ = std::fopen(name_.c_str(), "rb");
  if (f_ == nullptr) {
    throw Failure(errno == ENOENT ? "old file not found" : "cannot open file", name_, unit_);
  }
  struct stat st {};
  if (fstat(fileno(f_), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f_);
    f_ = nullptr;
    throw Failure("cannot open file", name_, unit_);
  }
}

Deck::Deck(InMemory, std::string text, std::string name, int unit)
    : name_(std::move(name)), unit_(unit), in_memory_(true), text_(std::move(text)) {}

std::unique_ptr<Deck> Deck::from_string(std::string text, std::string name, int unit) {
  return std::unique_ptr<Deck>(new Deck(InMemory{}, std::move(text), std::move(name), unit));
}

Deck::~Deck() {
  if (f_ != nullptr) std::fclose(f_);
}

void Deck::close() {
  if (f_ != nullptr) std::fclose(f_);
  f_ = nullptr;
  in_memory_ = false;
}

void Deck::fail(const std::string& description) const { throw Failure(description, name_, unit_, line_no_); }

// One line without its terminator: LF ends a line, a CR just before it (or just before the end
// of the file) belongs to the terminator; a last line without terminator is still a line.
bool Deck::next_line(std::string& out) {
  out.clear();
  bool any = false;
  if (in_memory_) {
    if (text_pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', text_pos_);
    if (end == std::string::npos) end = text_.size();
    out.assign(text_, text_pos_, end - text_pos_);
    text_pos_ = end + 1;
    any = true;
  } else if (f_ != nullptr) {
    int c;
    while ((c = std::getc(f_)) != EOF) {
      any = true;
      if (c == '\n') break;
      out += static_cast<char>(c);
    }
    if (std::ferror(f_)) throw Failure("cannot read file", name_, unit_, line_no_ + 1);
  }
  if (!any) return false;
  if (!out.empty() && out.back() == '\r') out.pop_back();
  ++line_no_;
  return true;
}

std::string Deck::title(std::string_view what) {
  std::string line;
  if (!next_line(line)) throw Failure("end of file while reading " + std::string(what), name_, unit_);
  line.resize(80, ' ');
  return line;
}

std::string Deck::fixed(std::size_t w, std::string_view what) {
  std::string line;
  if (!next_line(line)) throw Failure("end of file while reading " + std::string(what), name_, unit_);
  line.resize(w, ' ');
  return line;
}

void Deck::read(std::span<const Item> items, std::string_view what) {
  const std::string what_s(what);
  std::string line;
  std::size_t col = 0;
  auto next = [&] {
    if (!next_line(line)) throw Failure("end of file while reading " + what_s, name_, unit_);
    col = 0;
  };
  next();

  // Puts one value into an item; quoted tells a delimited text from a plain one.
  auto assign = [&](const Item& item, const std::string& value, bool quoted) {
    if (item.kind() == Item::Kind::Text) {
      auto& s = *static_cast<std::string*>(item.ptr());
      s = value;
      s.resize(item.len(), ' ');
      return;
    }
    Number n;
    NumberFault fault = quoted ? NumberFault::Invalid : parse_number(value, n);
    if (fault == NumberFault::NoSeparator) fail("value not followed by a separator for " + what_s);
    if (fault == NumberFault::TooLong) fail("number too long for " + what_s);
    if (fault == NumberFault::Invalid) fail("invalid value for " + what_s);
    bool ok = item.kind() == Item::Kind::Real ? to_float(n, *static_cast<float*>(item.ptr()))
                                              : to_int(n, *static_cast<int32_t*>(item.ptr()));
    if (!ok) fail("invalid value for " + what_s);
  };

  const std::size_t count = items.size();
  std::size_t idx = 0;
  bool after_value = false;  // the last thing met was a value (a comma after it only separates)
  while (idx < count) {
    if (col >= line.size()) {
      next();
      continue;
    }
    char c = line[col];
    if (is_blank(c)) {
      ++col;
      continue;
    }
    if (c == ',') {
      if (!after_value) ++idx;  // a null value
      after_value = false;
      ++col;
      continue;
    }
    if (c == '/') return;

    // A repeat count: digits directly followed by an asterisk.
    std::size_t repeat = 1;
    std::size_t j = col;
    while (j < line.size() && is_digit(line[j])) ++j;
    if (j > col && j < line.size() && line[j] == '*') {
      std::size_t r = 0;
      for (std::size_t k = col; k < j; ++k) r = r < count ? r * 10 + (line[k] - '0') : r;
      if (r == 0) fail("repeat count of zero for " + what_s);
      repeat = r;
      col = j + 1;
      if (col >= line.size() || is_separator(line[col])) {  // r null values
        idx += std::min(repeat, count - idx);
        after_value = true;
        continue;
      }
    }

    std::string value;
    bool quoted = false;
    if ((line[col] == '\'' || line[col] == '"') && items[idx].kind() == Item::Kind::Text) {
      // A delimited text: up to the next single mark, a doubled mark standing for one; it may
      // run over line ends, which are not part of it.
      quoted = true;
      const char mark = line[col++];
      for (;;) {
        if (col >= line.size()) {
          next();
          continue;
        }
        char ch = line[col++];
        if (ch == mark) {
          if (col < line.size() && line[col] == mark) {
            value += mark;
            ++col;
            continue;
          }
          break;
        }
        value += ch;
      }
      if (col < line.size() && !is_separator(line[col])) fail("value not followed by a separator for " + what_s);
    } else {
      std::size_t end = col;
      while (end < line.size() && !is_separator(line[end])) ++end;
      value.assign(line, col, end - col);
      col = end;
    }
    for (std::size_t k = 0; k < repeat && idx < count; ++k) assign(items[idx++], value, quoted);
    after_value = true;
  }
}

}  // namespace textio
