#include "csv_input_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "columns/hypertable.hpp"
#include "harness_support.hpp"
#include "io/csv_reader.hpp"
#include "io/csv_table_writer.hpp"
#include "project/definitions.hpp"

namespace keelo::fuzz {

namespace {

struct ColumnSpec {
  std::string_view name;
  DataType type;
  const char* informat;  // date columns only
};

constexpr ColumnSpec kColumns[] = {
    {"f32", DataType::f32, nullptr},      {"i32", DataType::i32, nullptr},
    {"f64", DataType::f64, nullptr},      {"i64", DataType::i64, nullptr},
    {"date", DataType::date, "%Y-%m-%d"}, {"string", DataType::string, nullptr},
    {"bool", DataType::boolean, nullptr}, {"usize", DataType::usize, nullptr},
    {"dmy", DataType::date, "%d/%m/%Y"},  {"stamp", DataType::date, "%Y-%m-%dT%H:%M:%S"},
    {"ymd", DataType::date, "%Y%m%d"},    {"month", DataType::date, "%b %d %Y %I:%M %p"},
};
static_assert(std::size(kColumns) == std::size(kCsvColumnNames));

[[noreturn]] void setupFailed(const char* what) {
  std::fprintf(stderr, "keelo fuzz: %s\n", what);
  std::abort();
}

const InputDefinition& definition() {
  static const InputDefinition instance = [] {
    InputDefinition made;
    for (const ColumnSpec& spec : kColumns) {
      InputColumn column;
      column.type = spec.type;
      if (spec.informat != nullptr) column.informat = spec.informat;
      if (!made.addColumn(spec.name, std::move(column))) setupFailed("cannot build the input definition");
    }
    return made;
  }();
  return instance;
}

}  // namespace

Result<void> runCsvInput(std::string_view bytes) {
  // Local time is read by the date columns: keep it the same everywhere.
  static const bool utc = (::setenv("TZ", "UTC", 1), ::tzset(), true);
  (void)utc;
  static const std::string inputPath = scratchDirectory() + "/input.csv";
  static const std::string outputPath = scratchDirectory() + "/output.csv";
  writeScratchFile("input.csv", bytes);

  const InputDefinition& input = definition();
  Hypertable hypertable = Hypertable::init(HypertableKind::input);
  for (const auto& [name, column] : input.columns) {
    if (!hypertable.addColumn(name, column.type)) setupFailed("cannot build the input hypertable");
  }
  MessageCheck check;
  Result<void> read = readCsvInput(hypertable, input, inputPath);
  check.expectMessageFor(read, "reading the CSV input");
  if (!read) return read;
  if (!hypertable.shape() || hypertable.shape()->size() != 1)
    setupFailed("the input hypertable has no row axis");
  // The scratch file is always writable: a failure other than memory is a
  // fault of the writer.
  Result<void> written = writeTableCsv(hypertable, outputPath);
  if (!written && written.error() != Error::OutOfMemory) {
    std::fprintf(stderr, "keelo fuzz: writing the input back failed with error.%s\n",
                 std::string(errorName(written.error())).c_str());
    std::abort();
  }
  return written;
}

}  // namespace keelo::fuzz
