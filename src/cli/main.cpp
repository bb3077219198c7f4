// Process entry: collects the arguments, runs one command and turns its
// result into the exit status.

#include <exception>
#include <string>
#include <vector>

#include "cli/dispatch.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/file_size_limit.hpp"
#include "platform/panic.hpp"
#include "platform/standard_descriptors.hpp"
#include "platform/termination_cleanup.hpp"
#include "project/command_context.hpp"

int main(int argc, char** argv) {
  // Before anything opens a file that could take a closed descriptor's place.
  if (auto opened = keelo::platform::openStandardDescriptors(); !opened) {
    keelo::logError("Failed to open file '/dev/null': {}",
                    keelo::LibraryText{keelo::platform::systemReason(opened.error().code)});
    return static_cast<int>(keelo::ExitStatus::failed);
  }
  keelo::installFaultHandlers();
  keelo::platform::ignoreFileSizeLimitSignal();
  keelo::platform::installTerminationCleanup();
  // An exception that escapes is a broken invariant, not a model error.
  std::set_terminate([] { keelo::panic("unhandled exception"); });
  std::vector<std::string> args;
  try {
    args.assign(argv, argv + argc);
  } catch (...) {
    keelo::logError("{}", keelo::errorName(keelo::Error::OutOfMemory));
    return static_cast<int>(keelo::ExitStatus::failed);
  }
  keelo::CommandContext ctx{args};
  auto result = keelo::dispatchCommand(ctx);
  if (!result) {
    keelo::logError("{}", keelo::errorName(result.error()));
    return static_cast<int>(keelo::ExitStatus::failed);
  }
  return static_cast<int>(*result);
}
