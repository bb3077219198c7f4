#include "io/read_file.hpp"

#include <new>

#include "log/logger.hpp"
#include "platform/file.hpp"

namespace keelo {

Result<platform::FileBytes> readFileAlloc(std::string_view path) {
  std::string pathText;
  try {
    pathText.assign(path);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  auto file = platform::openForReading(pathText);
  if (!file) {
    logError("Failed to open file '{}'.", path);
    return fail(file.error());
  }
  return platform::FileBytes::readWhole(*file);
}

}  // namespace keelo
