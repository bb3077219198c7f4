#pragma once
// What a command tells the process to exit with. An error a command returns
// instead (the run context could not be built, the template files could not
// be written) ends the process with `failed` too.

namespace keelo {

enum class ExitStatus : int {
  done = 0,        // the command did what it was asked
  failed = 1,      // a run or a command failed; its error was logged
  usageError = 2,  // the command line itself was wrong
};

}  // namespace keelo
