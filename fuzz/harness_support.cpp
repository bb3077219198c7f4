/*
 * Gives the fuzz harnesses one scratch directory per process and a check that failing steps log an
 * error. A MessageCheck empties and attaches the log file there; after the step, expectMessageFor
 * searches that file for an error line and aborts when a failure left none. It must therefore be
 * constructed before the step it judges. Setup failures abort too, so they are not taken for
 * results of the input.
 */
#include "harness_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.hpp"

namespace keelo::fuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/keelo-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      std::perror("keelo fuzz: mkdtemp");
      std::abort();
    }
    path = buffer.data();
  }
  // Runs at normal exit, for the static in scratchDirectory; abort() skips it, so the files stay
  // after a fault.
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

}  // namespace

const std::string& scratchDirectory() {
  static const Scratch scratch;
  return scratch.path;
}

std::string writeScratchFile(std::string_view name, std::string_view bytes) {
  std::string path = scratchDirectory() + "/" + std::string(name);
  auto file = platform::createTruncated(path);
  if (!file || !file->writeAll(bytes)) {
    std::fprintf(stderr, "keelo fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

// Only the start of a line counts, and a log that cannot be opened counts as having no error.
bool logHasError(const std::string& path) {
  std::ifstream log(path, std::ios::binary);
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("[err] ")) return true;
  }
  return false;
}

CommandContext runContext() {
  static const std::string args[] = {"keelo", "run"};
  return CommandContext{args};
}

std::string messageLogPath() { return scratchDirectory() + "/log.txt"; }

MessageCheck::MessageCheck() {
  auto file = platform::createTruncated(messageLogPath());
  if (!file) {
    std::fprintf(stderr, "keelo fuzz: cannot open the log file\n");
    std::abort();
  }
  guard_.attach(std::move(*file));
}

void MessageCheck::expectMessageFor(const Result<void>& outcome, std::string_view step) const {
  if (outcome || outcome.error() == Error::OutOfMemory) return;
  if (logHasError(messageLogPath())) return;
  std::string error(errorName(outcome.error()));
  std::fprintf(stderr, "keelo fuzz: %.*s failed with error.%s and logged no error\n",
               static_cast<int>(step.size()), step.data(), error.c_str());
  std::abort();
}

}  // namespace keelo::fuzz
