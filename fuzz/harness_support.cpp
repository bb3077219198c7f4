#include "harness_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      std::perror("keelo fuzz: mkdtemp");
      std::abort();
    }
    path = buffer.data();
  }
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

CommandContext runContext() {
  static const std::string args[] = {"keelo", "run"};
  return CommandContext{args};
}

MessageCheck::MessageCheck() {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("keelo fuzz: /dev/null");
    std::abort();
  }
  guard_.attach(platform::File(fd));
}

void MessageCheck::expectMessageFor(const Result<void>& outcome, std::string_view step) const {
  if (outcome || outcome.error() == Error::OutOfMemory || logsink::offset() > 0) return;
  std::string error(errorName(outcome.error()));
  std::fprintf(stderr, "keelo fuzz: %.*s failed with error.%s and logged no message\n",
               static_cast<int>(step.size()), step.data(), error.c_str());
  std::abort();
}

}  // namespace keelo::fuzz
