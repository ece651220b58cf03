// Reader of input decks: title lines, fixed-layout text lines and free-format records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/failure.h"

namespace textio {

// One item of a free-format record: where the value goes and what type it must have.
// An item that receives no value (null value, slash, r*) keeps what it held.
class Item {
 public:
  enum class Kind { Int, Real, Text };
  Item(int32_t& v) : kind_(Kind::Int), p_(&v), len_(0) {}
  Item(float& v) : kind_(Kind::Real), p_(&v), len_(0) {}
  // A fixed-length text item of len characters: shorter values are completed with blanks,
  // longer ones cut to their first len characters. s is resized to len when it is filled.
  Item(std::string& s, std::size_t len) : kind_(Kind::Text), p_(&s), len_(len) {}
  Item(double&) = delete;
  Item(long double&) = delete;

  Kind kind() const { return kind_; }
  void* ptr() const { return p_; }
  std::size_t len() const { return len_; }

 private:
  Kind kind_;
  void* p_;
  std::size_t len_;
};

// Sequential reader of one old (existing) text file. Lines end in CR LF; a line ended by LF
// alone is read the same way, and a last line without terminator is still a line. Bytes are
// taken as they are: a carriage return counts as part of the line end only directly before the
// line feed (or at the very end of the file), and no other character has a meaning of its own
// beyond the separators of a record. A UTF-8 byte-order mark at the start of the file is passed
// over. A line longer than kMaxLineLength bytes (no record can be that long: a file without line
// ends, such as /dev/zero) is a Failure.
// Every failure throws textio::Failure naming the file, its unit and the line number; one that
// rejects a value quotes the text it could not take.
class Deck {
 public:
  // Longest line read, in bytes: a record of a million values of up to 48 characters each fits
  // on one line.
  static constexpr std::size_t kMaxLineLength = std::size_t(1) << 26;

  // Opens name as an old file; a missing or unreadable file, or a directory, is a Failure.
  Deck(std::string name, int unit);
  // A deck whose lines are the given text, as if read from a file of that name (for tests).
  static std::unique_ptr<Deck> from_string(std::string text, std::string name = "INPUT.DAT", int unit = 5);
  ~Deck();
  Deck(const Deck&) = delete;
  Deck& operator=(const Deck&) = delete;

  // Reads one whole line as an 80-column title (blank-completed, cut at 80).
  // what names the line for the end-of-file diagnostic ("the run title in the grid section").
  std::string title(std::string_view what);

  // Reads one line and returns its columns 1..w, blank-completed.
  std::string fixed(std::size_t w, std::string_view what);

  // Reads one free-format record into the items, in order. what names the record's values and
  // section for the diagnostics ("DXOPT, DYOPT, DZOPT in the grid section").
  void read(std::span<const Item> items, std::string_view what);
  void read(std::initializer_list<Item> items, std::string_view what) {
    read(std::span<const Item>(items.begin(), items.size()), what);
  }

  // Number of the last line read (0 before the first read).
  long line() const { return line_no_; }
  const std::string& name() const { return name_; }
  int unit() const { return unit_; }
  void close();

  // Throws a Failure for the current line with the given description (used by reading routines
  // that check a value they just read, e.g. a block index outside the grid).
  [[noreturn]] void fail(const std::string& description) const;

 private:
  struct InMemory {};
  Deck(std::string name, int unit, std::string text, InMemory);
  bool next_line(std::string& out);  // false at end of file
  // Moves to the next character of a record that is not a blank, tab or line end; false at end
  // of file.
  bool next_significant(std::string& line, std::size_t& col, bool& have_line);
  // Parts of a free-format record; subject names the record's values for the diagnostics.
  Failure end_of_file(const std::string& subject) const;
  void store(const Item& it, const std::string& value, bool quoted, const std::string& subject) const;
  std::size_t repetition(const std::string& line, std::size_t& col, bool& nulls, const std::string& subject) const;
  std::string quoted_value(std::string& line, std::size_t& col, const std::string& subject);
  std::string name_;
  int unit_;
  std::FILE* f_ = nullptr;
  bool in_memory_ = false;    // the lines come from text_ (from_string)
  bool closed_ = false;
  std::string text_;          // the lines of an in-memory deck
  std::size_t text_pos_ = 0;  // where its next line starts
  long line_no_ = 0;
};

}  // namespace textio
