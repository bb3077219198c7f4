/*
 * Opens a file and reads its whole content, handing the bytes to the caller as an owning object.
 * Opening and reading fail with separate messages, each carrying the system's reason.
 */
#include "io/read_file.hpp"

#include <new>
#include <string>
#include <utility>

#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/file.hpp"

namespace keelo {

namespace {

LibraryText reason(const platform::SystemError& failure) noexcept {
  return LibraryText{platform::systemReason(failure.code)};
}

}  // namespace

Result<platform::FileBytes> readFileAlloc(std::string_view path) {
  std::string pathText;
  try {
    pathText.assign(path);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  auto file = platform::openForReading(pathText);
  if (!file) {
    logError("Failed to open file '{}': {}", path, reason(file.error()));
    return fail(file.error().error);
  }
  auto bytes = platform::FileBytes::readWhole(*file);
  if (!bytes) {
    // Returned before the log call, since running out of memory is reported by the error alone.
    if (bytes.error().error == Error::OutOfMemory) return fail(Error::OutOfMemory);
    logError("Failed to read file '{}': {}", path, reason(bytes.error()));
    return fail(bytes.error().error);
  }
  // Moves the bytes out of the local result instead of copying them.
  return std::move(*bytes);
}

}  // namespace keelo
