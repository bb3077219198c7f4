#pragma once
// The files and directories a run or a command makes, with one message for
// each failure that names the path and gives the system's reason:
//
//   Failed to create directory 'out/sub': Permission denied.
//   Failed to create file 'out/m.big.csv': Is a directory.
//   Failed to write file 'out/m.big.csv': File too large.

#include <string>
#include <string_view>

#include "error/error.hpp"
#include "platform/file.hpp"
#include "platform/replacing_file.hpp"

namespace keelo {

void logCreateDirectoryFailure(std::string_view path, const platform::SystemError& failure) noexcept;
void logCreateFileFailure(std::string_view path, const platform::SystemError& failure) noexcept;
void logWriteFileFailure(std::string_view path, const platform::SystemError& failure) noexcept;

// Creates a directory with every missing parent (an existing one is fine).
Result<void> createDirectories(std::string_view path) noexcept;

// Creates a file for writing, truncating one that exists (the log file, the
// template files: written in place).
Result<platform::File> createFileInPlace(const std::string& path) noexcept;

// An output file written whole (platform::ReplacingFile) whose failures are
// logged under the final name: the user never sees the temporary one.
class OutputFile {
 public:
  // Nothing is created yet. Throws std::bad_alloc.
  explicit OutputFile(std::string path) : file_(std::move(path)) {}
  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;
  ~OutputFile() { discard(); }

  const std::string& path() const noexcept { return file_.path(); }
  // Where the bytes go until commit(): for a library that writes by path.
  const std::string& temporaryPath() const noexcept { return file_.temporaryPath(); }

  Result<void> open() noexcept;
  Result<void> write(std::string_view bytes) const noexcept;
  // Puts the finished file in place under its final name.
  Result<void> commit() noexcept;
  // Removes the temporary file; a failure to remove it is a warning.
  void discard() noexcept;

 private:
  platform::ReplacingFile file_;
};

}  // namespace keelo
