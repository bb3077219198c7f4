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
  // Reads an open file from its offset (0 when just opened) to its end,
  // whatever size it states: a pipe or a file of /proc states none, and a
  // file may grow or shrink while it is read. Memory that cannot be had is
  // OutOfMemory (with ENOMEM).
  static SystemResult<FileBytes> readWhole(const File& file) noexcept;

  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view text() const noexcept { return {data_, size_}; }

 private:
  FileBytes() = default;
  // Room for `capacity` bytes, those read so far kept; false when memory
  // runs out (the bytes stay as they were).
  bool reserve(std::size_t capacity) noexcept;
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped; 0 when data_ came from malloc
};

}  // namespace keelo::platform
