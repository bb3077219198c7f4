/*
 * Builds the run context from the command line's options and the current directory, and keeps the
 * small set type used for table names. Project::init() reads the directory first, then moves the
 * options into a new Project; options that were not given stay absent. Failures come back as an
 * Error, including a std::bad_alloc thrown while the strings are built.
 */
#include "project/project.hpp"

#include <algorithm>
#include <new>

#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/file.hpp"
#include "platform/path.hpp"

namespace keelo {

namespace {
// getcwd buffer: a path needing this many bytes or more is NameTooLong.
constexpr std::size_t kCurrentDirectoryLimit = 1024;
}  // namespace

std::string_view outputFileTypeName(OutputFileType type) noexcept {
  switch (type) {
    case OutputFileType::xlsx: return "xlsx";
    case OutputFileType::csv: return "csv";
    case OutputFileType::term: return "term";
  }
  return "xlsx";
}

// Searches linearly, which keeps the order of first insertion without a second index. May throw
// std::bad_alloc.
bool NameSet::add(std::string_view name) {
  if (contains(name)) return false;
  names_.emplace_back(name);
  return true;
}

bool NameSet::contains(std::string_view name) const noexcept {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

Result<Project> Project::init(const CommandContext& ctx, RunOptions options) {
  auto cwd = platform::currentDirectory(kCurrentDirectoryLimit);
  if (!cwd) {
    const platform::SystemError failure = cwd.error();
    // A path of 1024 bytes is already refused, so the message gives 1023 as the longest accepted
    // length.
    if (failure.error == Error::NameTooLong) {
      logError("Failed to read the current directory: its path is longer than {} bytes.",
               kCurrentDirectoryLimit - 1);
    } else if (failure.error != Error::OutOfMemory) {
      logError("Failed to read the current directory: {}", LibraryText{platform::systemReason(failure.code)});
    }
    return fail(failure.error);
  }
  try {
    Project project;
    project.ctx = ctx;
    project.modulePath = std::move(options.modulePath);
    project.cwd = std::move(*cwd);
    // The view points into project.modulePath, not the moved-from option, so modulePath must be
    // set before this and stay unchanged until moduleDir is built. With cwd "/w", a directory part
    // "sub" gives "/w/sub"; an absolute one is taken as it is.
    std::string_view directory = platform::directoryPart(project.modulePath);
    project.moduleDir = platform::isAbsolute(directory) ? std::string(directory)
                                                        : platform::pathJoin({project.cwd, directory});
    project.hardcode = std::move(options.hardcode);
    project.outName = std::move(options.outName);
    project.outDir = std::move(options.outDir);
    project.audit = options.audit;
    project.timestamp = options.timestamp;
    project.writeAllVtables = options.writeAllVtables;
    project.writeAllInputs = options.writeAllInputs;
    project.outFt = options.outFt;
    return project;
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

// An output workbook still open here is written by its own destructor, which drops the result; a
// caller that needs to know about a failure must call close() itself.
Project::~Project() = default;

}  // namespace keelo
