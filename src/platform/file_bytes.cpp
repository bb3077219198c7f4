#include "platform/file_bytes.hpp"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <utility>


namespace keelo::platform {

namespace {
// Below this size plain heap memory is as quick.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
}  // namespace

SystemResult<FileBytes> FileBytes::readWhole(const File& file) noexcept {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) return failWithErrno(errno);
  if (status.st_size < 0) return failWithErrno(EOVERFLOW);
  auto size = static_cast<std::size_t>(status.st_size);

  FileBytes bytes;
  if (size >= kMapThreshold) {
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) return failWithErrno(ENOMEM);
    bytes.data_ = static_cast<char*>(mapped);
    bytes.mapped_ = size;
  } else if (size > 0) {
    bytes.data_ = static_cast<char*>(std::malloc(size));
    if (bytes.data_ == nullptr) return failWithErrno(ENOMEM);
  }
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t n = ::pread(file.fd(), bytes.data_ + filled, size - filled, static_cast<off_t>(filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWithErrno(errno);
    }
    if (n == 0) break;  // the file shrank while it was read
    filled += static_cast<std::size_t>(n);
  }
  bytes.size_ = filled;
  return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_ > 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace keelo::platform
