// Deck reader: title lines, fixed-layout lines and free-format records of integers, reals and words.
#include "textio/deck.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace textio {

namespace {

constexpr std::size_t kTitleColumns = 80;
constexpr int kMaxNumberChars = 30;  // sign and mantissa digits of one number

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// The text a diagnostic rejects, between double quotes (the quote marks of a quoted value given as
// mark); a long text is cut to its first 40 characters and "...".
std::string quote(const std::string& text, char mark = 0) {
  constexpr std::size_t kShown = 40;
  std::string t = mark ? mark + text + mark : text;
  if (t.size() > kShown) t = t.substr(0, kShown) + "...";
  return "\"" + t + "\"";
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number as read: value = (neg ? -1 : 1) * digits * 10^exp, digits without leading zeros.
struct Number {
  bool neg = false;
  std::string digits;
  long exp = 0;
};

enum class NumberError { None, Invalid, TooLong };

// Reads [sign] digits-with-optional-point [exponent], where the exponent is E, e, D or d with an
// optionally signed integer, or a sign with digits directly after the mantissa.
NumberError parse_number(std::string_view s, Number& n) {
  std::size_t i = 0;
  int sign_chars = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    n.neg = s[i] == '-';
    sign_chars = 1;
    ++i;
  }
  int ndigits = 0, nfraction = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) {
      ++ndigits;
      if (point) ++nfraction;
      if (!(n.digits.empty() && c == '0')) n.digits += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (ndigits == 0) return NumberError::Invalid;
  long e = 0;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') return NumberError::Invalid;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    if (i >= s.size()) return NumberError::Invalid;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return NumberError::Invalid;
      if (e < 100000000) e = e * 10 + (s[i] - '0');  // beyond this every value is 0 or out of range
    }
    if (eneg) e = -e;
  }
  if (sign_chars + ndigits > kMaxNumberChars) return NumberError::TooLong;
  n.exp = e - nfraction;
  return NumberError::None;
}

// The number truncated toward zero; false when it lies outside the 32-bit range.
bool to_int(const Number& n, int32_t& out) {
  long len = static_cast<long>(n.digits.size());
  long keep = len + n.exp;  // integer digits of the value
  if (n.digits.empty() || keep <= 0) {
    out = 0;
    return true;
  }
  if (keep > 10) return false;
  int64_t v = 0;
  for (long i = 0; i < keep; ++i) v = v * 10 + (i < len ? n.digits[static_cast<std::size_t>(i)] - '0' : 0);
  if (n.neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The number rounded to single precision (one correct rounding from the decimal text); false when
// it is too large for a single-precision real.
bool to_real(const Number& n, float& out) {
  if (n.digits.empty()) {
    out = n.neg ? -0.0f : 0.0f;
    return true;
  }
  std::string text = (n.neg ? "-" : "") + n.digits + "e" + std::to_string(n.exp);
  float v = std::strtof(text.c_str(), nullptr);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

}  // namespace

Deck::Deck(std::string name, int unit) : name_(std::move(name)), unit_(unit) {
  if (name_.empty() || name_.find('\0') != std::string::npos) throw Failure("cannot open file", name_, unit_);
  f_ = std::fopen(name_.c_str(), "rb");
  if (!f_) throw Failure(errno == ENOENT ? "file does not exist" : "cannot open file", name_, unit_);
  struct stat st;
  if (::fstat(::fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f_);
    f_ = nullptr;
    throw Failure("cannot read file: it is a directory", name_, unit_);
  }
}

Deck::Deck(std::string name, int unit, std::string text, InMemory)
    : name_(std::move(name)), unit_(unit), in_memory_(true), text_(std::move(text)) {}

std::unique_ptr<Deck> Deck::from_string(std::string text, std::string name, int unit) {
  return std::unique_ptr<Deck>(new Deck(std::move(name), unit, std::move(text), InMemory{}));
}

Deck::~Deck() {
  if (f_) std::fclose(f_);
}

void Deck::close() {
  closed_ = true;
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

void Deck::fail(const std::string& description) const { throw Failure(description, name_, unit_, line_no_); }

bool Deck::next_line(std::string& out) {
  out.clear();
  if (closed_) throw std::logic_error("read from a closed deck " + name_);
  auto too_long = [&] {
    return Failure("line longer than " + std::to_string(kMaxLineLength) + " characters (no record is that long)",
                   name_, unit_, line_no_ + 1);
  };
  if (in_memory_) {
    if (text_pos_ >= text_.size()) return false;
    std::size_t e = text_.find('\n', text_pos_);
    if (e == std::string::npos) e = text_.size();
    if (e - text_pos_ > kMaxLineLength + 1) throw too_long();
    out.assign(text_, text_pos_, e - text_pos_);
    text_pos_ = e + 1;
  } else {
    int c = EOF;
    bool any = false;
    while ((c = std::getc(f_)) != EOF) {
      any = true;
      if (c == '\n') break;
      // One byte more than the longest line: the carriage return of its line end.
      if (out.size() > kMaxLineLength) throw too_long();
      out.push_back(static_cast<char>(c));
    }
    if (c == EOF) {
      if (std::ferror(f_)) throw Failure("cannot read file", name_, unit_, line_no_ + 1);
      if (!any) return false;
    }
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  if (out.size() > kMaxLineLength) throw too_long();
  // A byte-order mark that an editor put at the start of a UTF-8 file is no part of the first line.
  if (line_no_ == 0 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
  ++line_no_;
  return true;
}

std::string Deck::title(std::string_view what) { return fixed(kTitleColumns, what); }

std::string Deck::fixed(std::size_t w, std::string_view what) {
  std::string line;
  if (!next_line(line)) throw Failure("end of file while reading " + std::string(what), name_, unit_);
  line.resize(w, ' ');
  return line;
}

bool Deck::next_significant(std::string& line, std::size_t& col, bool& have_line) {
  for (;;) {
    if (!have_line) {
      if (!next_line(line)) return false;
      have_line = true;
      col = 0;
    }
    while (col < line.size() && (line[col] == ' ' || line[col] == '\t')) ++col;
    if (col < line.size()) return true;
    have_line = false;  // the line end acts like a blank
  }
}

Failure Deck::end_of_file(const std::string& subject) const {
  return Failure("end of file while reading " + subject, name_, unit_);
}

// Stores one value into an item; a quoted value is text only.
void Deck::store(const Item& it, const std::string& value, bool quoted, const std::string& subject) const {
  if (it.kind() == Item::Kind::Text) {
    std::string& s = *static_cast<std::string*>(it.ptr());
    s.assign(value, 0, std::min(value.size(), it.len()));
    s.resize(it.len(), ' ');
    return;
  }
  Number n;
  NumberError err = quoted ? NumberError::Invalid : parse_number(value, n);
  const std::string text = quoted ? quote(value, '\'') : quote(value);
  if (err == NumberError::TooLong) fail("number longer than 30 digits " + text + " for " + subject);
  bool ok = err == NumberError::None &&
            (it.kind() == Item::Kind::Int ? to_int(n, *static_cast<int32_t*>(it.ptr()))
                                          : to_real(n, *static_cast<float*>(it.ptr())));
  if (!ok) fail("invalid value " + text + " for " + subject);
}

// Repetition r*v or r* (r nulls) at col: the number of copies (1 without a repetition), col moved
// past the star; nulls tells that no value follows the star.
std::size_t Deck::repetition(const std::string& line, std::size_t& col, bool& nulls, const std::string& subject) const {
  std::size_t j = col;
  while (j < line.size() && is_digit(line[j])) ++j;
  std::size_t copies = 1;
  nulls = false;
  if (j > col && j < line.size() && line[j] == '*') {
    copies = 0;
    for (std::size_t k = col; k < j; ++k) copies = std::min<std::size_t>(copies * 10 + (line[k] - '0'), 1u << 30);
    if (copies == 0) {
      std::size_t e = j + 1;
      while (e < line.size() && !is_separator(line[e])) ++e;
      fail("repeat count of zero " + quote(line.substr(col, e - col)) + " for " + subject);
    }
    col = j + 1;
    nulls = col >= line.size() || is_separator(line[col]);
  }
  return copies;
}

// A value between quotes starting at col (a doubled quote stands for one); col moved past it.
std::string Deck::quoted_value(std::string& line, std::size_t& col, const std::string& subject) {
  std::string value;
  const char mark = line[col++];
  for (;;) {
    if (col >= line.size()) {  // the value runs on over the line end, which is not part of it
      if (!next_line(line)) throw end_of_file(subject);
      col = 0;
      continue;
    }
    char ch = line[col++];
    if (ch != mark) {
      value += ch;
    } else if (col < line.size() && line[col] == mark) {
      value += mark;
      ++col;
    } else {
      break;
    }
  }
  if (col < line.size() && !is_separator(line[col])) {
    std::size_t e = col;
    while (e < line.size() && !is_separator(line[e])) ++e;
    fail("value not followed by a separator " + quote(mark + value + mark + line.substr(col, e - col)) + " for " +
         subject);
  }
  return value;
}

void Deck::read(std::span<const Item> items, std::string_view what) {
  if (items.empty()) return;
  const std::string subject(what);

  std::string line;
  std::size_t col = 0;
  bool have_line = false;
  bool after_value = false;  // the last thing met was a value, so a comma only separates
  std::size_t next = 0;      // the item the next value goes to
  while (next < items.size()) {
    if (!next_significant(line, col, have_line)) throw end_of_file(subject);
    char c = line[col];
    if (c == ',') {
      ++col;
      if (!after_value) ++next;  // a null value: the item keeps what it holds
      after_value = false;
      continue;
    }
    if (c == '/') return;  // the record ends; the items left keep their values

    bool nulls = false;
    const std::size_t copies = repetition(line, col, nulls, subject);
    std::string value;
    bool quoted = false;
    if (!nulls && (line[col] == '\'' || line[col] == '"')) {
      quoted = true;
      value = quoted_value(line, col, subject);
    } else if (!nulls) {
      std::size_t s = col;
      while (col < line.size() && !is_separator(line[col])) ++col;
      value.assign(line, s, col - s);
    }
    for (std::size_t k = 0; k < copies && next < items.size(); ++k, ++next)
      if (!nulls) store(items[next], value, quoted, subject);
    after_value = true;
  }
  // The last item is filled: the rest of this line is passed over.
}

}  // namespace textio
