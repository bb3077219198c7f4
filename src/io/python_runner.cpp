/*
 * Runs a block's code through its configured interpreter and turns the way the child process ended
 * into log lines and a result. The outcomes are told apart in order: no usable outcome from the
 * process, death by a signal, no exit status, status 0, and any other status. Only status 0 counts
 * as success.
 */
#include "io/python_runner.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "io/child_process.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/file.hpp"
#include "platform/panic.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// "Killed", "Segmentation fault" ...
std::string_view signalDescription(int signal) noexcept {
  // sigdescr_np returns null for a number that is no valid signal, hence the fallback text.
  const char* text = ::sigdescr_np(signal);
  return text != nullptr ? std::string_view(text) : std::string_view("unknown signal");
}

Result<void> runBlock(Project& project, std::string_view blockName) {
  const PythonBlock* block = project.pythonBlocks.find(blockName);
  KEELO_CHECK(block != nullptr, "python declaration without its block");
  const std::string& interpreter = block->pythonPath;
  std::vector<std::string> argv;
  argv.push_back(interpreter);
  // A script gives interpreter, "-c", text, so python runs the text itself; any other kind gives
  // interpreter, text, and python takes the text as the path of what to run.
  if (block->code.kind == PythonCode::Kind::script) argv.emplace_back("-c");
  argv.push_back(block->code.text);

  logInfo("Starting python block '{}'", blockName);
  auto outcome = runChildProcess(argv, project.cwd);
  if (!outcome) {
    const ChildFailure failure = outcome.error();
    if (failure.error == Error::OutOfMemory) return fail(Error::OutOfMemory);
    // Checked before the start errors below: once the child has started, the interpreter was
    // found, and advice about python_path would mislead.
    if (failure.started) {
      logError("Python block '{}' could not be followed to its end: {}", blockName,
               LibraryText{platform::systemReason(failure.code)});
      return fail(Error::PythonExecutionError);
    }
    if (failure.code == ENOENT) {
      logError(
          "Python block '{}' could not find python installation at {}. Ensure python is installed and/or "
          "assign the python_path appropriately.",
          blockName, interpreter);
    } else {
      // The interpreter is there but cannot run (not a program, no
      // permission, a script too long for a command line ...).
      logError("Python block '{}' could not start python at {}: {}", blockName, interpreter,
               LibraryText{failure.code != 0 ? platform::systemReason(failure.code) : "the start failed."});
    }
    return fail(Error::PythonInstallationNotFound);
  }
  // A process killed by a signal has no exit status, so this comes before exitStatus is read.
  if (outcome->terminatingSignal) {
    const int signal = *outcome->terminatingSignal;
    logError("Python block '{}' was killed by signal {} ({}).", blockName, signal, signalDescription(signal));
    return fail(Error::PythonExecutionError);
  }
  if (!outcome->exitStatus) {
    logError("Python block '{}' terminated abnormally.", blockName);
    return fail(Error::PythonExecutionError);
  }
  if (*outcome->exitStatus == 0) {
    // The output is relayed after the child has ended, between the starting and finishing lines;
    // on this path standardError is not logged.
    logRelayedText(LogLevel::info, outcome->standardOutput);
    logInfo("Finished python block '{}'", blockName);
    return {};
  }
  // The script's own text says why it failed; without one, the status is
  // all there is to say.
  if (outcome->standardError.empty()) {
    logError("Python block '{}' exited with status {} and wrote nothing to standard error.", blockName,
             *outcome->exitStatus);
    return fail(Error::PythonExecutionError);
  }
  logError("Got an error in python block '{}':", blockName);
  logRelayedText(LogLevel::err, outcome->standardError);
  return fail(Error::PythonExecutionError);
}

}  // namespace

Result<void> runPythonBlock(Project& project, std::string_view blockName) {
  // Building the argument list can throw std::bad_alloc, so the whole run goes through
  // guardAllocation.
  return guardAllocation([&] { return runBlock(project, blockName); });
}

}  // namespace keelo
