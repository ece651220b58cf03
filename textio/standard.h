// The standard descriptors of a program, made safe before it opens any file.
#pragma once

namespace textio {

// Opens /dev/null on every one of the descriptors 0, 1 and 2 that is closed at start. A file opened
// afterwards then never takes one of them: with descriptor 2 closed, the main report would be
// opened as descriptor 2 and a diagnostic written to the standard error stream would land in it.
// Call it first thing in main, before anything is opened.
void keep_standard_descriptors();

}  // namespace textio
