// Report writer: text lines built from layouts such as "/, T15, \"MAXIMUM NUMBER OF TIME-STEPS =\", I10".
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "textio/failure.h"

namespace textio {

// One value written by a layout item: a 32-bit integer (I), a single-precision real (F, E) or a
// text (A). Wider types are refused so that every printed real is the stored single-precision one.
class Value {
 public:
  Value(int32_t v) : v_(v) {}
  Value(float v) : v_(v) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(const std::string& s) : v_(s) {}
  Value(double) = delete;
  Value(long double) = delete;
  Value(int64_t) = delete;
  Value(uint32_t) = delete;
  Value(uint64_t) = delete;
  Value(bool) = delete;

  const std::variant<int32_t, float, std::string>& get() const { return v_; }

 private:
  std::variant<int32_t, float, std::string> v_;
};

// A parsed layout. Parse once (a function-local static) and reuse; a malformed layout is a
// program fault and throws std::logic_error.
class Layout {
 public:
  explicit Layout(std::string_view text);
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;
  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Text produced by one write: every line ended by CR LF.
std::string format(const Layout& layout, std::span<const Value> values);
// The same, appended to out (no allocation once out has grown).
void format_to(std::string& out, const Layout& layout, std::span<const Value> values);
inline std::string format(const Layout& layout, std::initializer_list<Value> values) {
  return format(layout, std::span<const Value>(values.begin(), values.size()));
}

// Free-format output of texts: each value in its full length, no separators; a value that would
// pass column 80 starts a new line unless the line holds at most one character. Ends with CR LF.
std::string format_free(std::span<const std::string> texts);
void format_free_to(std::string& out, std::span<const std::string> texts);

// The file name held in a name field: the text up to its first blank, leading blanks skipped
// ("  A B" gives "A"). An empty result means the field is blank.
std::string file_name_of(const std::string& field);

// An output file created new (it must not exist before); every write adds whole lines. Writes
// are buffered; flush(), close() and the destructor pass them to the file, and the buffer also
// reaches the file when the program ends through exit. A write error is a Failure; one that only
// shows when the destructor closes the file is reported on stderr and ends the program with the
// failure status (unless an exception is already under way).
class Report {
 public:
  // Creates name exclusively; an existing file, a blank name or any other error is a Failure.
  Report(std::string name, int unit);
  // A report kept in memory instead of a file (for tests); text() returns everything written
  // (empty for a report on a file).
  static std::unique_ptr<Report> in_memory(std::string name, int unit);
  std::string text() const;
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  void write(const Layout& layout, std::span<const Value> values);
  void write(const Layout& layout, std::initializer_list<Value> values = {}) {
    write(layout, std::span<const Value>(values.begin(), values.size()));
  }
  void write_free(std::span<const std::string> texts);
  void flush();
  void close();
  const std::string& name() const { return name_; }
  int unit() const { return unit_; }

 private:
  Report(std::string name, int unit, bool in_memory);
  void put(const std::string& text);
  [[noreturn]] void fail_write() const;
  std::string name_;
  int unit_;
  std::FILE* f_ = nullptr;
  bool in_memory_ = false;
  bool closed_ = false;
  std::string mem_;      // everything written, for a report kept in memory
  std::string scratch_;  // the text of the write being built
};

}  // namespace textio
