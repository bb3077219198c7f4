#include "platform/replacing_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/termination_cleanup.hpp"

namespace keelo::platform {

namespace {

// The temporary name keeps this much of the final name, so that it stays
// within the 255 bytes of a file name.
constexpr std::size_t kNameKept = 200;

constexpr mode_t kPermissionBits = S_IRWXU | S_IRWXG | S_IRWXO;

std::uint64_t randomBits() noexcept {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
  // No entropy yet (early boot): the process and the clock still keep two
  // runs apart, and open() refuses a name that exists.
  static std::uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(::getpid()) << 20) ^ ++counter;
  return bits * 0x9E3779B97F4A7C15ull;
}

std::string temporaryPathFor(const std::string& path) {
  // Split at the last '/': the file lands in the directory the kernel would
  // put `path` in, whatever '\' the name holds.
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(nameStart, kNameKept);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(randomBits()));
  return path.substr(0, nameStart) + "." + name + suffix;
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path)
    : path_(std::move(path)), temporaryPath_(temporaryPathFor(path_)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporaryPath_(std::move(other.temporaryPath_)),
      file_(std::move(other.file_)),
      created_(std::exchange(other.created_, false)),
      cleanupSlot_(std::exchange(other.cleanupSlot_, -1)),
      createdMode_(other.createdMode_) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    (void)discard();
    path_ = std::move(other.path_);
    temporaryPath_ = std::move(other.temporaryPath_);
    file_ = std::move(other.file_);
    created_ = std::exchange(other.created_, false);
    cleanupSlot_ = std::exchange(other.cleanupSlot_, -1);
    createdMode_ = other.createdMode_;
  }
  return *this;
}

SystemResult<void> ReplacingFile::open() noexcept {
  // Keep the refusals that truncating the final file in place gave: a
  // directory of that name, or a file this process may not write.
  struct stat existing {};
  const bool replaces = ::stat(path_.c_str(), &existing) == 0;
  if (replaces) {
    if (S_ISDIR(existing.st_mode)) return failWithErrno(EISDIR);
    if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) return failWithErrno(errno);
  }
  if (temporaryPath_.size() >= kCleanupPathCapacity) return failWithErrno(ENAMETOOLONG);
  TerminationSignalsHeld held;
  int fd = ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failWithErrno(errno);
  file_ = File(fd);
  created_ = true;
  cleanupSlot_ = listTemporaryFile(temporaryPath_);
  struct stat created {};
  if (::fstat(fd, &created) != 0) return failWithErrno(errno);
  createdMode_ = created.st_mode & kPermissionBits;
  // The earlier file's bits are taken at commit; until then the new bytes
  // are the owner's only, as private as the earlier file may have been.
  if (replaces && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0 && errno != EPERM) return failWithErrno(errno);
  return {};
}

SystemResult<void> ReplacingFile::write(std::string_view bytes) const noexcept {
  return file_.writeAll(bytes);
}

SystemResult<void> ReplacingFile::keepEarlierMode() const noexcept {
  struct stat written {};
  if (::stat(temporaryPath_.c_str(), &written) != 0) return failWithErrno(errno);
  // Looked at just before the rename: a change to the earlier file between
  // this look and the rename is lost, as it would be to any replacement.
  struct stat earlier {};
  mode_t mode = createdMode_;
  if (::stat(path_.c_str(), &earlier) == 0) {
    mode = earlier.st_mode & kPermissionBits;
    // Its group where this process may set it; a refusal keeps ours.
    if (earlier.st_gid != written.st_gid &&
        ::chown(temporaryPath_.c_str(), static_cast<uid_t>(-1), earlier.st_gid) != 0 && errno != EPERM) {
      return failWithErrno(errno);
    }
  }
  // A file system that keeps no modes refuses with EPERM: it gives its own.
  if ((written.st_mode & kPermissionBits) != mode && ::chmod(temporaryPath_.c_str(), mode) != 0 &&
      errno != EPERM) {
    return failWithErrno(errno);
  }
  return {};
}

SystemResult<void> ReplacingFile::commit() noexcept {
  if (auto closed = file_.closeChecked(); !closed) return closed;
  if (auto kept = keepEarlierMode(); !kept) return kept;
  TerminationSignalsHeld held;
  if (::rename(temporaryPath_.c_str(), path_.c_str()) != 0) return failWithErrno(errno);
  unlistTemporaryFile(std::exchange(cleanupSlot_, -1));
  created_ = false;
  return {};
}

SystemResult<void> ReplacingFile::discard() noexcept {
  file_.close();
  if (!created_) return {};
  created_ = false;
  TerminationSignalsHeld held;
  const bool removed = ::unlink(temporaryPath_.c_str()) == 0 || errno == ENOENT;
  const int reason = errno;
  unlistTemporaryFile(std::exchange(cleanupSlot_, -1));
  if (!removed) return failWithErrno(reason);
  return {};
}

}  // namespace keelo::platform
