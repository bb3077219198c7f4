/*
 * Discards SIGXFSZ for the whole process; the action in force before is not saved.
 */
#include "platform/file_size_limit.hpp"

#include <csignal>

namespace keelo::platform {

void ignoreFileSizeLimitSignal() noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace keelo::platform
