// Run-stamp editors: the words of msg.txt turned into one labelled line of a new nmsg.txt.
#include "runstamp/runstamp.h"

#include <array>
#include <exception>
#include <cstdio>
#include <string>
#include <vector>

#include "textio/deck.h"
#include "textio/report.h"

namespace runstamp {

namespace {

// One row of the editors' table: how many words are read, the label, the text after the second
// word; the last word read is the one written.
struct Editor {
  std::string_view program;
  int words;
  std::string_view label;
  std::string_view after_second;
};

constexpr std::array<Editor, 4> kEditors{{
    {"runbegincal", 5, "Start", "= "},
    {"runfinishcal", 5, "End", "  = "},
    {"runbeginclock", 4, "Start", "= "},
    {"runfinishclock", 4, "End", "  = "},
}};

constexpr int kMsgUnit = 12;
constexpr int kNmsgUnit = 13;
constexpr std::size_t kWordLength = 12;
// Exit status of a fault of the program itself (a file or input failure is textio::kFailureStatus).
constexpr int kInternalErrorStatus = 5;

int edit(const Editor& e) {
  textio::Deck msg("msg.txt", kMsgUnit);
  textio::Report out("nmsg.txt", kNmsgUnit);
  // Words never read keep their starting contents: twelve zero bytes.
  std::vector<std::string> w(static_cast<std::size_t>(e.words), std::string(kWordLength, '\0'));
  std::vector<textio::Item> items;
  for (std::string& s : w) items.emplace_back(s, kWordLength);
  msg.read(items, "the words of the run stamp");
  const std::string line[] = {std::string(e.label), w[1], std::string(e.after_second), w.back()};
  out.write_free(line);
  out.close();
  msg.close();
  return 0;
}

}  // namespace

int run(std::string_view program) {
  for (const Editor& e : kEditors) {
    if (e.program != program) continue;
    try {
      return edit(e);
    } catch (const textio::Failure& f) {
      textio::put_line(stderr, f.what());
      return textio::kFailureStatus;
    } catch (const std::exception& x) {
      // Never an abort: whatever else goes wrong is a fault of the program, with its own status.
      textio::put_line(stderr, std::string(program) + ": internal error: " + x.what());
      return kInternalErrorStatus;
    } catch (...) {
      textio::put_line(stderr, std::string(program) + ": internal error");
      return kInternalErrorStatus;
    }
  }
  std::fprintf(stderr, "unknown run-stamp editor %.*s\n", static_cast<int>(program.size()), program.data());
  return textio::kFailureStatus;
}

}  // namespace runstamp
