#include "platform/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/panic.hpp"

namespace keelo::platform {

SystemResult<void> openStandardDescriptors() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Not close-on-exec: a child process inherits its standard descriptors.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) return failWithErrno(errno);
    // The lower descriptors are open, so the lowest free one is this one.
    KEELO_CHECK(opened == fd, "/dev/null opened on another descriptor");
  }
  return {};
}

}  // namespace keelo::platform
