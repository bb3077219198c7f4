/*
 * Parses arbitrary bytes as the CSV file of a twelve-column input, writes the resulting hypertable
 * out again and checks that a second read gives the same cells. kColumns yields two definitions:
 * the declared one reads the given bytes, and the written one, with its dates in the default
 * informat, reads the writer's output. Rejected bytes are a normal outcome and come back as an
 * error, whereas a broken round trip aborts the process. The definitions and scratch paths are
 * built once and reused by later calls, while the hypertables are new on each call.
 */
#include "csv_input_harness.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <string>
#include <utility>

#include "columns/hypertable.hpp"
#include "harness_support.hpp"
#include "io/csv_reader.hpp"
#include "io/csv_table_writer.hpp"
#include "project/definitions.hpp"

namespace keelo::fuzz {

namespace {

struct HarnessColumn {
  std::string_view name;
  DataType type;
  const char* informat;  // date columns only
};

constexpr HarnessColumn kColumns[] = {
    {"f32", DataType::f32, nullptr},      {"i32", DataType::i32, nullptr},
    {"f64", DataType::f64, nullptr},      {"i64", DataType::i64, nullptr},
    {"date", DataType::date, "%Y-%m-%d"}, {"string", DataType::string, nullptr},
    {"bool", DataType::boolean, nullptr}, {"usize", DataType::usize, nullptr},
    {"dmy", DataType::date, "%d/%m/%Y"},  {"stamp", DataType::date, "%Y-%m-%dT%H:%M:%S"},
    {"ymd", DataType::date, "%Y%m%d"},    {"month", DataType::date, "%b %d %Y %I:%M %p"},
};
// Compares only the two lengths: a renamed or reordered column has to be changed here and in
// kCsvColumnNames by hand.
static_assert(std::size(kColumns) == std::size(kCsvColumnNames));

[[noreturn]] void setupFailed(const char* what) {
  std::fprintf(stderr, "keelo fuzz: %s\n", what);
  std::abort();
}

// The harness's columns as an input declares them, each date with its own
// informat, or as keelo's CSV writer writes them back (every date in the
// default informat).
enum class DateInformats { declared, written };

// Columns with a null informat keep InputColumn's default. For the others the argument decides:
// "dmy" gets %d/%m/%Y when declared and kDefaultDateInformat when written. Names, types and order
// are the same in both definitions.
InputDefinition makeDefinition(DateInformats dates) {
  InputDefinition made;
  for (const HarnessColumn& entry : kColumns) {
    InputColumn column;
    column.type = entry.type;
    if (entry.informat != nullptr) {
      column.informat = dates == DateInformats::written ? std::string(kDefaultDateInformat) : entry.informat;
    }
    if (!made.addColumn(entry.name, std::move(column))) setupFailed("cannot build the input definition");
  }
  return made;
}

// The written file's columns: every date as the writer writes it.
const InputDefinition& writtenDefinition() {
  static const InputDefinition instance = makeDefinition(DateInformats::written);
  return instance;
}

Hypertable emptyInput(const InputDefinition& input) {
  Hypertable hypertable = Hypertable::init(HypertableKind::input);
  for (const auto& [name, column] : input.columns) {
    if (!hypertable.addColumn(name, column.type)) setupFailed("cannot build the input hypertable");
  }
  return hypertable;
}

constexpr std::int64_t kSecondsPerDay = 86400;
// Years the writer's %Y text reads back with %Y: four digits at most, no sign.
constexpr std::int64_t kFirstReadableDay = -719528;   // 0000-01-01
constexpr std::int64_t kLastReadableDay = 2932896;    // 9999-12-31

// Division truncates toward zero, so a negative remainder takes off one more day to round down: -1
// gives 0 - 1 = -1, -86400 gives -1 - 0 = -1, and 86399 gives 0. This is the local calendar day
// only because runCsvInput sets the zone to UTC.
std::int64_t dayOf(Date date) {
  auto seconds = static_cast<std::int64_t>(date);
  return seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
}

// One date out of range makes the caller skip the read-back of the whole table, not just of that
// cell.
bool datesReadable(const Hypertable& hypertable) {
  for (const auto& [name, column] : hypertable.columns()) {
    if (column.type() != DataType::date) continue;
    const auto& dates = column.as<Date>();
    for (std::uint64_t i = 0; i < dates.elementCount(); ++i) {
      std::int64_t day = dayOf(dates[i]);
      if (day < kFirstReadableDay || day > kLastReadableDay) return false;
    }
  }
  return true;
}

template <class T>
bool sameCell(const T& written, const T& read) {
  // Comparing bits tells -0.0 from 0.0, which == would not. A NaN only has to read back as some
  // NaN, since its text need not carry the sign or payload.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(written)) return std::isnan(read);
    return std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(written) ==
           std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(read);
  } else if constexpr (std::is_same_v<T, StringCell>) {
    return written.text() == read.text();
  } else if constexpr (std::is_same_v<T, Date>) {
    return dayOf(written) == dayOf(read);  // the file holds the calendar day only
  } else {
    return written == read;
  }
}

// The written file read back holds the same cells.
void checkReadsBack(const Hypertable& written, const std::string& path) {
  Hypertable read = emptyInput(writtenDefinition());
  // The constructor empties the log, so an error line from the first read cannot satisfy this
  // check.
  MessageCheck check;
  Result<void> back = readCsvInput(read, writtenDefinition(), path);
  check.expectMessageFor(back, "reading the written CSV back");
  if (!back) {
    // Running out of memory says nothing about the written file, so the comparison is dropped.
    if (back.error() == Error::OutOfMemory) return;
    std::fprintf(stderr, "keelo fuzz: the written CSV does not read back: error.%s\n",
                 std::string(errorName(back.error())).c_str());
    std::abort();
  }
  if (read.shape() != written.shape()) setupFailed("the written CSV reads back with another row count");
  for (const auto& [name, column] : written.columns()) {
    const Column* other = read.findColumn(name);
    if (other == nullptr) setupFailed("a written column is not read back");
    column.visit([&](const auto& array) {
      using T = typename std::remove_cvref_t<decltype(array)>::Element;
      // Both tables take their types from kColumns, so the T of the written column also fits the
      // one read back; the shape check above keeps i within its rows.
      const auto& readArray = other->as<T>();
      for (std::uint64_t i = 0; i < array.elementCount(); ++i) {
        if (!sameCell(array[i], readArray[i])) {
          std::fprintf(stderr, "keelo fuzz: column %s row %llu reads back differently\n",
                       std::string(name).c_str(), static_cast<unsigned long long>(i));
          std::abort();
        }
      }
    });
  }
}

const InputDefinition& definition() {
  static const InputDefinition instance = makeDefinition(DateInformats::declared);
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
  Hypertable hypertable = emptyInput(input);
  {
    // The block ends this check, and its hold on the log file, before checkReadsBack attaches the
    // same file again.
    MessageCheck check;
    Result<void> read = readCsvInput(hypertable, input, inputPath);
    check.expectMessageFor(read, "reading the CSV input");
    if (!read) return read;
  }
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
  // Skipped after a failed write, which can only be OutOfMemory at this point; that error is still
  // returned below.
  if (written && datesReadable(hypertable)) checkReadsBack(hypertable, outputPath);
  return written;
}

}  // namespace keelo::fuzz
