/*
 * Wraps POSIX file calls so that a failure comes back as a SystemError: the errno value and the
 * name errorFromErrno gives it. The open functions hand a new descriptor to a File, which owns it
 * until it is released, closed or destroyed. The write loops borrow that descriptor and go on
 * until the bytes are out or a call fails.
 */
#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

namespace keelo::platform {

Error errorFromErrno(int errnoValue) noexcept {
  switch (errnoValue) {
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM: return Error::AccessDenied;
    case EISDIR: return Error::IsDir;
    case ENOTDIR: return Error::NotDir;
    case ENOSPC: return Error::NoSpaceLeft;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EEXIST: return Error::PathAlreadyExists;
    case EFBIG: return Error::FileTooBig;
    case EIO: return Error::InputOutput;
    case ELOOP: return Error::SymLinkLoop;
    case EMFILE:
    case ENFILE: return Error::ProcessFdQuotaExceeded;
    case EROFS: return Error::ReadOnlyFileSystem;
    case EDQUOT: return Error::DiskQuota;
    case EPIPE: return Error::BrokenPipe;
    case ENOMEM: return Error::OutOfMemory;
    case EBADF: return Error::NotOpenForWriting;
    case EINVAL: return Error::BadPathName;
    // An unlisted code loses its name here, but failWithErrno keeps the number, so systemReason
    // can still explain it.
    default: return Error::Unexpected;
  }
}

std::string_view systemReason(int code) noexcept {
  const char* text = ::strerrordesc_np(code);
  return text != nullptr ? std::string_view(text) : std::string_view("Unknown error");
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

File::~File() { close(); }

// Gives up ownership without closing; the result is -1 when nothing was held.
int File::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void File::close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a later close() or the destructor do nothing, as the number may by then belong to
    // another file.
    fd_ = -1;
  }
}

SystemResult<void> File::closeChecked() noexcept {
  // Released first, so the destructor cannot close the number again, whatever close() reports.
  int fd = release();
  if (fd < 0) return {};
  // Linux releases the descriptor also when close() fails; it is not retried.
  if (::close(fd) != 0 && errno != EINTR) return failWithErrno(errno);
  return {};
}

SystemResult<void> File::writeAllAt(std::string_view bytes, std::uint64_t offset) const noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWithErrno(errno);
    }
    // After a short write of 3 bytes out of 10 at offset 100, the other 7 go to 103.
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

SystemResult<void> File::writeAll(std::string_view bytes) const noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failWithErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

SystemResult<File> openForReading(const std::string& path) noexcept {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failWithErrno(errno);
  File file(fd);
  struct stat st {};
  // open() accepts a directory for reading, so it is refused here; `file` closes the descriptor on
  // return.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return failWithErrno(EISDIR);
  return file;
}

SystemResult<File> createTruncated(const std::string& path) noexcept {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failWithErrno(errno);
  return File(fd);
}

SystemResult<void> makePath(std::string_view path) noexcept {
  // mkdir("") says ENOENT; the name stays BadPathName.
  if (path.empty()) return std::unexpected(SystemError{Error::BadPathName, ENOENT});
  std::string partial;
  try {
    // No prefix is longer than the path, so the assignments in the loop need no allocation that
    // could throw.
    partial.reserve(path.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(SystemError{Error::OutOfMemory, ENOMEM});
  }
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    partial.assign(path.substr(0, next));
    pos = next + 1;
    // Skips the root and doubled or trailing slashes: "/a//b" gives "", "/a", "/a/" and "/a//b",
    // of which only the second and last reach mkdir.
    if (partial.empty() || partial.back() == '/') continue;
    if (::mkdir(partial.c_str(), 0777) != 0) {
      int err = errno;
      if (err == EEXIST) {
        struct stat st {};
        // stat() follows links, so a symbolic link to a directory counts as one.
        if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return failWithErrno(ENOTDIR);
      }
      return failWithErrno(err);
    }
  }
  return {};
}

SystemResult<std::string> currentDirectory(std::size_t limit) noexcept {
  std::vector<char> buffer;
  try {
    buffer.resize(limit);
  } catch (const std::bad_alloc&) {
    return std::unexpected(SystemError{Error::OutOfMemory, ENOMEM});
  }
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // The limit includes the ending NUL: "/tmp" needs 5. ERANGE is named here because
    // errorFromErrno would make it Unexpected.
    if (errno == ERANGE) return std::unexpected(SystemError{Error::NameTooLong, ERANGE});
    return failWithErrno(errno);
  }
  try {
    return std::string(buffer.data());
  } catch (const std::bad_alloc&) {
    return std::unexpected(SystemError{Error::OutOfMemory, ENOMEM});
  }
}

bool fileExists(const std::string& path) noexcept {
  struct stat st {};
  // False for a directory, and also when stat() fails for any reason.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace keelo::platform
