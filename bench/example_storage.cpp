// Runs a module in process, as `keelo run <module> --out-ft csv --out-dir
// <dir>` would, and prints the bytes of column storage its hypertables hold
// at the end of the run (bench/run_example.sh reports it beside the timing),
// the run's time, and the memory floor: allocating the same column arrays
// and writing each cell once, row by row as the steps store them.
//
// usage: bench_example_storage <module.morl> <output directory>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "platform/zeroed_memory.hpp"
#include "project/project.hpp"
#include "run/driver.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_example_storage <module.morl> <output directory>\n");
    return 2;
  }
  const std::vector<std::string> args{"keelo", "run", argv[1]};
  keelo::RunOptions options;
  options.modulePath = argv[1];
  options.outDir = argv[2];
  options.outFt = keelo::OutputFileType::csv;
  auto project = keelo::Project::init(keelo::CommandContext{args}, std::move(options));
  if (!project) return 1;
  const auto start = std::chrono::steady_clock::now();
  if (auto ran = keelo::executeProject(*project); !ran) return 1;
  const double runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Per hypertable, the (rows, cells, width) of each column array.
  struct Array {
    std::uint64_t rows;
    std::uint64_t count;
    std::size_t width;
  };
  std::vector<std::vector<Array>> tables;
  std::uint64_t bytes = 0;
  for (const auto& [name, hypertable] : project->hypertables) {
    tables.emplace_back();
    for (const auto& [column, values] : hypertable.columns()) {
      values.visit([&](const auto& array) {
        using Element = typename std::remove_cvref_t<decltype(array)>::Element;
        if (array.elementCount() == 0) return;
        tables.back().push_back({array.shape()[0], array.elementCount(), sizeof(Element)});
        bytes += array.elementCount() * sizeof(Element);
      });
    }
  }
  // The floor: the same arrays, every cell written once in the order the
  // steps store them (row t of every column, then row t + 1).
  const auto floorStart = std::chrono::steady_clock::now();
  for (const std::vector<Array>& arrays : tables) {
    if (arrays.empty()) continue;
    std::vector<unsigned char*> blocks;
    for (const Array& array : arrays) {
      blocks.push_back(static_cast<unsigned char*>(keelo::platform::allocateZeroed(array.count * array.width)));
      if (blocks.back() == nullptr) return 1;
    }
    const std::uint64_t rows = arrays[0].rows;
    for (std::uint64_t t = 0; t < rows; ++t) {
      for (std::size_t c = 0; c < arrays.size(); ++c) {
        const Array& array = arrays[c];
        const std::uint64_t parents = array.count / array.rows;
        for (std::uint64_t e = 0; e < parents; ++e) {
          std::memset(blocks[c] + (t + array.rows * e) * array.width, 1, array.width);
        }
      }
    }
    for (std::size_t c = 0; c < arrays.size(); ++c) {
      keelo::platform::releaseZeroed(blocks[c], arrays[c].count * arrays[c].width);
    }
  }
  const double floorSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - floorStart).count();
  std::printf("hypertable storage: %llu bytes\n", static_cast<unsigned long long>(bytes));
  std::printf("run: %.3f s, memory floor: %.3f s, ratio %.2f\n", runSeconds, floorSeconds, runSeconds / floorSeconds);
  return 0;
}
