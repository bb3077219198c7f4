#include "platform/file_bytes.hpp"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>


namespace keelo::platform {

namespace {
// Below this size plain heap memory is as quick.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
// What a file of no stated size (a pipe, /dev/stdin, a file of /proc)
// starts with.
constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;
}  // namespace

SystemResult<FileBytes> FileBytes::readWhole(const File& file) noexcept {
  struct stat status {};
  if (::fstat(file.fd(), &status) != 0) return failWithErrno(errno);
  if (status.st_size < 0) return failWithErrno(EOVERFLOW);

  // The stated size is where reading starts from, not where it stops: a
  // pipe states none, and a file may grow while it is read. The bytes go
  // up to the end of the file.
  FileBytes bytes;
  if (!bytes.reserve(static_cast<std::size_t>(status.st_size))) return failWithErrno(ENOMEM);
  for (;;) {
    if (bytes.size_ == bytes.capacity_) {
      // One byte more than stated tells the end of a file from its growth.
      char probe = 0;
      ssize_t n = ::read(file.fd(), &probe, 1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failWithErrno(errno);
      }
      if (n == 0) break;
      const std::size_t grown = std::max(kFirstCapacity, bytes.capacity_ * 2);
      if (grown <= bytes.capacity_ || !bytes.reserve(grown)) return failWithErrno(ENOMEM);
      bytes.data_[bytes.size_++] = probe;
      continue;
    }
    ssize_t n = ::read(file.fd(), bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWithErrno(errno);
    }
    if (n == 0) break;  // the end of the file, before the stated size when it shrank
    bytes.size_ += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool FileBytes::reserve(std::size_t capacity) noexcept {
  if (capacity <= capacity_) return true;
  if (mapped_ > 0) {
    void* moved = ::mremap(data_, mapped_, capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;
    data_ = static_cast<char*>(moved);
    mapped_ = capacity_ = capacity;
    return true;
  }
  if (capacity >= kMapThreshold && size_ == 0) {
    void* mapped =
        ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) return false;
    std::free(data_);
    data_ = static_cast<char*>(mapped);
    mapped_ = capacity_ = capacity;
    return true;
  }
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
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
  capacity_ = 0;
  mapped_ = 0;
}

}  // namespace keelo::platform
