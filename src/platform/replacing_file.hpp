#pragma once
// A file written whole: the bytes go to a temporary file beside the final
// name, which is renamed over that name only once it is complete and closed
// without error. The final name so holds either its earlier file, untouched,
// or the whole new one; a failure removes the temporary file, and so does
// SIGINT, SIGTERM or SIGHUP (platform/termination_cleanup.hpp).
//
// A file that replaces an earlier one takes the earlier file's permission
// bits and, where this process may set it, its group; a new file keeps what
// its creation gave (0666 less the umask). While it is written, a file that
// will replace another is readable by its owner only.

#include <sys/types.h>

#include <string>

#include "platform/file.hpp"

namespace keelo::platform {

class ReplacingFile {
 public:
  // Chooses the temporary name, ".<name>.<random>.tmp" in the directory of
  // `path`; nothing is created yet. Throws std::bad_alloc.
  explicit ReplacingFile(std::string path);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless it was renamed into place.
  ~ReplacingFile() { (void)discard(); }

  const std::string& path() const noexcept { return path_; }
  const std::string& temporaryPath() const noexcept { return temporaryPath_; }

  // Creates the temporary file, which must not exist yet. Refused as the
  // final file would have been: a directory of the final name is IsDir, and
  // an existing final file this process may not write is AccessDenied.
  SystemResult<void> open() noexcept;
  // Appends to the temporary file.
  SystemResult<void> write(std::string_view bytes) const noexcept;
  // Closes the temporary file; a write error can show only here.
  SystemResult<void> close() noexcept { return file_.closeChecked(); }
  // Closes the temporary file (when still open), gives it the earlier
  // file's mode and renames it over the final name. On failure the
  // temporary file is left for discard().
  SystemResult<void> commit() noexcept;
  // Closes and removes the temporary file; nothing to do after commit().
  SystemResult<void> discard() noexcept;

 private:
  SystemResult<void> keepEarlierMode() const noexcept;

  std::string path_;
  std::string temporaryPath_;
  File file_;
  bool created_ = false;
  int cleanupSlot_ = -1;    // in the termination handler's list while created
  mode_t createdMode_ = 0;  // the bits a plain creation gave
};

}  // namespace keelo::platform
