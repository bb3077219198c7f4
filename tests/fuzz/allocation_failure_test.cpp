// Out of memory at every allocation of a small run: a module with a config
// block and two inputs, parsed and read, the inputs written back as CSV.
// The allocation functions of this binary fail the n-th allocation once,
// for n = 0, 1, 2 ... until a run makes fewer than n allocations. Every run
// must end with error.OutOfMemory named on its last line, or complete with
// the same output files as an undisturbed run; it must leave no block
// behind and never crash.
//
// The hooks: the global operator new (every standard container and string)
// and malloc, calloc and realloc as called from keelo's own code (typed
// arrays, whole-file buffers), through the linker's --wrap. Libraries'
// internal allocations (PCRE2, the C library) are not failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cli/run_command.hpp"
#include "support/run_keelo.hpp"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
}

namespace {

// -1: no failure armed; n >= 0: the allocation after n more succeeds fails.
std::atomic<std::int64_t> allocationsBeforeFailure{-1};
std::atomic<bool> failureInjected{false};
// Blocks handed out minus blocks released, over every hooked call.
std::atomic<std::int64_t> liveBlocks{0};

bool failThisAllocation() noexcept {
  std::int64_t left = allocationsBeforeFailure.load(std::memory_order_relaxed);
  if (left < 0) return false;
  allocationsBeforeFailure.store(left - 1, std::memory_order_relaxed);
  if (left > 0) return false;
  failureInjected.store(true, std::memory_order_relaxed);
  return true;
}

void* counted(void* block) noexcept {
  if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  __real_free(block);
}

void* allocate(std::size_t size) noexcept {
  if (failThisAllocation()) return nullptr;
  return counted(__real_malloc(size == 0 ? 1 : size));
}

void* allocateAligned(std::size_t size, std::size_t alignment) noexcept {
  if (failThisAllocation()) return nullptr;
  void* block = nullptr;
  if (::posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) !=
      0) {
    return nullptr;
  }
  return counted(block);
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) { return allocate(size); }
void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (failThisAllocation()) return nullptr;
  return counted(__real_calloc(count, size));
}
void* __wrap_realloc(void* block, std::size_t size) {
  if (failThisAllocation()) return nullptr;
  void* moved = __real_realloc(block, size);
  if (block == nullptr) counted(moved);
  return moved;
}
void __wrap_free(void* block) { release(block); }
}

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = allocateAligned(size, static_cast<std::size_t>(alignment))) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

namespace keelo {
namespace {

using test::TempDir;

constexpr const char* kModule = R"(config {
    out_ft: "csv";
    write_all_inputs: true;
}
input rates {
    columns: {
        age <int>;
        "Mort Rate" <float>;
        start <date "%d/%m/%Y">;
        plan <string>;
        active <bool>;
    }
}
input 'plans'n {
    type: "csv";
    columns: { code <string>; years <i32>; factor <f32>; }
}
)";

constexpr const char* kRates =
    "\xEF\xBB\xBF"
    "age,Mort Rate,start,plan,active,unused\r\n"
    "40,0.0012,01/02/2020,FDA07S,true,x\r\n"
    "41,1.5e-3,15/06/2021,FDA10S,no,y\r\n"
    "\r\n"
    "42,,,,,\r\n";
constexpr const char* kPlans = "years,code,factor\n3,A,0.5\n10,B,1.25";

// Sends standard error to a file for the test's lifetime; text() reads what
// has been written since the last clear().
class ErrorCapture {
 public:
  explicit ErrorCapture(const std::string& path) {
    std::fflush(stderr);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~ErrorCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  void clear() const {
    (void)::ftruncate(fd_, 0);
    ::lseek(fd_, 0, SEEK_SET);
  }
  std::string text() const {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
};

std::string lastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.rfind('\n') == std::string::npos ? 0 : trimmed.rfind('\n') + 1);
}

// The files of the output directory and their bytes, the log file left out
// (a message lost to a failed allocation is allowed).
std::map<std::string, std::string> outputFiles(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("LOG -- ")) continue;
    files[name] = test::readFile(entry.path().string());
  }
  return files;
}

struct Outcome {
  Result<void> returned;
  std::string standardError;
  std::int64_t blocksLeft = 0;
  bool injected = false;
};

class AllocationFailure : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NO_COLOR", "1", 1);
    ::setenv("TZ", "UTC", 1);
    test::writeFile(dir_.file("model.morl"), kModule);
    test::writeFile(dir_.file("rates.csv"), kRates);
    test::writeFile(dir_.file("plans.csv"), kPlans);
    std::filesystem::create_directory(outDir_);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { (void)::chdir("/"); }

  // One run with the n-th allocation failing (none when n < 0).
  Outcome run(std::int64_t failAt, const ErrorCapture& capture) {
    std::filesystem::remove_all(outDir_);
    std::filesystem::create_directory(outDir_);
    capture.clear();
    std::vector<std::string> args = {"keelo", "run", "model.morl", "--out-dir", outDir_};
    CommandContext ctx{args};
    std::span<const std::string> words(args.begin() + 2, args.end());
    Outcome outcome;
    failureInjected = false;
    const std::int64_t before = liveBlocks.load();
    allocationsBeforeFailure = failAt;
    outcome.returned = runCommand(ctx, words);
    allocationsBeforeFailure = -1;
    outcome.blocksLeft = liveBlocks.load() - before;
    outcome.injected = failureInjected;
    outcome.standardError = capture.text();
    return outcome;
  }

  TempDir dir_;
  std::string outDir_ = dir_.file("out");
};

TEST_F(AllocationFailure, EveryFailedAllocationEndsTheRunWithOutOfMemory) {
  ErrorCapture capture(dir_.file("stderr.txt"));
  // The first runs settle what a process allocates once (time zone, colour
  // mode, the output directory's parents).
  Outcome warmUp = run(-1, capture);
  ASSERT_TRUE(warmUp.returned.has_value());
  Outcome reference = run(-1, capture);
  ASSERT_EQ(lastLine(reference.standardError), "info: Completed run of model.morl.")
      << reference.standardError;
  ASSERT_EQ(reference.blocksLeft, 0);
  const std::map<std::string, std::string> expectedFiles = outputFiles(outDir_);
  ASSERT_EQ(expectedFiles.size(), 2u);

  std::int64_t failAt = 0;
  int outOfMemory = 0;
  int completed = 0;
  for (;; ++failAt) {
    Outcome outcome = run(failAt, capture);
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " failed; standard error:\n" +
                 outcome.standardError);
    EXPECT_EQ(outcome.blocksLeft, 0);
    if (!outcome.injected) break;  // every allocation of the run has had its turn
    if (!outcome.returned) {
      EXPECT_EQ(outcome.returned.error(), Error::OutOfMemory);
      ++outOfMemory;
    } else if (lastLine(outcome.standardError) == "info: Completed run of model.morl.") {
      // A failure the run could do without (a log line that was dropped):
      // the output is whole.
      EXPECT_EQ(outputFiles(outDir_), expectedFiles);
      ++completed;
    } else {
      EXPECT_EQ(lastLine(outcome.standardError), "error: Got an error running model.morl: error.OutOfMemory");
      ++outOfMemory;
    }
    if (testing::Test::HasFailure()) break;
  }
  // The sweep reached past the last allocation of a whole run.
  EXPECT_GT(failAt, 50);
  EXPECT_GT(outOfMemory, 0);
  std::fprintf(stdout, "%lld allocations failed in turn: %d runs ended with OutOfMemory, %d completed\n",
               static_cast<long long>(failAt), outOfMemory, completed);
}

}  // namespace
}  // namespace keelo
