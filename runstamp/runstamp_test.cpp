// Tests of the four run-stamp editors: the built programs run in fresh directories, files compared
// byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include "testing/folder.h"
#include "testing/text.h"

namespace {

using permsim::testing::slurp;
using permsim::testing::pad;
namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::optional<std::string> nmsg;  // the contents of nmsg.txt, when it exists
  std::string diagnostic;           // what the program wrote to stderr
};

// Runs program in a fresh directory holding msg.txt (when given) and nmsg.txt (when given).
Outcome run(const std::string& program, std::optional<std::string> msg,
            std::optional<std::string> old_nmsg = std::nullopt) {
  const permsim::testing::ScratchFolder folder("runstamp");
  const fs::path& dir = folder.path();
  if (msg) std::ofstream(dir / "msg.txt", std::ios::binary) << *msg;
  if (old_nmsg) std::ofstream(dir / "nmsg.txt", std::ios::binary) << *old_nmsg;
  std::string cmd = "cd '" + dir.string() + "' && '" + PERMSIM_BINARY_DIR + "/" + program + "' 2>stderr.out";
  int raw = std::system(cmd.c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::nullopt, slurp(dir / "stderr.out")};
  if (fs::exists(dir / "nmsg.txt")) o.nmsg = slurp(dir / "nmsg.txt");
  return o;
}

const std::string kZeros(12, '\0');

TEST(RunStamp, TheFourEditors) {
  struct Case {
    const char* program;
    const char* msg;
    std::string expected;
  } cases[] = {
      {"runbegincal", "a bcd e f 12-21-93\r\n", "Start" + pad("bcd", 12) + "= " + pad("12-21-93", 12) + "\r\n"},
      {"runfinishcal", "a bcd e f 12-21-93\r\n", "End" + pad("bcd", 12) + "  = " + pad("12-21-93", 12) + "\r\n"},
      {"runbeginclock", "a bcd e 10:33:15.42\r\n", "Start" + pad("bcd", 12) + "= " + pad("10:33:15.42", 12) + "\r\n"},
      {"runfinishclock", "a bcd e 10:33:15.42\r\n", "End" + pad("bcd", 12) + "  = " + pad("10:33:15.42", 12) + "\r\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.program, c.msg);
    EXPECT_EQ(o.status, 0) << c.program << ": " << o.diagnostic;
    EXPECT_EQ(o.nmsg, c.expected) << c.program;
    EXPECT_EQ(o.diagnostic, "") << c.program;
  }
}

TEST(RunStamp, WordsFollowTheRecordRules) {
  struct Case {
    const char* program;
    std::string msg;
    std::string expected;
  } cases[] = {
      // cut to twelve characters
      {"runbegincal", "a abcdefghijklmnop e f 123456789012345\r\n", "Startabcdefghijkl= 123456789012\r\n"},
      // commas, extra words ignored
      {"runbegincal", "a,bcd,e,f,g,h,i\r\n", "Start" + pad("bcd", 12) + "= " + pad("g", 12) + "\r\n"},
      // over several lines, LF alone, no final line end
      {"runfinishclock", "a\nbcd\n\ne  x", "End" + pad("bcd", 12) + "  = " + pad("x", 12) + "\r\n"},
      // a slash: the words not read are twelve zero bytes
      {"runbegincal", "a bcd/ e f g\r\n", "Start" + pad("bcd", 12) + "= " + kZeros + "\r\n"},
      {"runbeginclock", "/\r\n", "Start" + kZeros + "= " + kZeros + "\r\n"},
      // nulls keep the zero bytes too
      {"runbeginclock", "a,,c,d\r\n", "Start" + kZeros + "= " + pad("d", 12) + "\r\n"},
      // repetition
      {"runbeginclock", "a 2*ab e f\r\n", "Start" + pad("ab", 12) + "= " + pad("e", 12) + "\r\n"},
      {"runbeginclock", "a 2* e f\r\n", "Start" + kZeros + "= " + pad("e", 12) + "\r\n"},
      // quoted words
      {"runfinishcal", "a 'b c' e f \"it\"\"s\"\r\n", "End" + pad("b c", 12) + "  = " + pad("it\"s", 12) + "\r\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run(c.program, c.msg);
    EXPECT_EQ(o.status, 0) << c.msg << ": " << o.diagnostic;
    EXPECT_EQ(o.nmsg, c.expected) << c.msg;
  }
}

TEST(RunStamp, Failures) {
  Outcome missing = run("runbegincal", std::nullopt);
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(missing.diagnostic, "file does not exist, FILE=msg.txt, UNIT=12\n");
  EXPECT_FALSE(missing.nmsg.has_value());

  Outcome present = run("runfinishcal", "a bcd e f g\r\n", "old contents\r\n");
  EXPECT_EQ(present.status, 4);
  EXPECT_EQ(present.diagnostic, "file already exists, FILE=nmsg.txt, UNIT=13\n");
  EXPECT_EQ(present.nmsg, "old contents\r\n");

  for (const char* msg : {"a bcd e\r\n", "", "\r\n\r\n"}) {
    Outcome few = run("runbegincal", msg);
    EXPECT_EQ(few.status, 4) << msg;
    EXPECT_EQ(few.diagnostic, "end of file while reading the words of the run stamp, FILE=msg.txt, UNIT=12\n") << msg;
    EXPECT_EQ(few.nmsg, "") << "created before the words are read, and left empty";
  }

  Outcome zero = run("runbeginclock", "a 0*x c d\r\n");
  EXPECT_EQ(zero.status, 4);
  EXPECT_EQ(zero.diagnostic,
            "repeat count of zero \"0*x\" for the words of the run stamp, FILE=msg.txt, UNIT=12, RECORD=1\n");
  EXPECT_EQ(zero.nmsg, "");
}

// msg.txt that is no text file of lines: a link to /dev/zero (one endless line), a directory.
// Each is a diagnostic with status 4, never an abort (an endless line once ended in std::bad_alloc,
// status 134).
TEST(RunStamp, InputThatIsNoFileOfLines) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string diagnostic;
  } cases[] = {
      {"endless line", [](const fs::path& m) { fs::create_symlink("/dev/zero", m); },
       "line longer than 67108864 characters (no record is that long), FILE=msg.txt, UNIT=12, RECORD=1\n"},
      {"directory", [](const fs::path& m) { fs::create_directory(m); },
       "cannot read file: it is a directory, FILE=msg.txt, UNIT=12\n"},
  };
  for (const Case& c : cases) {
    const permsim::testing::ScratchFolder folder("runstamp");
    const fs::path& dir = folder.path();
    c.make(dir / "msg.txt");
    const std::string cmd = "cd '" + dir.string() + "' && '" + PERMSIM_BINARY_DIR + "/runbegincal' 2>stderr.out";
    const int raw = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << c.what;
    EXPECT_EQ(WEXITSTATUS(raw), 4) << c.what;
    EXPECT_EQ(slurp(dir / "stderr.out"), c.diagnostic) << c.what;
    EXPECT_EQ(slurp(dir / "nmsg.txt"), "") << c.what;
  }
}

}  // namespace
