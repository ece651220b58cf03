// Descriptors 0 to 2 held open from the start of a program.
#include "textio/standard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace textio {

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is fd: every lower one is open by now.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != fd && got >= 0) ::close(got);  // /dev/null gave another descriptor: nothing to keep
  }
}

}  // namespace textio
