#include "io/csv_table_writer.hpp"

#include <string_view>
#include <vector>

#include "columns/hypertable.hpp"
#include "io/value_text.hpp"
#include "project/output_file.hpp"

namespace keelo {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Collects the file's bytes and writes them in large pieces.
class CsvOutput {
 public:
  explicit CsvOutput(const OutputFile& file) : file_(file) { bytes_.reserve(kFlushSize + kNumberTextCapacity); }

  void raw(std::string_view text) { bytes_.append(text); }
  void raw(char c) { bytes_.push_back(c); }

  // A name or string value: quoted only when it holds a separator, a quote
  // or a line break, so that the file still splits into its fields.
  void field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      bytes_.append(text);
      return;
    }
    quoted(text);
  }

  void quoted(std::string_view text) {
    bytes_.push_back('"');
    for (char c : text) {
      if (c == '"') bytes_.push_back('"');
      bytes_.push_back(c);
    }
    bytes_.push_back('"');
  }

  Result<void> flushIfFull() noexcept { return bytes_.size() >= kFlushSize ? flush() : Result<void>{}; }
  Result<void> flush() noexcept {
    auto written = file_.write(bytes_);
    bytes_.clear();
    return written;
  }

 private:
  const OutputFile& file_;
  std::string bytes_;
};

using ElementWriter = void (*)(const void* elements, std::uint64_t i, CsvOutput& out);

template <DataType D>
void writeElement(const void* elements, std::uint64_t i, CsvOutput& out) {
  const Element<D>& value = static_cast<const Element<D>*>(elements)[i];
  if constexpr (D == DataType::string) {
    out.field(value.text());
  } else if constexpr (D == DataType::boolean) {
    out.raw(value ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (D == DataType::date) {
    char text[kDateTextCapacity];
    std::size_t length = formatLocalDate(value, text);
    out.raw(length == 0 ? std::string_view("=#NULL!") : std::string_view(text, length));
  } else {
    char text[kNumberTextCapacity];
    out.raw(std::string_view(text, formatNumber(value, text)));
  }
}

// A line of empty fields alone would read back as no row at all at the end
// of the file: where every column holds strings, an empty string of the
// first column is written as an empty quoted field.
void writeFirstOfStrings(const void* elements, std::uint64_t i, CsvOutput& out) {
  std::string_view text = static_cast<const StringCell*>(elements)[i].text();
  if (text.empty()) {
    out.raw("\"\"");
  } else {
    out.field(text);
  }
}

struct ColumnSource {
  ElementWriter write;
  const void* elements;
};

Result<void> writeContent(const OutputFile& file, const Hypertable& hypertable) {
  CsvOutput out(file);
  const auto& columns = hypertable.columns();
  std::vector<ColumnSource> sources;
  sources.reserve(columns.size());
  for (const auto& [name, column] : columns) {
    ElementWriter write =
        dispatchDataType(column.type(), [](auto tag) -> ElementWriter { return &writeElement<decltype(tag)::value>; });
    const void* elements = column.visit([](const auto& array) -> const void* { return array.data(); });
    sources.push_back({write, elements});
  }
  bool onlyStrings = true;
  for (const auto& [name, column] : columns) onlyStrings = onlyStrings && column.type() == DataType::string;
  if (onlyStrings && !sources.empty()) sources[0].write = &writeFirstOfStrings;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out.raw(',');
    std::string_view name = columns.at(c).first;
    // Readers drop a byte-order mark at the start of a file, not inside quotes.
    if (c == 0 && name.starts_with(kByteOrderMark)) {
      out.quoted(name);
    } else {
      out.field(name);
    }
  }
  const std::uint64_t count = hypertable.elementCount();
  for (const auto& [name, column] : columns) {
    KEELO_CHECK(column.elementCount() == count, "hypertable columns of different sizes");
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    out.raw('\n');
    for (std::size_t c = 0; c < sources.size(); ++c) {
      if (c > 0) out.raw(',');
      sources[c].write(sources[c].elements, i, out);
    }
    if (auto flushed = out.flushIfFull(); !flushed) return flushed;
  }
  return out.flush();
}

// The directory of the file: the part of the path before its last '/', the
// separator paths are joined with. A '\' after it belongs to the file name
// (a hypertable name may hold one) and makes no directory.
std::string_view directoryOf(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

Result<void> writeTableCsv(const Hypertable& hypertable, const std::string& path) noexcept {
  std::string_view directory = directoryOf(path);
  if (!directory.empty()) {
    if (auto made = createDirectories(directory); !made) return made;
  }
  return guardAllocation([&]() -> Result<void> {
    OutputFile file(path);
    if (auto opened = file.open(); !opened) return opened;
    if (auto written = writeContent(file, hypertable); !written) return written;
    return file.commit();
  });
}

}  // namespace keelo
