#include "cli/run_command.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "run/driver.hpp"
#include "cli/usage_texts.hpp"
#include "log/logger.hpp"
#include "platform/path.hpp"

namespace keelo {

namespace {

// Logs the run usage text and the error line of a usage error.
template <class... Args>
void usageError(fmt::format_string<Args...> format, Args&&... args) {
  logInfo("{}", kRunUsage);
  logError(format, std::forward<Args>(args)...);
}

enum class ParseOutcome { run, stop };

// Reads the words left to right; stops at help and at the first usage error.
ParseOutcome parseRunWords(std::span<const std::string> words, RunOptions& options) {
  std::optional<std::string> modulePath;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    bool hasNext = i + 1 < words.size();
    if (word == "--help" || word == "-h") {
      logInfo("{}", kRunUsage);
      return ParseOutcome::stop;
    } else if (word == "--audit") {
      options.audit = true;
    } else if (word == "--hardcode" || word == "--hc") {
      if (!hasNext) {
        usageError("missing <name> for option --hardcode");
        return ParseOutcome::stop;
      }
      options.hardcode.add(words[++i]);
    } else if (word == "--write-all-vtables" || word == "--wav") {
      options.writeAllVtables = true;
    } else if (word == "--timestamp" || word == "--ts") {
      options.timestamp = true;
    } else if (word == "--write-all-inputs" || word == "--wai") {
      options.writeAllInputs = true;
    } else if (word == "--out-dir") {
      if (!hasNext) {
        usageError("missing [path] for option --out-dir");
        return ParseOutcome::stop;
      }
      options.outDir = words[++i];
    } else if (word == "--out-name") {
      if (!hasNext) {
        usageError("missing [name] for option --out-name");
        return ParseOutcome::stop;
      }
      options.outName = words[++i];
    } else if (word == "--out-ft") {
      if (!hasNext) {
        usageError("missing [type] for option --out-ft");
        return ParseOutcome::stop;
      }
      std::string_view type = words[++i];
      if (type == "csv") {
        options.outFt = OutputFileType::csv;
      } else if (type == "xlsx") {
        options.outFt = OutputFileType::xlsx;
      } else if (type == "term") {
        options.outFt = OutputFileType::term;
      } else {
        usageError("unrecognized [type] \"{}\" for option --out-ft", type);
        return ParseOutcome::stop;
      }
    } else if (!modulePath) {
      modulePath = words[i];
    } else {
      usageError("unrecognized argument: {}", word);
      return ParseOutcome::stop;
    }
  }
  if (!modulePath) {
    usageError("run path expected; not found");
    return ParseOutcome::stop;
  }
  options.modulePath = std::move(*modulePath);
  return ParseOutcome::run;
}

}  // namespace

Result<Project> runProject(const CommandContext& ctx, RunOptions options) {
  auto project = Project::init(ctx, std::move(options));
  if (!project) return fail(project.error());
  if (auto executed = executeProject(*project); !executed) project->runError = executed.error();
  return project;
}

Result<void> runCommand(const CommandContext& ctx, std::span<const std::string> words) {
  RunOptions options;
  try {
    if (parseRunWords(words, options) == ParseOutcome::stop) return {};
    if (!options.outName) options.outName = std::string(platform::pathStem(options.modulePath));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  logInfo("Running {}", options.modulePath);
  std::string modulePath = options.modulePath;
  std::optional<Error> runError;
  {
    auto project = runProject(ctx, std::move(options));
    if (!project) return fail(project.error());
    runError = project->runError;
    // Writing the output workbook is part of the run: a file that could not
    // be written is no success.
    if (project->outputWorkbook) {
      auto closed = project->outputWorkbook->close();
      if (!closed && !runError) runError = closed.error();
    }
  }
  if (runError) {
    logError("Got an error running {}: {}", modulePath, *runError);
  } else {
    logInfo("Completed run of {}.", modulePath);
  }
  return {};
}

}  // namespace keelo
