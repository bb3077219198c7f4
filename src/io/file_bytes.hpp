#pragma once
// A whole file read into memory once, as the CSV input reader needs it.

#include <cstddef>
#include <string_view>

#include "log/error.hpp"

namespace keelo {

// Owns a private copy of a file's bytes. Large files go into memory mapped
// and populated in one step, which spares a page fault per page while the
// copy is filled.
class FileBytes {
 public:
  // Reads the file at `path` (absolute, or relative to the current
  // directory). An open failure logs "Failed to open file '<path>'." and
  // returns the open error; a failure to size, allocate or read returns its
  // error without a message.
  static Result<FileBytes> read(std::string_view path) noexcept;

  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view text() const noexcept { return {data_, size_}; }

 private:
  FileBytes() = default;
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped; 0 when data_ came from malloc
};

}  // namespace keelo
