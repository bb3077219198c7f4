#pragma once
// Permission bits, groups and the umask of files the tests make.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keelo::test {

inline struct stat statOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed: " + path);
  return st;
}

inline mode_t permissionBits(const std::string& path) { return statOf(path).st_mode & 07777; }

// A group other than this process's own that it may give its files: any
// group for root, else one of its supplementary groups; none when the user
// belongs to one group only.
inline std::optional<gid_t> settableOtherGroup() {
  const gid_t own = ::getegid();
  if (::geteuid() == 0) return own == 0 ? 1 : 0;
  int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, groups.data()) == count) {
    for (gid_t group : groups) {
      if (group != own) return group;
    }
  }
  return std::nullopt;
}

// Sets the process's umask for the lifetime of the object; children started
// meanwhile inherit it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

}  // namespace keelo::test
