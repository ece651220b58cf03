// Run-stamp editors: read one line of words from msg.txt, write one labelled line to nmsg.txt.
#pragma once
#include <string_view>

namespace runstamp {
// Runs the editor named program ("runbegincal", "runfinishcal", "runbeginclock",
// "runfinishclock") in the current directory; returns the exit status.
int run(std::string_view program);
}  // namespace runstamp
