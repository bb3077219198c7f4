// Reading a CSV input of 1,000,000 rows and 10 numeric columns, against
// reading the same file's bytes alone; and an input of 1,000,000 dates.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "columns/hypertable.hpp"
#include "io/csv_reader.hpp"
#include "io/read_file.hpp"
#include "platform/file.hpp"
#include "project/definitions.hpp"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kColumns = 10;

// Writes the input on the first call and returns the same path afterwards, since a static local is
// initialised once. Callers may come in any order, and a filtered run still gets its file. It is
// left in the temporary directory and overwritten by the next process.
const std::string& csvPath() {
  static const std::string path = [] {
    std::string file = (std::filesystem::temp_directory_path() / "keelo_bench_io_csv_reader.csv").string();
    // A fixed seed gives the same cells on each run with the same standard library, so timings can
    // be compared.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> amounts(0.0, 100000.0);
    std::uniform_int_distribution<int> counts(-5000, 5000);
    std::string text;
    // Builds the header c0,c1,...,c9; the definition in BM_ReadCsvInput uses these same names.
    for (int c = 0; c < kColumns; ++c) text += fmt::format("{}c{}", c ? "," : "", c);
    text += "\r\n";
    for (int r = 0; r < kRows; ++r) {
      // Columns 0-6 floats, 7-9 integers.
      for (int c = 0; c < kColumns; ++c) {
        if (c) text += ',';
        if (c < 7) {
          fmt::format_to(std::back_inserter(text), "{:.4f}", amounts(random));
        } else {
          fmt::format_to(std::back_inserter(text), "{}", counts(random));
        }
      }
      text += "\r\n";
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    // A short write aborts, because a truncated file would be read faster and give a false figure.
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
    return file;
  }();
  return path;
}

std::int64_t fileSize() { return static_cast<std::int64_t>(std::filesystem::file_size(csvPath())); }

void BM_ReadCsvInput(benchmark::State& state) {
  keelo::InputDefinition definition;
  for (int c = 0; c < kColumns; ++c) {
    keelo::InputColumn column;
    // The split at column 7 has to match the generator's: c0 to c6 hold decimals, c7 to c9
    // integers.
    column.type = c < 7 ? keelo::DataType::f64 : keelo::DataType::i64;
    if (!definition.addColumn(fmt::format("c{}", c), std::move(column))) std::abort();
  }
  const std::string& path = csvPath();
  for (auto _ : state) {
    // A fresh hypertable per iteration, so that rows do not pile up from one read to the next. Its
    // creation and release are part of the measured time.
    keelo::Hypertable hypertable = keelo::Hypertable::init(keelo::HypertableKind::input);
    for (const auto& [name, column] : definition.columns) {
      if (!hypertable.addColumn(name, column.type)) std::abort();
    }
    if (!keelo::readCsvInput(hypertable, definition, path)) std::abort();
    benchmark::DoNotOptimize(hypertable.elementCount());
  }
  // Uses the size of the file, as BM_ReaderFileBytes does, so the two rates are directly
  // comparable.
  state.SetBytesProcessed(state.iterations() * fileSize());
}
// Wall-clock time, so that waiting for the file counts too.
BENCHMARK(BM_ReadCsvInput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Days of 1970 to 2035 in random order, in a zone with summer time: the
// cells of a column of issue or birth dates.
const std::string& datePath() {
  static const std::string path = [] {
    std::string file = (std::filesystem::temp_directory_path() / "keelo_bench_io_csv_dates.csv").string();
    std::mt19937_64 random(42);
    // Both ends are included: day 0 is 1970-01-01 and day 23725 is 2034-12-16.
    std::uniform_int_distribution<int> days(0, 65 * 365);
    std::string text = "d\r\n";
    for (int r = 0; r < kRows; ++r) {
      // Noon UTC of the day, turned back into fields by gmtime_r. The text therefore does not
      // depend on the TZ the caller has set: day 1 gives 1970-01-02.
      const std::time_t noon = static_cast<std::time_t>(days(random)) * 86400 + 43200;
      std::tm fields{};
      if (::gmtime_r(&noon, &fields) == nullptr) std::abort();
      // A row is 12 bytes with its line end, so the file has 12,000,003 bytes including the 3 of
      // the header.
      fmt::format_to(std::back_inserter(text), "{:04}-{:02}-{:02}\r\n", fields.tm_year + 1900,
                     fields.tm_mon + 1, fields.tm_mday);
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
    return file;
  }();
  return path;
}

// Sets the zone before the first read. The change applies to the whole process and stays in force
// for benchmarks that run later.
void BM_ReadCsvDates(benchmark::State& state) {
  ::setenv("TZ", "Europe/Lisbon", 1);
  ::tzset();
  keelo::InputDefinition definition;
  keelo::InputColumn column;
  column.type = keelo::DataType::date;
  if (!definition.addColumn("d", std::move(column))) std::abort();
  const std::string& path = datePath();
  for (auto _ : state) {
    keelo::Hypertable hypertable = keelo::Hypertable::init(keelo::HypertableKind::input);
    if (!hypertable.addColumn("d", keelo::DataType::date)) std::abort();
    if (!keelo::readCsvInput(hypertable, definition, path)) std::abort();
    benchmark::DoNotOptimize(hypertable.elementCount());
  }
  // Takes the size of the dates file itself; fileSize() would give that of the ten-column one.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadCsvDates)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the file's bytes read into memory as the reader reads them,
// nothing parsed.
void BM_ReaderFileBytes(benchmark::State& state) {
  const std::string& path = csvPath();
  for (auto _ : state) {
    // The bytes are held by a variable of the loop body, so each iteration reads the file anew.
    auto bytes = keelo::readFileAlloc(path);
    if (!bytes) std::abort();
    benchmark::DoNotOptimize(bytes->text().data());
  }
  state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_ReaderFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
