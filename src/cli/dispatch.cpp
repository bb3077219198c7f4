/*
 * Maps the first word after the program name to a handler and passes the handler's status or error
 * straight back. Matching is exact, and on both failing paths the usage text is logged before the
 * error line.
 */
#include "cli/dispatch.hpp"

#include <string_view>

#include "cli/license_text.hpp"
#include "cli/run_command.hpp"
#include "cli/template_command.hpp"
#include "cli/usage_texts.hpp"
#include "log/logger.hpp"

namespace keelo {

Result<ExitStatus> dispatchCommand(const CommandContext& ctx) {
  if (ctx.args.size() < 2) {
    logText(LogLevel::info, {}, kGeneralUsage);
    logError("command argument expected; not found");
    return ExitStatus::usageError;
  }
  std::string_view command = ctx.args[1];
  // The size check above makes offset 2 valid: `keelo run` alone gives an empty span.
  auto rest = ctx.args.subspan(2);
  if (command == "run") return runCommand(ctx, rest);
  if (command == "license") {
    logText(LogLevel::info, {}, kLicenseText);
    return ExitStatus::done;
  }
  if (command == "template") return templateCommand(rest);
  if (command == "-h" || command == "--help") {
    logText(LogLevel::info, {}, kGeneralUsage);
    return ExitStatus::done;
  }
  // "gui" included: it is recognised but answered like any unknown word.
  logText(LogLevel::info, {}, kGeneralUsage);
  logError("unknown command: {}", command);
  return ExitStatus::usageError;
}

}  // namespace keelo
