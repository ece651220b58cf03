// Report writer: layouts parsed once into a flat list of steps, and the lines they build.
#include "textio/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace textio {

namespace {

// The kinds of layout step. The first four take a value from the list.
enum class Op : uint8_t { Int, Fixed, Expo, TextW, Text, Skip, Tab, Slash, Literal };

bool takes_value(Op op) { return op <= Op::Text; }

struct Step {
  Op op;
  int32_t w = 0;     // field width (I, F, E, Aw), count (X) or column (T)
  int32_t d = 0;     // digits after the decimal point (F, E)
  uint32_t lit = 0;  // literal: offset of its text in the pool
  uint32_t len = 0;  // literal: length of its text
};

constexpr int32_t kMaxNumericWidth = 200;     // widest I, F or E field accepted
constexpr std::size_t kMaxSteps = 1u << 20;   // largest expanded layout accepted

}  // namespace

struct Layout::Impl {
  std::vector<Step> steps;         // the layout with every group and repeat written out
  std::string pool;                // the texts of the literals
  std::size_t restart = 0;         // where the values resume when the layout is used up
  bool values_after_restart = false;  // a value step lies at or after restart
};

namespace {

// Recursive-descent reader of the layout notation, expanding groups as it goes.
class Parser {
 public:
  Parser(std::string_view text, Layout::Impl& out) : t_(text), out_(out) {}

  void parse() {
    out_.steps = list(0);
    blanks();
    if (i_ != t_.size()) error("unexpected character");
    for (std::size_t k = out_.restart; k < out_.steps.size(); ++k)
      if (takes_value(out_.steps[k].op)) out_.values_after_restart = true;
  }

 private:
  [[noreturn]] void error(const char* what) const {
    throw std::logic_error(std::string("malformed layout (") + what + " at position " + std::to_string(i_ + 1) +
                           "): " + std::string(t_));
  }
  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  bool at(char c) {
    blanks();
    return i_ < t_.size() && t_[i_] == c;
  }
  bool digit() const { return i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9'; }
  int32_t number() {
    if (!digit()) error("number expected");
    int64_t n = 0;
    while (digit()) {
      n = n * 10 + (t_[i_++] - '0');
      if (n > 1000000) error("number too large");
    }
    return static_cast<int32_t>(n);
  }
  int32_t width(int32_t lo, int32_t hi) {
    int32_t w = number();
    if (w < lo || w > hi) error("width out of range");
    return w;
  }

  // A comma-separated list of items up to ')' or the end. A slash needs no comma around it.
  std::vector<Step> list(int depth) {
    std::vector<Step> out;
    if (at(')') || i_ >= t_.size()) return out;
    for (;;) {
      bool slash_before = item(out, depth);
      if (at(',')) {
        ++i_;
        continue;
      }
      if (i_ >= t_.size() || at(')')) return out;
      if (slash_before || at('/')) continue;
      error("comma expected");
    }
  }

  void append(std::vector<Step>& out, const std::vector<Step>& part, int32_t times) {
    if (out.size() + part.size() * static_cast<std::size_t>(times) > kMaxSteps) error("layout too long");
    for (int32_t k = 0; k < times; ++k) out.insert(out.end(), part.begin(), part.end());
  }

  // Appends one item; returns true when it was a slash.
  bool item(std::vector<Step>& out, int depth) {
    blanks();
    if (i_ >= t_.size()) error("item expected");
    char c = t_[i_];
    if (c == '/') {
      ++i_;
      out.push_back({Op::Slash});
      return true;
    }
    if (c == '"') {
      out.push_back(literal());
      return false;
    }
    if (c == 'T') {
      ++i_;
      out.push_back({Op::Tab, width(1, 1000000)});
      return false;
    }
    bool counted = digit();
    int32_t r = counted ? number() : 1;
    if (r < 1) error("repeat count of zero");
    if (i_ >= t_.size()) error("item expected");
    c = t_[i_++];
    Step s{Op::Skip};
    switch (c) {
      case 'X':
        if (!counted) error("count expected before X");
        out.push_back({Op::Skip, r});
        return false;
      case '(': {
        std::vector<Step> inner = list(depth + 1);
        if (!at(')')) error("')' expected");
        ++i_;
        if (depth == 0) out_.restart = out.size();
        append(out, inner, r);
        return false;
      }
      case 'I':
        s = {Op::Int, width(1, kMaxNumericWidth)};
        break;
      case 'F':
      case 'E': {
        s = {c == 'F' ? Op::Fixed : Op::Expo, width(1, kMaxNumericWidth)};
        if (i_ >= t_.size() || t_[i_] != '.') error("'.' expected");
        ++i_;
        s.d = width(c == 'F' ? 0 : 1, kMaxNumericWidth);
        break;
      }
      case 'A':
        s = digit() ? Step{Op::TextW, width(1, 1000000)} : Step{Op::Text};
        break;
      default:
        --i_;
        error("unknown item");
    }
    append(out, {s}, r);
    return false;
  }

  Step literal() {
    ++i_;  // opening mark
    std::string text;
    for (;;) {
      if (i_ >= t_.size()) error("unterminated literal");
      char c = t_[i_++];
      if (c == '"') {
        if (i_ < t_.size() && t_[i_] == '"') {
          text += '"';
          ++i_;
          continue;
        }
        break;
      }
      text += c;
    }
    Step s{Op::Literal};
    s.lit = static_cast<uint32_t>(out_.pool.size());
    s.len = static_cast<uint32_t>(text.size());
    out_.pool += text;
    return s;
  }

  std::string_view t_;
  Layout::Impl& out_;
  std::size_t i_ = 0;
};

// The exact decimal digits of a finite non-negative single-precision value: its integer digits,
// then as many fraction digits as asked for, one at a time.
class ExactDigits {
 public:
  explicit ExactDigits(float a) {
    uint32_t bits = std::bit_cast<uint32_t>(a);
    uint32_t ex = (bits >> 23) & 0xffu;
    uint32_t m = bits & 0x7fffffu;
    int e = -149;
    if (ex != 0) {
      m |= 0x800000u;
      e = static_cast<int>(ex) - 150;
    }
    unsigned __int128 ip = 0;
    uint32_t r = 0;
    if (e >= 0) {
      ip = static_cast<unsigned __int128>(m) << e;
    } else {
      k_ = -e;
      ip = k_ < 24 ? (m >> k_) : 0;
      r = k_ < 24 ? (m & ((1u << k_) - 1u)) : m;
    }
    char rev[48];
    int n = 0;
    while (ip != 0) {
      rev[n++] = static_cast<char>(ip % 10);
      ip /= 10;
    }
    nint_ = n;
    for (int j = 0; j < n; ++j) int_[j] = rev[n - 1 - j];
    if (k_ <= 60) {
      r64_ = r;
    } else {
      wide_ = true;
      r_[0] = r;
    }
  }
  int int_count() const { return nint_; }
  const char* int_digits() const { return int_; }  // values 0..9, most significant first

  int next() {
    if (!wide_) {
      r64_ *= 10;
      int dg = static_cast<int>(r64_ >> k_);
      r64_ &= (k_ == 0) ? 0 : ((uint64_t{1} << k_) - 1);
      return dg;
    }
    uint64_t carry = 0;
    for (uint32_t& limb : r_) {
      uint64_t v = uint64_t{limb} * 10 + carry;
      limb = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    int w = k_ / 32, b = k_ % 32;
    uint32_t dg = b ? ((r_[w] >> b) | (r_[w + 1] << (32 - b))) : r_[w];
    r_[w] &= b ? ((1u << b) - 1u) : 0u;
    r_[w + 1] = 0;
    return static_cast<int>(dg);
  }

 private:
  char int_[48] = {};
  int nint_ = 0;
  int k_ = 0;          // the fraction is a k_-bit binary fraction
  bool wide_ = false;  // more than 60 fraction bits: use the limbs
  uint64_t r64_ = 0;
  uint32_t r_[6] = {};
};

constexpr int kSignificant = 9;  // digits the conversion keeps; those beyond are written as 0

// Adds one unit at position last of d[0..last]; returns true when the carry runs out of the
// front (the digits were all 9 and are now all 0).
bool round_up(char* d, int last) {
  for (int i = last; i >= 0; --i) {
    if (d[i] < 9) {
      ++d[i];
      return false;
    }
    d[i] = 0;
  }
  return true;
}

void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Fw.d of v into out[0..w).
void fixed_field(char* out, float v, int w, int d) {
  if (!std::isfinite(v)) return stars(out, w);
  bool neg = std::signbit(v);
  ExactDigits x(std::fabs(v));
  // dig[0] is a spare position for a carry out of the front.
  char dig[48 + kMaxNumericWidth + 4];
  int nint = x.int_count() + 1;
  dig[0] = 0;
  std::memcpy(dig + 1, x.int_digits(), static_cast<std::size_t>(x.int_count()));
  int total = nint + d;  // digits written: spare, integer digits, d fraction digits
  for (int i = nint; i <= total; ++i) dig[i] = static_cast<char>(x.next());  // one more to round
  int first = 0;
  while (first <= total && dig[first] == 0) ++first;
  int last = std::min(total - 1, first + kSignificant - 1);  // last digit kept
  if (first <= total) {
    if (dig[last + 1] >= 5) round_up(dig, last);
    for (int i = last + 1; i < total; ++i) dig[i] = 0;
  }
  int lead = 0;
  while (lead < nint && dig[lead] == 0) ++lead;
  bool zero = true;
  for (int i = lead; i < total; ++i)
    if (dig[i] != 0) zero = false;
  bool sign = neg && !zero;
  int ilen = nint - lead;
  int need = (sign ? 1 : 0) + ilen + 1 + d;
  if (need > w) return stars(out, w);
  bool zero_before_point = ilen == 0 && need < w;
  int p = w - need - (zero_before_point ? 1 : 0);
  std::memset(out, ' ', static_cast<std::size_t>(p));
  if (sign) out[p++] = '-';
  if (zero_before_point) out[p++] = '0';
  for (int i = lead; i < nint; ++i) out[p++] = static_cast<char>('0' + dig[i]);
  out[p++] = '.';
  for (int i = nint; i < total; ++i) out[p++] = static_cast<char>('0' + dig[i]);
}

// Ew.d of v into out[0..w): mantissa 0.1 <= m < 1, then E, sign and two exponent digits.
void expo_field(char* out, float v, int w, int d) {
  if (!std::isfinite(v)) return stars(out, w);
  bool neg = std::signbit(v) && v != 0.0f;
  int keep = std::min(d, kSignificant);
  char sig[kSignificant + 2] = {};
  int exponent = 0;
  if (v != 0.0f) {
    ExactDigits x(std::fabs(v));
    int n = 0;
    auto take = [&](int dg) {
      if (n == 0 && dg == 0) return;
      if (n <= keep) sig[n++] = static_cast<char>(dg);
    };
    for (int i = 0; i < x.int_count(); ++i) take(x.int_digits()[i]);
    exponent = x.int_count();
    if (x.int_count() == 0) {
      int dg;
      while ((dg = x.next()) == 0) --exponent;
      take(dg);
    }
    while (n <= keep) take(x.next());
    if (sig[keep] >= 5 && round_up(sig, keep - 1)) {
      sig[0] = 1;
      ++exponent;
    }
  }
  int need = (neg ? 1 : 0) + 1 + d + 4;
  if (need > w) return stars(out, w);
  bool zero_before_point = need < w;
  int p = w - need - (zero_before_point ? 1 : 0);
  std::memset(out, ' ', static_cast<std::size_t>(p));
  if (neg) out[p++] = '-';
  if (zero_before_point) out[p++] = '0';
  out[p++] = '.';
  for (int i = 0; i < d; ++i) out[p++] = static_cast<char>('0' + (i < keep ? sig[i] : 0));
  int ae = exponent < 0 ? -exponent : exponent;
  if (ae < 100) {
    out[p++] = 'E';
    out[p++] = exponent < 0 ? '-' : '+';
  } else {  // three exponent digits take the place of the letter
    out[p++] = exponent < 0 ? '-' : '+';
    out[p++] = static_cast<char>('0' + ae / 100);
  }
  out[p++] = static_cast<char>('0' + ae / 10 % 10);
  out[p++] = static_cast<char>('0' + ae % 10);
}

void int_field(char* out, int32_t v, int w) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  int n = static_cast<int>(end - buf);
  if (n > w) return stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + (w - n), buf, static_cast<std::size_t>(n));
}

// The line being built: its characters and the column position (0-based).
struct LineBuilder {
  std::string& out;
  std::string line;
  std::size_t pos = 0;

  void put(const char* p, std::size_t n) {
    if (n == 0) return;
    if (pos > line.size()) line.append(pos - line.size(), ' ');
    std::size_t over = std::min(n, line.size() - pos);
    std::memcpy(line.data() + pos, p, over);
    line.append(p + over, n - over);
    pos += n;
  }
  void blanks(std::size_t n) {
    if (n == 0) return;
    if (pos + n > line.size()) line.resize(pos + n, ' ');
    std::memset(line.data() + pos, ' ', n);
    pos += n;
  }
  void end() {
    out += line;
    out += "\r\n";
    line.clear();
    pos = 0;
  }
};

[[noreturn]] void wrong_value(const char* kind) {
  throw std::logic_error(std::string("layout item ") + kind + " given a value of another type");
}

void write_value(LineBuilder& b, const Step& s, const Value& val) {
  char field[kMaxNumericWidth];
  const auto& v = val.get();
  switch (s.op) {
    case Op::Int: {
      const int32_t* i = std::get_if<int32_t>(&v);
      if (!i) wrong_value("I");
      int_field(field, *i, s.w);
      break;
    }
    case Op::Fixed:
    case Op::Expo: {
      const float* f = std::get_if<float>(&v);
      if (!f) wrong_value(s.op == Op::Fixed ? "F" : "E");
      if (s.op == Op::Fixed)
        fixed_field(field, *f, s.w, s.d);
      else
        expo_field(field, *f, s.w, s.d);
      break;
    }
    case Op::TextW:
    case Op::Text: {
      const std::string* t = std::get_if<std::string>(&v);
      if (!t) wrong_value("A");
      std::size_t w = s.op == Op::Text ? t->size() : static_cast<std::size_t>(s.w);
      if (w > t->size()) b.blanks(w - t->size());
      b.put(t->data(), std::min(w, t->size()));
      return;
    }
    default:
      return;
  }
  b.put(field, static_cast<std::size_t>(s.w));
}

}  // namespace

Layout::Layout(std::string_view text) : impl_(std::make_unique<Impl>()) { Parser(text, *impl_).parse(); }
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

void format_to(std::string& out, const Layout& layout, std::span<const Value> values) {
  const Layout::Impl& L = layout.impl();
  LineBuilder b{out, {}, 0};
  std::size_t vi = 0, k = 0;
  for (;;) {
    if (k == L.steps.size()) {
      if (vi == values.size()) break;
      if (!L.values_after_restart) throw std::logic_error("more values than the layout takes");
      b.end();
      k = L.restart;
      continue;
    }
    const Step& s = L.steps[k++];
    if (takes_value(s.op)) {
      if (vi == values.size()) break;
      write_value(b, s, values[vi++]);
      continue;
    }
    switch (s.op) {
      case Op::Skip:
        b.pos += static_cast<std::size_t>(s.w);
        break;
      case Op::Tab:
        b.pos = static_cast<std::size_t>(s.w - 1);
        break;
      case Op::Slash:
        b.end();
        break;
      case Op::Literal:
        b.put(L.pool.data() + s.lit, s.len);
        break;
      default:
        break;
    }
  }
  b.end();
}

std::string format(const Layout& layout, std::span<const Value> values) {
  std::string out;
  format_to(out, layout, values);
  return out;
}

void format_free_to(std::string& out, std::span<const std::string> texts) {
  constexpr std::size_t kLineLimit = 80;
  std::size_t start = out.size();  // where the current line begins in out
  for (const std::string& t : texts) {
    std::size_t held = out.size() - start;
    if (held > 1 && held + t.size() > kLineLimit) {
      out += "\r\n";
      start = out.size();
    }
    out += t;
  }
  out += "\r\n";
}

std::string format_free(std::span<const std::string> texts) {
  std::string out;
  format_free_to(out, texts);
  return out;
}

std::string file_name_of(const std::string& field) {
  std::size_t b = field.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  std::size_t e = field.find(' ', b);
  return field.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

Report::Report(std::string name, int unit, bool in_memory)
    : name_(std::move(name)), unit_(unit), in_memory_(in_memory) {}

Report::Report(std::string name, int unit) : name_(std::move(name)), unit_(unit) {
  if (name_.find_first_not_of(' ') == std::string::npos || name_.find('\0') != std::string::npos)
    throw Failure("cannot create file", name_, unit_);
  int fd = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw Failure(errno == EEXIST ? "file already exists" : "cannot create file", name_, unit_);
  f_ = ::fdopen(fd, "wb");
  if (!f_) {
    ::close(fd);
    throw Failure("cannot create file", name_, unit_);
  }
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
}

std::unique_ptr<Report> Report::in_memory(std::string name, int unit) {
  return std::unique_ptr<Report>(new Report(std::move(name), unit, true));
}

std::string Report::text() const { return mem_; }

Report::~Report() {
  if (!f_) return;
  if (std::fclose(f_) != 0) {
    // A write that failed only now still ends the program as a failure, unless one is already
    // on its way out.
    Failure f("cannot write file", name_, unit_);
    std::fprintf(stderr, "%s\n", f.what());
    if (std::uncaught_exceptions() == 0) std::_Exit(kFailureStatus);
  }
}

void Report::fail_write() const { throw Failure("cannot write file", name_, unit_); }

void Report::put(const std::string& text) {
  if (in_memory_) {
    if (closed_) throw std::logic_error("write to a closed report " + name_);
    mem_ += text;
    return;
  }
  if (!f_) throw std::logic_error("write to a closed report " + name_);
  if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) fail_write();
}

void Report::write(const Layout& layout, std::span<const Value> values) {
  scratch_.clear();
  format_to(scratch_, layout, values);
  put(scratch_);
}

void Report::write_free(std::span<const std::string> texts) {
  scratch_.clear();
  format_free_to(scratch_, texts);
  put(scratch_);
}

void Report::flush() {
  if (f_ && std::fflush(f_) != 0) fail_write();
}

void Report::close() {
  closed_ = true;
  if (!f_) return;
  std::FILE* f = f_;
  f_ = nullptr;
  if (std::fclose(f) != 0) fail_write();
}

}  // namespace textio
