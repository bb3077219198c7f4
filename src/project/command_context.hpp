#pragma once
// What every command is handed: the process's argument list.

#include <span>
#include <string>

namespace keelo {

struct CommandContext {
  // Element 0 is the program path, element 1 the command word. The strings
  // live until the process ends.
  std::span<const std::string> args;
};

}  // namespace keelo
