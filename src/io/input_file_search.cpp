/*
 * Looks through the given directories one after another, reading each one's entries until a name
 * matches, and joins the directory and file name into a path. The first match ends the search, so
 * the caller's order decides which of several files with the same name is used. An error in one
 * directory also ends it; only a directory read to its end without a match leads on to the next.
 */
#include "io/input_file_search.hpp"

#include <cerrno>
#include <dirent.h>

#include <algorithm>
#include <new>
#include <ranges>

#include <fmt/format.h>

#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/file.hpp"

namespace keelo {

namespace {

// Closes the directory stream on every way out of a search step, so at most one directory is open
// at a time.
class DirectoryListing {
 public:
  explicit DirectoryListing(DIR* directory) noexcept : directory_(directory) {}
  ~DirectoryListing() {
    if (directory_ != nullptr) ::closedir(directory_);
  }
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;
  DIR* get() const noexcept { return directory_; }

 private:
  DIR* directory_;
};

// Whether the directory holds an entry of that exact name (of any kind).
Result<bool> listingHolds(DIR* directory, std::string_view fileName) noexcept {
  while (true) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) return fail(platform::errorFromErrno(errno));
      return false;
    }
    if (std::string_view(entry->d_name) == fileName) return true;
  }
}

}  // namespace

Result<std::string> findInputFile(std::span<const std::string_view> directories, std::string_view fileName,
                                  std::string_view inputName) noexcept {
  for (std::string_view directory : directories) {
    std::string directoryText;
    try {
      directoryText.assign(directory);
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    DirectoryListing listing(::opendir(directoryText.c_str()));
    if (listing.get() == nullptr) {
      // Saved at once, since logging may change errno before the error is returned.
      const int code = errno;
      logError("Failed to open directory path '{}' to find the file of input '{}': {}", directory, inputName,
               LibraryText{platform::systemReason(code)});
      return fail(platform::errorFromErrno(code));
    }
    auto holds = listingHolds(listing.get(), fileName);
    if (!holds) return fail(holds.error());
    if (!*holds) continue;
    // Joined as written: the directory text is not normalised.
    if (directory.size() + 1 + fileName.size() + 1 > kInputPathLimit) return fail(Error::NoSpaceLeft);
    try {
      std::string path;
      path.reserve(directory.size() + 1 + fileName.size());
      path.append(directory).append("/").append(fileName);
      return path;
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
  }
  // Each directory once, in the order searched (the module's directory is
  // often the current one).
  auto searched = directories | std::views::filter([directories](const std::string_view& directory) {
                    // A directory is kept only if the search before it finds no equal text: of
                    // "/a", "/b", "/a" the third finds the first and is dropped. The comparison of
                    // addresses needs references to the span's own elements, not copies.
                    return std::find(directories.data(), &directory, directory) == &directory;
                  });
  logError("Failed to find file '{}' for input '{}' in '{}'.", fileName, inputName,
           fmt::join(searched.begin(), searched.end(), "', '"));
  return fail(Error::FileNotFound);
}

}  // namespace keelo
