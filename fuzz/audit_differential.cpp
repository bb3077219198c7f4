#include "audit_differential.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include <fmt/format.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "harness_support.hpp"
#include "io/value_text.hpp"
#include "model_files.hpp"
#include "project/project.hpp"
#include "run/driver.hpp"
#include "support/spreadsheet_sheets.hpp"

namespace keelo::fuzz {

namespace {

namespace fs = std::filesystem;

unsigned bit(SpreadsheetCause cause) noexcept { return 1u << static_cast<unsigned>(cause); }

// Not causes of their own: the code computes where keelo's result can be
// an infinity or NaN (a quotient, a power, a remainder, float arithmetic
// that overflows) and a spreadsheet's is an error, which the formulas that
// read it pass on (as #DIV/0!, #NUM!, #VALUE!, #N/A ...); the code
// computes with dates.
constexpr unsigned kUndefinedArithmetic = 1u << kSpreadsheetCauseCount;
constexpr unsigned kDates = 2u << kSpreadsheetCauseCount;
constexpr unsigned kNotCauses = kUndefinedArithmetic | kDates;

// Whether the zone's offset from UTC is other than its standard offset of
// today at some time of the years a model's dates reach.
bool zoneOffsetChanges() {
  ::tzset();
  const long standard = -::timezone;
  for (int year = 1899; year <= 2101; ++year) {
    for (int month : {0, 3, 6, 9}) {
      std::tm fields{};
      fields.tm_year = year - 1900;
      fields.tm_mon = month;
      fields.tm_mday = 15;
      fields.tm_isdst = -1;
      const std::time_t time = ::timegm(&fields);
      std::tm local{};
      if (::localtime_r(&time, &local) != nullptr && local.tm_gmtoff != standard) return true;
    }
  }
  return false;
}

bool isComparison(NodeKind kind) noexcept {
  return kind == NodeKind::Gt || kind == NodeKind::Lt || kind == NodeKind::Eq || kind == NodeKind::Gte ||
         kind == NodeKind::Lte || kind == NodeKind::Neq;
}

bool isBinary(NodeKind kind) noexcept {
  return isComparison(kind) || kind == NodeKind::Plus || kind == NodeKind::Minus || kind == NodeKind::Times ||
         kind == NodeKind::Div || kind == NodeKind::Pow;
}

using ColumnKey = std::pair<std::string, std::string>;

// What one column's code does that a spreadsheet may compute otherwise, and
// the columns it reads.
struct CodeFacts {
  unsigned causes = 0;
  std::vector<ColumnKey> reads;
};

// Walks the code as the audit's formula stack does: a value item pushes
// one entry per element (the names of a reference's path each), an
// operator pops its operands and pushes its result.
CodeFacts factsOf(const TableDefinition& definition, const TableColumn& column, std::string_view ownPath) {
  struct Entry {
    std::optional<DataType> type;
    bool rangeMarker = false;
    std::string text;  // a one-element string's content, a path name
  };
  CodeFacts facts;
  std::vector<Entry> stack;
  auto take = [&stack]() {
    KEELO_CHECK(!stack.empty(), "audit differential: an operator without its operand");
    Entry top = std::move(stack.back());
    stack.pop_back();
    return top;
  };
  auto resultType = [&definition](const Operator& op) -> std::optional<DataType> {
    if (op.slot < definition.workColumnSpecs.size()) return definition.workColumnSpecs[op.slot].type;
    return op.resultType;
  };
  for (const RpnItem& item : column.code) {
    if (item.isValue() && item.value().type() == DataType::date) facts.causes |= kDates;
    if (item.isOperator()) {
      const Operator& op = item.op();
      if (resultType(op) == DataType::date) facts.causes |= kDates;
    }
    if (item.isValue()) {
      const Column& value = item.value();
      const std::uint64_t count = value.elementCount();
      if (count == 0) {
        stack.push_back({});
      } else if (count == 1) {
        Entry entry{value.type(), false, {}};
        if (value.type() == DataType::string) entry.text = std::string(value.as<StringCell>()[0].text());
        stack.push_back(std::move(entry));
      } else {
        for (std::uint64_t i = 0; i < count && value.type() == DataType::string; ++i) {
          stack.push_back({DataType::string, false, std::string(value.as<StringCell>()[i].text())});
        }
      }
      continue;
    }
    const Operator& op = item.op();
    const std::optional<DataType> type = resultType(op);
    if (op.kind == NodeKind::Div || op.kind == NodeKind::Pow || op.kind == NodeKind::SpecialFunctionMod) {
      facts.causes |= kUndefinedArithmetic;
    }
    if (isBinary(op.kind)) {
      const Entry right = take();
      const Entry left = take();
      if (isComparison(op.kind) && left.type == DataType::string && right.type == DataType::string) {
        facts.causes |= bit(SpreadsheetCause::textEquality);
      }
    } else if (op.kind == NodeKind::UnaryMinus) {
      take();
    } else if (op.kind == NodeKind::Range) {
      stack.push_back({std::nullopt, true, {}});
      continue;
    } else if (op.kind == NodeKind::T || op.kind == NodeKind::Tn) {
      stack.push_back({DataType::usize, false, {}});
      continue;
    } else if (op.kind == NodeKind::SelfRef) {
      const Entry name = take();
      take();
      facts.reads.emplace_back(std::string(ownPath), name.text);
      stack.push_back({type, false, {}});
      continue;
    } else if (op.kind == NodeKind::HypertableRef) {
      const std::string columnName = take().text;
      std::vector<std::string> names(op.operandCount - 1);
      for (std::size_t i = names.size(); i-- > 0;) names[i] = take().text;
      std::string path;
      for (const std::string& name : names) path += (path.empty() ? "" : ".") + name;
      for (std::size_t axis = 0; axis < names.size(); ++axis) {
        if (take().rangeMarker) {
          take();
          take();
        }
      }
      facts.reads.emplace_back(std::move(path), columnName);
      stack.push_back({type, false, {}});
      continue;
    } else {
      for (std::uint64_t i = 0; i < op.operandCount; ++i) take();
      if (op.kind == NodeKind::SpecialFunctionDays360) facts.causes |= bit(SpreadsheetCause::days360);
      if (op.kind == NodeKind::SpecialFunctionMod && (type == DataType::f32 || type == DataType::f64)) {
        facts.causes |= bit(SpreadsheetCause::floatModulo);
      }
    }
    // Computed (or converted) in single precision.
    if (type == DataType::f32) facts.causes |= bit(SpreadsheetCause::singlePrecision);
    if (type == DataType::f32 || type == DataType::f64) facts.causes |= kUndefinedArithmetic;
    stack.push_back({type, false, {}});
  }
  return facts;
}

bool holdsInfinityOrNan(const Column& column) {
  return column.visit([](const auto& array) {
    using T = typename std::remove_cvref_t<decltype(array)>::Element;
    if constexpr (std::is_floating_point_v<T>) {
      for (std::uint64_t i = 0; i < array.elementCount(); ++i) {
        if (!std::isfinite(array.data()[i])) return true;
      }
    }
    return false;
  });
}

// Every hypertable path of a top-level table with the definition that
// computes it, vtables first.
void collectPaths(const Project& project, const std::string& path, const TableDefinition& definition,
                  std::vector<std::pair<std::string, const TableDefinition*>>& paths) {
  for (const VtableReference& reference : definition.vtableReferences) {
    const TableDefinition* child = project.tables.find(reference.source);
    if (child != nullptr) collectPaths(project, path + "." + reference.name, *child, paths);
  }
  paths.emplace_back(path, &definition);
}

// The causes of every column: its own, and those of every column it reads,
// to a fixed point.
std::map<ColumnKey, unsigned> columnCauses(const Project& project) {
  std::map<ColumnKey, unsigned> causes;
  std::map<ColumnKey, std::vector<ColumnKey>> reads;
  for (const auto& [path, hypertable] : project.hypertables) {
    for (const auto& [name, column] : hypertable.columns()) {
      if (holdsInfinityOrNan(column)) causes[{path, name}] |= bit(SpreadsheetCause::infinityOrNan);
    }
  }
  for (const auto& [path, hypertable] : project.hypertables) {
    for (const auto& [name, column] : hypertable.columns()) {
      if (column.type() == DataType::date) causes[{path, name}] |= kDates;
    }
  }
  std::vector<std::pair<std::string, const TableDefinition*>> paths;
  for (const auto& [name, definition] : project.tables) {
    if (!definition.isVtable) collectPaths(project, name, definition, paths);
  }
  for (const auto& [path, definition] : paths) {
    for (const auto& [name, column] : definition->columns) {
      ColumnKey key{path, name};
      if (column.type == DataType::f32) causes[key] |= bit(SpreadsheetCause::singlePrecision);
      if (column.literal) continue;
      CodeFacts facts = factsOf(*definition, column, path);
      causes[key] |= facts.causes;
      reads[key] = std::move(facts.reads);
    }
  }
  const bool zoneShifts = zoneOffsetChanges();
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& [key, read] : reads) {
      unsigned inherited = causes[key];
      for (const ColumnKey& from : read) {
        auto it = causes.find(from);
        if (it != causes.end()) inherited |= it->second;
      }
      if (inherited != causes[key]) {
        causes[key] = inherited;
        changed = true;
      }
    }
  }
  if (zoneShifts) {
    for (auto& [key, bits] : causes) {
      if (bits & kDates) bits |= bit(SpreadsheetCause::summerTime);
    }
  }
  return causes;
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using CsvRows = std::vector<std::vector<std::string>>;

std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> truth(const std::string& text) {
  if (text == "true" || text == "TRUE") return true;
  if (text == "false" || text == "FALSE") return false;
  return std::nullopt;
}

bool isSpreadsheetError(const std::string& text) {
  return text.starts_with("#") || text.starts_with("Err:");
}

// The errors a spreadsheet computes from an infinity or NaN that it cannot
// hold, and passes on: never a circular reference, a formula it cannot
// read, an unknown name or a reference outside its table.
bool comesFromUndefinedArithmetic(const std::string& error) {
  return error == "#DIV/0!" || error == "#NUM!" || error == "#VALUE!" || error == "#N/A" || error == "Err:502" ||
         error == "Err:504";
}

// keelo's cell and the sheet's show the same value: numbers to the 15
// digits the sheet's CSV keeps, a truth value also as 1 or 0.
bool sameCell(const std::string& keelo, const std::string& sheet, bool singlePrecision) {
  if (keelo == sheet) return true;
  const auto a = number(keelo);
  const auto b = number(sheet);
  if (a && b) {
    // An f32 value in the sheet is that value as a double.
    if (singlePrecision && static_cast<float>(*a) == static_cast<float>(*b)) return true;
    return std::fabs(*a - *b) <= 1e-14 * std::max(std::fabs(*a), std::fabs(*b));
  }
  const auto keeloTruth = truth(keelo);
  const auto sheetTruth = truth(sheet);
  if (keeloTruth && sheetTruth) return *keeloTruth == *sheetTruth;
  if (keeloTruth && b) return *b == (*keeloTruth ? 1.0 : 0.0);
  return false;
}

// The serial of 1970-01-01 00:00, and the seconds of a day.
constexpr double kEpochSerial = 25569;
constexpr double kSecondsPerDay = 86400;

// keelo's date as the local date-time a sheet's serial stands for, with
// its seconds since 1970 of that wall clock.
struct LocalTime {
  std::int64_t wallSeconds = 0;
  std::string text;  // YYYY-MM-DD HH:MM:SS
};

std::optional<LocalTime> localTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return std::nullopt;
  return LocalTime{seconds + local.tm_gmtoff,
                   fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<long>(local.tm_year) + 1900,
                               local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec)};
}

// A serial as the date-time it stands for, to the millisecond.
std::string serialText(double serial) {
  const double wall = std::round((serial - kEpochSerial) * kSecondsPerDay * 1000) / 1000;
  if (!(std::fabs(wall) < 1e15)) return fmt::format("{}", serial);
  const auto whole = static_cast<std::time_t>(std::floor(wall));
  std::tm fields{};
  if (::gmtime_r(&whole, &fields) == nullptr) return fmt::format("{}", serial);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<long>(fields.tm_year) + 1900,
                     fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec,
                     static_cast<int>(std::round((wall - std::floor(wall)) * 1000)));
}

// A date cell and keelo's date, whole: the sheet's serial (to the 15 digits
// its CSV keeps) against keelo's local date-time. A date Excel has no
// serial for is a text cell of its calendar date.
bool sameDate(const LocalTime& keelo, const std::string& keeloText, const std::string& sheet) {
  if (sheet == keeloText) return true;
  const auto serial = number(sheet);
  if (!serial) return false;
  const double expected = static_cast<double>(keelo.wallSeconds) / kSecondsPerDay + kEpochSerial;
  return std::fabs(*serial - expected) <= 1e-14 * std::max(std::fabs(*serial), std::fabs(expected)) + 1e-9;
}

// LibreOffice writes a date cell into CSV to the second, cut rather than
// rounded: a serial a little below a whole second shows the second before.
// The copy for it to recalculate has a number format in place of the date
// format, so that the CSV holds the serials; no formula reads formats.
constexpr std::string_view kDateFormat = "formatCode=\"yyyy-mm-dd\"";
constexpr std::string_view kSerialFormat = "formatCode=\"0.000\"";

struct UnzipClose {
  void operator()(void* archive) const noexcept { ::unzClose(archive); }
};

bool copyWithSerialDates(const std::string& from, const std::string& to) {
  const std::unique_ptr<void, UnzipClose> opened(::unzOpen64(from.c_str()));
  unzFile in = opened.get();
  if (in == nullptr) return false;
  zipFile out = ::zipOpen64(to.c_str(), APPEND_STATUS_CREATE);
  bool ok = out != nullptr;
  int at = ::unzGoToFirstFile(in);
  for (; ok && at == UNZ_OK; at = ::unzGoToNextFile(in)) {
    unz_file_info64 info{};
    char name[512];
    ok = ::unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
         info.uncompressed_size < (1u << 31) && ::unzOpenCurrentFile(in) == UNZ_OK;
    if (!ok) break;
    std::string bytes(info.uncompressed_size, '\0');
    const int read =
        bytes.empty() ? 0 : ::unzReadCurrentFile(in, bytes.data(), static_cast<unsigned>(bytes.size()));
    ok = ::unzCloseCurrentFile(in) == UNZ_OK && read == static_cast<int>(bytes.size());
    if (std::string_view(name) == "xl/styles.xml") {
      for (std::size_t found = bytes.find(kDateFormat); found != std::string::npos;
           found = bytes.find(kDateFormat, found + kSerialFormat.size())) {
        bytes.replace(found, kDateFormat.size(), kSerialFormat);
      }
    }
    zip_fileinfo entry{};
    ok = ok &&
         ::zipOpenNewFileInZip64(out, name, &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
         ::zipWriteInFileInZip(out, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         ::zipCloseFileInZip(out) == ZIP_OK;
  }
  ok = ok && at == UNZ_END_OF_LIST_OF_FILE;
  // Closing writes the archive's directory: its result counts.
  if (out != nullptr && ::zipClose(out, nullptr) != ZIP_OK) ok = false;
  return ok;
}

}  // namespace

std::string_view causeName(SpreadsheetCause cause) noexcept {
  switch (cause) {
    case SpreadsheetCause::infinityOrNan: return "an infinity or NaN";
    case SpreadsheetCause::singlePrecision: return "single precision";
    case SpreadsheetCause::days360: return "DAYS360 at the end of February";
    case SpreadsheetCause::floatModulo: return "float MOD";
    case SpreadsheetCause::textEquality: return "text equality";
    case SpreadsheetCause::summerTime: return "summer time";
  }
  return "?";
}

AuditedRun runAudited(std::string_view module, std::span<const std::pair<std::string, std::string>> files,
                      const std::string& directory, const std::string& name) {
  AuditedRun run;
  run.name = name;
  run.outDir = directory + "/out";
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  GeneratedModel model{std::string(module), {files.begin(), files.end()}};
  if (!writeModel(model, directory)) {
    std::fprintf(stderr, "audit differential: cannot write %s\n", directory.c_str());
    std::abort();
  }
  RunOptions options;
  options.modulePath = directory + "/m.morl";
  options.audit = true;
  options.timestamp = false;
  options.writeAllVtables = true;
  options.writeAllInputs = true;
  options.outName = name;
  options.outDir = run.outDir;
  options.outFt = OutputFileType::csv;
  auto project = Project::init(runContext(), std::move(options));
  if (!project) {
    run.error = project.error();
    return run;
  }
  if (auto ran = executeProject(*project); !ran) run.error = ran.error();
  for (const auto& [path, hypertable] : project->hypertables) {
    const std::string* shortName = project->sheetNames.find(path);
    run.sheetOf[path] = shortName != nullptr ? *shortName : path;
    for (const auto& [column, values] : hypertable.columns()) {
      if (values.type() == DataType::f32) run.singlePrecisionColumns.insert({path, column});
      if (const auto* dates = values.tryAs<Date>()) {
        std::vector<std::int64_t>& seconds = run.dateSeconds[{path, column}];
        for (std::uint64_t i = 0; i < dates->elementCount(); ++i) {
          seconds.push_back(static_cast<std::int64_t>(dates->data()[i]));
        }
      }
    }
  }
  run.causes = columnCauses(*project);
  const std::string workbook = run.outDir + "/" + name + "-audit.xlsx";
  if (fs::exists(workbook)) {
    // The same file name: the sheets' CSV files are named after it.
    const std::string copy = directory + "/serial-dates/" + name + "-audit.xlsx";
    fs::create_directories(directory + "/serial-dates");
    if (!copyWithSerialDates(workbook, copy)) {
      std::fprintf(stderr, "audit differential: cannot copy %s\n", workbook.c_str());
      std::abort();
    }
    run.workbook = copy;
  }
  return run;
}

AuditComparison compareAudit(const AuditedRun& run, const std::string& sheetsDir) {
  AuditComparison comparison;
  const std::string prefix = run.name + ".";
  std::error_code ignored;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(run.outDir, ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(prefix) && file.ends_with(".csv")) files.insert(file);
  }
  for (const std::string& file : files) {
    const std::string path = file.substr(prefix.size(), file.size() - prefix.size() - 4);
    auto sheetName = run.sheetOf.find(path);
    const std::string sheetFile =
        fmt::format("{}/{}-audit-{}.csv", sheetsDir, run.name, sheetName != run.sheetOf.end() ? sheetName->second : path);
    const CsvRows keelo = test::parseCsv(readBytes(run.outDir + "/" + file));
    if (!fs::exists(sheetFile)) {
      comparison.unexplained.push_back(fmt::format("{}: no sheet ({})", path, sheetFile));
      continue;
    }
    const CsvRows sheet = test::parseCsv(readBytes(sheetFile));
    if (keelo.empty()) continue;
    const std::vector<std::string>& header = keelo.front();
    for (std::size_t r = 1; r < keelo.size(); ++r) {
      for (std::size_t c = 0; c < header.size() && c < keelo[r].size(); ++c) {
        ++comparison.compared;
        std::string expected = keelo[r][c];
        std::string shown = r < sheet.size() && c < sheet[r].size() ? sheet[r][c] : std::string("<none>");
        auto causes = run.causes.find({path, header[c]});
        if (causes == run.causes.end() || (causes->second & ~kNotCauses) == 0) ++comparison.strict;
        // A date the C library cannot break down into local time is compared
        // as the text keelo shows for it.
        const auto dates = run.dateSeconds.find({path, header[c]});
        std::optional<LocalTime> date;
        if (dates != run.dateSeconds.end() && r - 1 < dates->second.size()) {
          const auto value = static_cast<Date>(dates->second[r - 1]);
          date = localTime(dates->second[r - 1]);
          // keelo's CSV shows the calendar date of the value kept for its row.
          char calendar[kDateTextCapacity];
          const std::size_t length = date ? formatLocalDate(value, calendar) : 0;
          if (date && expected != std::string_view(calendar, length)) {
            comparison.unexplained.push_back(
                fmt::format("{} row {} column {}: keelo {}, but its date value is {}", path, r, header[c],
                            expected, date->text));
            continue;
          }
        }
        if (date ? sameDate(*date, expected, shown)
                 : sameCell(expected, shown, run.singlePrecisionColumns.contains({path, header[c]}))) {
          ++comparison.equal;
          continue;
        }
        if (date) {
          expected = date->text;
          if (const auto serial = number(shown)) shown = serialText(*serial);
        }
        const unsigned bits = causes != run.causes.end() ? causes->second : 0;
        // A spreadsheet error is explained only by what no cell can hold:
        // an infinity or NaN keelo stored, or one it computed on the way.
        unsigned usable = bits & ~kNotCauses;
        if (isSpreadsheetError(shown)) {
          const bool undefined =
              (bits & (kUndefinedArithmetic | bit(SpreadsheetCause::infinityOrNan))) != 0;
          usable = undefined && comesFromUndefinedArithmetic(shown) ? bit(SpreadsheetCause::infinityOrNan) : 0;
        }
        if (usable == 0) {
          comparison.unexplained.push_back(
              fmt::format("{} row {} column {}: keelo {}, sheet {}", path, r, header[c], expected, shown));
          continue;
        }
        for (std::size_t k = 0; k < kSpreadsheetCauseCount; ++k) {
          if (usable & (1u << k)) {
            ++comparison.explained[k];
            comparison.explainedLines.push_back(fmt::format("{} row {} column {}: keelo {}, sheet {} ({})", path, r,
                                                            header[c], expected, shown,
                                                            causeName(static_cast<SpreadsheetCause>(k))));
            break;
          }
        }
      }
    }
  }
  return comparison;
}

}  // namespace keelo::fuzz
