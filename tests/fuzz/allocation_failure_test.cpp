// Out of memory at every allocation of a small run. Two runs are swept: a
// module with a config block and two inputs, parsed and read and written
// back as CSV; and a module whose tables compute over an input (a vtable,
// lookups, conditional sums, dates) and are written as CSV with the audit
// workbook. The allocation functions of this binary fail the n-th
// allocation once, for n = 0, 1, 2 ... until a run makes fewer than n
// allocations. Every run must end with error.OutOfMemory named on its last
// line, or complete with the same output files as an undisturbed run; it
// must leave no block behind and never crash.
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

// Inputs only: read, then written back.
constexpr const char* kInputsModule = R"(config {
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

// Tables computed over an input, a vtable per policy, and their audit.
constexpr const char* kTablesModule = R"(config {
    out_ft: "csv";
    audit: true;
}
input policies {
    columns: { id <string>; issue <date>; age <i32>; face <f64>; plan <string>; active <bool>; }
}
table plans {
    nrows: 2;
    columns: {
        code <string>: ["A", "B"];
        factor <f32>: [0.5, 1.25];
    }
}
vtable years {
    nrows: 3;
    columns: {
        value <f64>: policies.face[t1] * 1.03 ^ t;
        cum <f64>: $if(t == 0, self.value[t], self.cum[$max(t - 1, 0)] + self.value[t]);
        due <date>: $date(2020 + t, $mod(policies.age[t1], 12) + 1, 1);
    }
}
table projection {
    nrows: policies;
    vtable: {
        source: years;
    }
    columns: {
        factor <f32>: $lookup(plans.factor[:], plans.code[:] == policies.plan[t]);
        same_plan <f64>: $sumifs(policies.face[:], policies.plan[:] == policies.plan[t]);
        total <f64>: $sum(projection.years.value[:, t]);
        peak <f64>: $max_range(projection.years.cum[:, t]);
        d360 <i32>: $days360(policies.issue[t], projection.years.due[2, t]);
        kept <f64>: $if(policies.active[t], self.total[t] * self.factor[t], 0);
        label <string>: $if(policies.active[t], policies.id[t], "none");
    }
}
)";
constexpr const char* kPolicies =
    "id,issue,age,face,plan,active\n"
    "P1,2019-03-15,40,1000.5,A,true\n"
    "P2,2020-12-31,55,2500,B,false\n"
    "P3,2018-02-28,33,750.25,A,yes\n";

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
// (a message lost to a failed allocation is allowed). A workbook records
// when it was written: only its presence is compared.
std::map<std::string, std::string> outputFiles(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("LOG -- ")) continue;
    files[name] = name.ends_with(".xlsx") ? std::string("workbook") : test::readFile(entry.path().string());
  }
  return files;
}

struct Outcome {
  Result<ExitStatus> returned;
  std::string standardError;
  std::int64_t blocksLeft = 0;
  bool injected = false;
};

using Files = std::map<std::string, std::string>;

class AllocationFailure : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NO_COLOR", "1", 1);
    ::setenv("TZ", "Asia/Tokyo", 1);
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

  // Fails every allocation of a run of the module over the files in turn;
  // returns the number of allocations the sweep went through.
  std::int64_t sweep(const std::string& module, const Files& inputs, std::size_t outputCount) {
    test::writeFile(dir_.file("model.morl"), module);
    for (const auto& [name, bytes] : inputs) test::writeFile(dir_.file(name), bytes);
    ErrorCapture capture(dir_.file("stderr.txt"));
    // The first runs settle what a process allocates once (time zone, colour
    // mode, the output directory's parents).
    Outcome warmUp = run(-1, capture);
    EXPECT_TRUE(warmUp.returned.has_value()) << warmUp.standardError;
    Outcome reference = run(-1, capture);
    EXPECT_EQ(lastLine(reference.standardError), "info: Completed run of model.morl.") << reference.standardError;
    EXPECT_EQ(reference.blocksLeft, 0);
    const Files expectedFiles = outputFiles(outDir_);
    EXPECT_EQ(expectedFiles.size(), outputCount);
    if (testing::Test::HasFailure()) return 0;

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
    EXPECT_GT(outOfMemory, 0);
    std::fprintf(stdout, "%lld allocations failed in turn: %d runs ended with OutOfMemory, %d completed\n",
                 static_cast<long long>(failAt), outOfMemory, completed);
    return failAt;
  }

  TempDir dir_;
  std::string outDir_ = dir_.file("out");
};

TEST_F(AllocationFailure, ReadingInputsEndsWithOutOfMemoryAtEveryAllocation) {
  // The sweep reached past the last allocation of a whole run.
  EXPECT_GT(sweep(kInputsModule, {{"rates.csv", kRates}, {"plans.csv", kPlans}}, 2), 50);
}

TEST_F(AllocationFailure, ComputingTablesAndTheAuditEndsWithOutOfMemoryAtEveryAllocation) {
  // Two tables as CSV and the audit workbook.
  EXPECT_GT(sweep(kTablesModule, {{"policies.csv", kPolicies}}, 3), 300);
}

}  // namespace
}  // namespace keelo
