/*
 * Turns the words of a run command into RunOptions, runs the module and reduces the outcome to one
 * status. runCommand parses first and settles the output name, then runProject builds and executes
 * the project, and the output workbook is closed or discarded before the outcome is logged.
 * Execution errors travel inside the project, while a failed init is returned as an error.
 */
#include "cli/run_command.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/usage_texts.hpp"
#include "log/logger.hpp"
#include "platform/path.hpp"
#include "run/driver.hpp"

namespace keelo {

namespace {

// Logs the run usage text and the error line of a usage error.
template <class... Args>
void usageError(fmt::format_string<Args...> format, Args&&... args) {
  // The error line follows the long usage text, so that the text does not push it out of view.
  logText(LogLevel::info, {}, kRunUsage);
  logError(format, std::forward<Args>(args)...);
}

// What reading the words settled: run the module, or stop with a status.
enum class ParseOutcome { run, help, usageError };

// Reads the words left to right; stops at help and at the first usage error.
ParseOutcome parseRunWords(std::span<const std::string> words, RunOptions& options) {
  std::optional<std::string> modulePath;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    bool hasNext = i + 1 < words.size();
    // Words are judged in order: `a.morl --help` prints the help, but `--out-ft pdf --help` is a
    // usage error because pdf is met first.
    if (word == "--help" || word == "-h") {
      logText(LogLevel::info, {}, kRunUsage);
      return ParseOutcome::help;
    } else if (word == "--audit") {
      options.audit = true;
    } else if (word == "--hardcode" || word == "--hc") {
      if (!hasNext) {
        usageError("missing <name> for option --hardcode");
        return ParseOutcome::usageError;
      }
      // ++i takes the next word as the value whatever it looks like, and the loop then skips it:
      // `--hc --audit` hardcodes the name --audit and leaves options.audit unchanged.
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
        return ParseOutcome::usageError;
      }
      options.outDir = words[++i];
    } else if (word == "--out-name") {
      if (!hasNext) {
        usageError("missing [name] for option --out-name");
        return ParseOutcome::usageError;
      }
      options.outName = words[++i];
    } else if (word == "--out-ft") {
      if (!hasNext) {
        usageError("missing [type] for option --out-ft");
        return ParseOutcome::usageError;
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
        return ParseOutcome::usageError;
      }
    } else if (!modulePath) {
      // The first word that matches no option becomes the path, even with a leading '-'; a second
      // such word is an error.
      modulePath = words[i];
    } else {
      usageError("unrecognized argument: {}", word);
      return ParseOutcome::usageError;
    }
  }
  if (!modulePath) {
    usageError("run path expected; not found");
    return ParseOutcome::usageError;
  }
  options.modulePath = std::move(*modulePath);
  return ParseOutcome::run;
}

}  // namespace

Result<Project> runProject(const CommandContext& ctx, RunOptions options) {
  auto project = Project::init(ctx, std::move(options));
  if (!project) return fail(project.error());
  // Kept in the project rather than returned, so that the caller still receives the project and
  // can settle its workbook.
  if (auto executed = executeProject(*project); !executed) project->runError = executed.error();
  return project;
}

Result<ExitStatus> runCommand(const CommandContext& ctx, std::span<const std::string> words) {
  RunOptions options;
  try {
    switch (parseRunWords(words, options)) {
      case ParseOutcome::help: return ExitStatus::done;
      case ParseOutcome::usageError: return ExitStatus::usageError;
      case ParseOutcome::run: break;
    }
    // Must come after parsing, which sets modulePath, and before options is moved into runProject.
    // A name given with --out-name stays.
    if (!options.outName) options.outName = std::string(platform::pathStem(options.modulePath));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  logInfo("Running {}", options.modulePath);
  // Copied because options is moved away below and the outcome messages still need the path.
  std::string modulePath = options.modulePath;
  std::optional<Error> runError;
  {
    auto project = runProject(ctx, std::move(options));
    if (!project) return fail(project.error());
    // Copied out because the project is destroyed at the end of this block, before the outcome is
    // logged.
    runError = project->runError;
    // Writing the output workbook is part of the run: a file that could not
    // be written is no success. A failed run that finished no table has
    // nothing to write: an earlier workbook of the name stays as it was.
    if (project->outputWorkbook && runError && project->outputWorkbook->holdsNoWorksheet()) {
      project->outputWorkbook->discard();
    } else if (project->outputWorkbook) {
      auto closed = project->outputWorkbook->close();
      // The run's own error takes precedence; a close error is reported only when execution itself
      // succeeded.
      if (!closed && !runError) runError = closed.error();
    }
  }
  if (runError) {
    logError("Got an error running {}: {}", modulePath, *runError);
    return ExitStatus::failed;
  }
  logInfo("Completed run of {}.", modulePath);
  return ExitStatus::done;
}

}  // namespace keelo
