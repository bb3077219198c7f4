#pragma once
// The `template` command: writes a built-in example model (a module and its
// CSV inputs) into a directory.

#include <span>
#include <string>
#include <string_view>

#include "cli/exit_status.hpp"
#include "error/error.hpp"

namespace keelo {

// One file of a built-in template: its bare file name and its exact bytes.
struct TemplateFile {
  std::string_view name;
  std::string_view content;
};

// The files of the built-in template `fda_stat_ag33`, in writing order.
std::span<const TemplateFile> fdaStatAg33Files() noexcept;

// `args` are the words after `template`. Usage errors (an unknown template
// name among them) are logged and give `usageError`; an error is returned only
// when the template files cannot be written.
Result<ExitStatus> templateCommand(std::span<const std::string> args);

// Creates `directory` with its missing parents and writes every file into it,
// replacing files of the same names. Stops at the first failure; files written
// before it stay.
Result<void> writeTemplateFiles(std::string_view directory, std::span<const TemplateFile> files);

}  // namespace keelo
