// A whole table run: a top-level table of 10,000 rows with a vtable of 120
// rows under it (reading a table of 10,000 policies' data), 20 arithmetic columns with self and table references, run
// through the real driver (parse, compile, evaluate, write the top table as
// CSV). Next to it, the memory floor: allocating the same vtable cells and
// writing each once, in the order the evaluator stores them (step by step,
// every parent row of a step).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/zeroed_memory.hpp"
#include "project/project.hpp"
#include "run/driver.hpp"

namespace {

constexpr std::uint64_t kPolicies = 10'000;
constexpr std::uint64_t kMonths = 120;
constexpr std::uint64_t kColumns = 20;

std::string moduleText() {
  std::string text = "table data {\n  nrows: " + std::to_string(kPolicies) +
                     ";\n  columns: {\n"
                     "    base <float>: t * 1.5 + 100;\n"
                     "    rate <float>: 0.001 + t / 1000000;\n  }\n}\n"
                     "vtable m {\n  nrows: " + std::to_string(kMonths) + ";\n  columns: {\n"
                     "    c1 <float>: data.base[t1] * (1 + data.rate[t1]) ^ t;\n"
                     "    c2 <float>: self.c2[t - (t > 0)] + self.c1[t] * 0.5;\n";
  for (std::uint64_t c = 3; c <= kColumns; ++c) {
    const std::string name = "    c" + std::to_string(c) + " <float>: ";
    const std::string a = "self.c" + std::to_string(c - 1) + "[t]";
    const std::string b = "self.c" + std::to_string(c - 2) + "[t]";
    switch (c % 4) {
      case 0: text += name + a + " * 1.0001 - " + b + " / 3;\n"; break;
      case 1: text += name + "(" + a + " + " + b + ") * data.rate[t1];\n"; break;
      case 2: text += name + a + " - self.c1[t - (t > 0)] + t;\n"; break;
      default: text += name + "-" + a + " + " + b + " * (t1 + 1);\n"; break;
    }
  }
  text += "  }\n}\n"
          "table pol {\n  nrows: " + std::to_string(kPolicies) +
          ";\n  vtable: { source: m; }\n  columns: {\n"
          "    last <float>: pol.m.c20[" + std::to_string(kMonths - 1) + ", t];\n  }\n}\n";
  return text;
}

struct Workspace {
  Workspace() {
    dir = std::filesystem::temp_directory_path() / ("keelo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "bench.morl") << moduleText();
  }
  ~Workspace() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

void tableRun(benchmark::State& state) {
  Workspace workspace;
  const std::vector<std::string> args{"keelo", "run"};
  for (auto _ : state) {
    keelo::RunOptions options;
    options.modulePath = (workspace.dir / "bench.morl").string();
    options.outDir = workspace.dir.string();
    options.outFt = keelo::OutputFileType::csv;
    auto project = keelo::Project::init(keelo::CommandContext{args}, std::move(options));
    if (!project) {
      state.SkipWithError("run context failed");
      return;
    }
    auto ran = keelo::executeProject(*project);
    if (!ran) {
      state.SkipWithError("run failed");
      return;
    }
  }
  const auto cells = static_cast<double>(kPolicies * kMonths * kColumns);
  state.counters["cells_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["storage_bytes"] = static_cast<double>(kPolicies * kMonths * (kColumns + 2) * 8);
}

void memoryFloor(benchmark::State& state) {
  for (auto _ : state) {
    // The same allocator as the hypertables' columns.
    constexpr std::size_t kBytes = kPolicies * kMonths * sizeof(double);
    std::vector<double*> columns(kColumns);
    for (auto& column : columns) column = static_cast<double*>(keelo::platform::allocateZeroed(kBytes));
    for (std::uint64_t t = 0; t < kMonths; ++t) {
      for (double* column : columns) {
        for (std::uint64_t e = 0; e < kPolicies; ++e) column[t + kMonths * e] = static_cast<double>(t + e);
      }
    }
    benchmark::DoNotOptimize(columns.data());
    benchmark::ClobberMemory();
    for (double* column : columns) keelo::platform::releaseZeroed(column, kBytes);
  }
  const auto cells = static_cast<double>(kPolicies * kMonths * kColumns);
  state.counters["cells_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(tableRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(memoryFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
