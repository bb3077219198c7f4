/*
 * Wraps the platform's file calls so that a failure is logged with its path and then returned as a
 * plain Error, without the system code. An OutputFile goes through open(), write() and commit(),
 * with the bytes held in a temporary file until commit() renames it. A failed step leaves that
 * file in place; discard(), which the destructor also calls, is what removes it.
 */
#include "project/output_file.hpp"

#include "log/library_text.hpp"
#include "log/logger.hpp"

namespace keelo {

namespace {

LibraryText reason(const platform::SystemError& failure) noexcept {
  return LibraryText{platform::systemReason(failure.code)};
}

}  // namespace

void logCreateDirectoryFailure(std::string_view path, const platform::SystemError& failure) noexcept {
  logError("Failed to create directory '{}': {}", path, reason(failure));
}

void logCreateFileFailure(std::string_view path, const platform::SystemError& failure) noexcept {
  logError("Failed to create file '{}': {}", path, reason(failure));
}

void logWriteFileFailure(std::string_view path, const platform::SystemError& failure) noexcept {
  logError("Failed to write file '{}': {}", path, reason(failure));
}

Result<void> createDirectories(std::string_view path) noexcept {
  auto made = platform::makePath(path);
  if (made) return {};
  // Running out of memory is returned without a message; for other failures the message is logged
  // here, so a caller need not log them again.
  if (made.error().error == Error::OutOfMemory) return fail(Error::OutOfMemory);
  logCreateDirectoryFailure(path, made.error());
  return fail(made.error().error);
}

Result<platform::File> createFileInPlace(const std::string& path) noexcept {
  auto file = platform::createTruncated(path);
  if (file) return std::move(*file);
  logCreateFileFailure(path, file.error());
  return fail(file.error().error);
}

Result<void> OutputFile::open() noexcept {
  auto opened = file_.open();
  if (opened) return {};
  logCreateFileFailure(file_.path(), opened.error());
  return fail(opened.error().error);
}

Result<void> OutputFile::write(std::string_view bytes) const noexcept {
  auto written = file_.write(bytes);
  if (written) return {};
  logWriteFileFailure(file_.path(), written.error());
  return fail(written.error().error);
}

Result<void> OutputFile::commit() noexcept {
  // Closing comes before the rename because the system may report a write error only at close;
  // renaming first could put an incomplete file under the final name. Hence a failure here is
  // logged as a write failure.
  if (auto closed = file_.close(); !closed) {
    logWriteFileFailure(file_.path(), closed.error());
    return fail(closed.error().error);
  }
  // A failed rename leaves the name without the new file, as a failed
  // creation would.
  if (auto committed = file_.commit(); !committed) {
    logCreateFileFailure(file_.path(), committed.error());
    return fail(committed.error().error);
  }
  return {};
}

void OutputFile::discard() noexcept {
  // A failed removal does not reach the caller, so the destructor can use this too. The message
  // names the temporary path because that is the file left behind.
  if (auto removed = file_.discard(); !removed) {
    logWarning("Could not remove the temporary file '{}': {}", file_.temporaryPath(),
               reason(removed.error()));
  }
}

}  // namespace keelo
