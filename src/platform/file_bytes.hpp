#pragma once
// A whole file read into memory once: the module text, CSV inputs.

#include <cstddef>
#include <string_view>

#include "error/error.hpp"
#include "platform/file.hpp"

namespace keelo::platform {

// Owns a private copy of a file's bytes. Large files go into memory mapped
// and populated in one step, which spares a page fault per page while the
// copy is filled.
class FileBytes {
 public:
  // Reads an open file from offset 0 to its end; the bytes actually read
  // are kept. Memory that cannot be had is OutOfMemory (with ENOMEM).
  static SystemResult<FileBytes> readWhole(const File& file) noexcept;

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

}  // namespace keelo::platform
