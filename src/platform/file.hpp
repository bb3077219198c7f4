#pragma once
// Files and directories over POSIX: an owning file handle, whole-file reads,
// file creation that truncates, positional writes and directory creation.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace keelo::platform {

// The error name for an errno value of a file or directory call.
Error errorFromErrno(int errnoValue) noexcept;

// A failed file or directory call: the name the run reports and the errno
// value behind it, so that a message can give the system's own reason.
struct SystemError {
  Error error;
  int code = 0;
};

template <class T>
using SystemResult = std::expected<T, SystemError>;

inline std::unexpected<SystemError> failWithErrno(int errnoValue) noexcept {
  return std::unexpected(SystemError{errorFromErrno(errnoValue), errnoValue});
}

// The system's text for an errno value, e.g. "No such file or directory".
std::string_view systemReason(int code) noexcept;

// Owns one file descriptor; closes it when destroyed.
class File {
 public:
  File() = default;
  explicit File(int fd) noexcept : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const noexcept { return fd_; }
  bool isOpen() const noexcept { return fd_ >= 0; }
  int release() noexcept;
  void close() noexcept;

  // Closes the descriptor and reports what close() reports: on some file
  // systems a write error shows only here.
  SystemResult<void> closeChecked() noexcept;

  // Writes all bytes at the given offset, repeating short writes.
  SystemResult<void> writeAllAt(std::string_view bytes, std::uint64_t offset) const noexcept;
  // Writes all bytes at the current position, repeating short writes.
  SystemResult<void> writeAll(std::string_view bytes) const noexcept;

 private:
  int fd_ = -1;
};

// Opens an existing file for reading; a directory is refused as IsDir.
SystemResult<File> openForReading(const std::string& path) noexcept;
// Creates a file for writing only, truncating it when it exists.
SystemResult<File> createTruncated(const std::string& path) noexcept;

// Creates a directory with every missing parent; an existing directory is no
// error and an empty path is BadPathName. A component that exists as
// something else is NotDir.
SystemResult<void> makePath(std::string_view path) noexcept;

// The current directory, refused with NameTooLong (and ERANGE) when its
// path needs `limit` bytes or more.
SystemResult<std::string> currentDirectory(std::size_t limit) noexcept;

bool fileExists(const std::string& path) noexcept;

}  // namespace keelo::platform
