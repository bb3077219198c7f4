// Runs a module in process, as `keelo run <module> --out-ft csv --out-dir
// <dir>` would, and prints the bytes of column storage its hypertables hold
// at the end of the run (bench/run_example.sh reports it beside the timing).
//
// usage: bench_example_storage <module.morl> <output directory>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "columns/hypertable.hpp"
#include "run/driver.hpp"
#include "run/project.hpp"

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
  if (auto ran = keelo::executeProject(*project); !ran) return 1;
  std::uint64_t bytes = 0;
  for (const auto& [name, hypertable] : project->hypertables) {
    for (const auto& [column, values] : hypertable.columns()) {
      bytes += values.visit([](const auto& array) {
        using Element = typename std::remove_cvref_t<decltype(array)>::Element;
        return array.elementCount() * sizeof(Element);
      });
    }
  }
  std::printf("hypertable storage: %llu bytes\n", static_cast<unsigned long long>(bytes));
  return 0;
}
