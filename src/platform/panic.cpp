/*
 * Ends the process after writing a message and a stack trace straight to standard error, past
 * stdio's buffers. Failed checks enter through panic and hardware faults through onFault; both
 * meet in panicRaw, which does not return. Faults take this path only once installFaultHandlers
 * has run.
 */
#include "platform/panic.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace keelo {

namespace {

// Only async-signal-safe calls below: the fault handlers use the same path.
void writeRaw(const char* text, std::size_t length) noexcept {
  while (length > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, length);
    // A failed write drops the rest: there is no other place to report it.
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Fills the buffer from its end, lowest digit first, so 407 takes the last three bytes in reading
// order. The do loop still gives one digit for 0.
void writeDecimal(unsigned long value) noexcept {
  char digits[24];
  std::size_t n = 0;
  do {
    digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
    value /= 10;
    ++n;
  } while (value != 0);
  writeRaw(digits + sizeof digits - n, n);
}

[[noreturn]] void panicRaw(const char* message, std::size_t length) noexcept {
  writeRaw("thread ", 7);
  writeDecimal(static_cast<unsigned long>(::syscall(SYS_gettid)));
  writeRaw(" panic: ", 8);
  writeRaw(message, length);
  writeRaw("\n", 1);
  void* frames[64];
  int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  ::_exit(3);
}

void onFault(int signal) noexcept {
  const char* message = "fatal signal";
  switch (signal) {
    case SIGSEGV: message = "Segmentation fault"; break;
    case SIGBUS: message = "Bus error"; break;
    case SIGFPE: message = "Arithmetic exception"; break;
    case SIGILL: message = "Illegal instruction"; break;
    default: break;
  }
  panicRaw(message, std::strlen(message));
}

}  // namespace

void panic(std::string_view message) noexcept { panicRaw(message.data(), message.size()); }

void installFaultHandlers() noexcept {
  // backtrace() loads its unwinder on first use; do that now, not in a handler.
  void* frame[1];
  ::backtrace(frame, 1);
  struct sigaction action {};
  action.sa_handler = onFault;
  sigemptyset(&action.sa_mask);
  // The default action is back before onFault runs, so a second fault of that kind ends the
  // process instead of recursing.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);
}

}  // namespace keelo
