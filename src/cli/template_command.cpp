/*
 * Parses the words of the template command, settles the target directory and writes a set of
 * embedded files there. templateCommand decides everything that can be a usage error before
 * writeTemplateFiles touches the disk, so a mistyped command creates nothing. The file table is
 * separate from the writer, which accepts any directory and list of files.
 */
#include "cli/template_command.hpp"

#include <array>
#include <new>
#include <optional>

#include "log/logger.hpp"
#include "platform/path.hpp"
#include "project/output_file.hpp"
#include "template_fda_stat_ag33.hpp"

namespace keelo {

namespace {

// No line feed after the last line; the logger ends the message.
constexpr std::string_view kTemplateUsage =
    "Usage: keelo template <name> [path] [options]\n"
    "\n"
    "Arguments:\n"
    "  name                    Name of template;\n"
    "                              use --list for available templates\n"
    "  path                    Output directory for template;\n"
    "                              default is \"./{name}\"\n"
    "\n"
    "Options:\n"
    "  -h, --help              Print this help and exit \n"
    "  --list                  List available templates and exit";

constexpr std::string_view kTemplateList =
    "Keelo available templates:\n"
    "  fda_stat_ag33";

// The name that templateCommand compares against. kTemplateList spells it out again, so the two
// have to change together.
constexpr std::string_view kFdaStatAg33 = "fda_stat_ag33";

// The count has to match the entries: a seventh entry would not compile under 6, while a removed
// one would leave an element with an empty name and content.
constexpr std::array<TemplateFile, 6> kFdaStatAg33Files{{
    {"fda_stat_ag33.morl", embedded::fda_stat_ag33_morl},
    {"extract.csv", embedded::extract_csv},
    {"non_elect_decrement_rates.csv", embedded::non_elect_decrement_rates_csv},
    {"plan_code_values.csv", embedded::plan_code_values_csv},
    {"stat_discount_rates.csv", embedded::stat_discount_rates_csv},
    {"surrender_charge_schedule.csv", embedded::surrender_charge_schedule_csv},
}};

}  // namespace

std::span<const TemplateFile> fdaStatAg33Files() noexcept { return kFdaStatAg33Files; }

Result<ExitStatus> templateCommand(std::span<const std::string> args) {
  std::optional<std::string_view> name;
  std::optional<std::string_view> path;
  // Iterating by reference matters: name and path are views into the caller's strings, and a copy
  // made for each pass would leave them dangling.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      logText(LogLevel::info, {}, kTemplateUsage);
      return ExitStatus::done;
    }
    // Takes effect as soon as it is reached, so `fda_stat_ag33 --list` prints the list and writes
    // nothing.
    if (arg == "--list") {
      logText(LogLevel::info, {}, kTemplateList);
      return ExitStatus::done;
    }
    // Anything else is positional, even a word that begins with '-'.
    if (!name) {
      name = arg;
    } else if (!path) {
      path = arg;
    } else {
      logText(LogLevel::info, {}, kTemplateUsage);
      logError("unrecognized argument: {}", arg);
      return ExitStatus::usageError;
    }
  }
  if (!name) {
    logText(LogLevel::info, {}, kTemplateUsage);
    logError("template name expected; not found");
    return ExitStatus::usageError;
  }
  std::string target;
  try {
    // A given path is used as it stands; without one the directory is named after the template,
    // under the current directory.
    target = path ? std::string(*path) : platform::pathJoin({".", *name});
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  // The name selects no table, since one template exists; it only has to match before the fixed
  // file set below is written.
  if (*name != kFdaStatAg33) {
    logError("Template name '{}' is not recognized. Use --list for available templates.", *name);
    return ExitStatus::usageError;
  }
  logInfo("Writing template '{}' to '{}'.", *name, target);
  if (auto written = writeTemplateFiles(target, kFdaStatAg33Files); !written) return fail(written.error());
  return ExitStatus::done;
}

Result<void> writeTemplateFiles(std::string_view directory, std::span<const TemplateFile> files) {
  if (auto made = createDirectories(directory); !made) return made;
  for (const TemplateFile& file : files) {
    std::string filePath;
    try {
      filePath = platform::pathJoin({directory, file.name});
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    auto created = createFileInPlace(filePath);
    if (!created) return fail(created.error());
    auto written = created->writeAll(file.content);
    // Closing is checked as well, because a write error may surface only then. It is skipped after
    // a failed write, so the first error is the one reported.
    if (written) written = created->closeChecked();
    if (!written) {
      // The log receives the whole write error, the caller only the Error inside it.
      logWriteFileFailure(filePath, written.error());
      return fail(written.error().error);
    }
  }
  return {};
}

}  // namespace keelo
