#pragma once
// Internal invariants: a violation prints "thread N panic: message" with a
// stack trace on standard error and ends the process with status 3.

#include <string_view>

namespace keelo {

[[noreturn]] void panic(std::string_view message) noexcept;

// Makes SIGSEGV, SIGBUS, SIGFPE and SIGILL end the process like a panic.
void installFaultHandlers() noexcept;

}  // namespace keelo

#define KEELO_CHECK(condition, message) \
  do {                                  \
    if (!(condition)) [[unlikely]]      \
      ::keelo::panic(message);          \
  } while (false)
