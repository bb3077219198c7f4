#pragma once
// The parsed blocks of a module: input, table and vtable definitions and
// python blocks. The module parser fills them; the later stages complete the
// table definitions and read the rest.
//
// Every record owns what it holds (names, texts, columns) and releases it in
// its destructor; a map entry replaced under a repeated name is released by
// the map.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "columns/column.hpp"
#include "columns/ordered_map.hpp"
#include "columns/rpn_item.hpp"
#include "columns/value_types.hpp"
#include "columns/work_columns.hpp"
#include "error/error.hpp"

namespace keelo {

// A date format of a column (an informat): at most kInformatCapacity bytes.
// std::string keeps it NUL-terminated wherever it is passed on (c_str()).
inline constexpr std::size_t kInformatCapacity = 256;
// The informat of an input date column declared without one.
inline constexpr std::string_view kDefaultDateInformat = "%Y-%m-%d";

// Where a name stands in the module text: its token's line and column, both
// counted from 1. Kept so that a repeated name can be refused with both
// places.
struct SourcePosition {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// The type words of column declarations, matched byte for byte: f32, f64,
// int (i64), i32, i64, bool, date, float (f64), string. No word gives usize.
std::optional<DataType> columnTypeFromWord(std::string_view word) noexcept;

enum class InputType : std::uint8_t { NotImplemented, csv };
// "NotImplemented" or "csv".
std::string_view inputTypeName(InputType type) noexcept;

struct InputColumn {
  DataType type = DataType::f32;
  std::optional<std::string> informat;
  SourcePosition position;  // of the column's name
};

struct InputDefinition {
  OrderedMap<InputColumn> columns;
  InputType type = InputType::csv;

  // A name already present keeps its position and takes the new column.
  // Error: OutOfMemory.
  Result<void> addColumn(std::string_view name, InputColumn column) noexcept;
};

// A table has at most this many work columns (index columns and
// temporaries together): TableColumn.usedWorkColumns has one bit for each.
inline constexpr std::size_t kMaxWorkColumns = 256;

// One declared column of a table or vtable block.
struct TableColumn {
  // The column's values when its expression is an array literal (filled when
  // the table is compiled).
  std::optional<Column> literal;
  // The compiled expression, in postfix order (empty for an array literal).
  std::vector<RpnItem> code;
  // Bit i: work column i is an index column or receives a result of this
  // column's code, so no other result of the column may take it.
  std::bitset<kMaxWorkColumns> usedWorkColumns;
  // Index in the module's token list of the expression's first token (the
  // token after the declaration's colon).
  std::size_t exprTokenIndex = 0;
  DataType type = DataType::f32;
  std::optional<std::string> informat;  // kept with the column; nothing reads it
  SourcePosition position;              // of the column's name
};

// One `vtable` clause: the alias (the last segment of its hypertable's name)
// and the name of the block it uses.
struct VtableReference {
  std::string name;
  std::string source;
  SourcePosition position;  // of the clause's `vtable` keyword
};

enum class NrowsKind : std::uint8_t { integer, name };
// "int" or "name".
std::string_view nrowsKindName(NrowsKind kind) noexcept;

// A table's row count: a number, or the name of a hypertable whose row count
// it takes. The name views the module text, which outlives every reader.
class NrowsSpec {
 public:
  NrowsSpec() noexcept = default;
  static NrowsSpec ofCount(std::uint64_t count) noexcept;
  static NrowsSpec ofName(std::string_view name) noexcept;

  NrowsKind kind() const noexcept { return kind_; }
  // Reading the variant that is not active ends the process.
  std::uint64_t count() const noexcept;
  std::string_view name() const noexcept;

 private:
  NrowsKind kind_ = NrowsKind::integer;
  std::uint64_t count_ = 0;
  std::string_view name_;
};

struct TableDefinition {
  // The declared columns in the order their names first appear.
  OrderedMap<TableColumn> columns;
  // Index of the first token after the `{` of the last columns clause.
  std::optional<std::size_t> columnsTokenIndex;
  NrowsSpec nrows;
  std::vector<VtableReference> vtableReferences;
  std::vector<WorkColumnSpec> workColumnSpecs;
  std::vector<Column> workColumns;
  // The highest n of an index variable tn used by the table's expressions,
  // and where the first such tn stands.
  std::uint64_t maxIndexLevel = 0;
  SourcePosition maxIndexLevelAt;
  bool isVtable = false;
  bool compiled = false;

  // A name already present keeps its position and takes the new column.
  // Error: OutOfMemory.
  Result<void> addColumn(std::string_view name, DataType type, std::optional<std::string> informat,
                         std::size_t exprTokenIndex, SourcePosition position = {}) noexcept;
  // Appends the spec {length, type}. Error: OutOfMemory, the list unchanged.
  Result<void> addWorkColumn(DataType type, std::uint64_t length) noexcept;
  // Error: OutOfMemory, the list unchanged.
  Result<void> addVtableReference(std::string_view alias, std::string_view source,
                                  SourcePosition position = {}) noexcept;
};

// What a python block runs: an inline script, or the path of a script file.
// (Constructors rather than aggregates: g++ 12 warns falsely about
// value-initialised aggregates that hold strings.)
struct PythonCode {
  enum class Kind : std::uint8_t { script, source };
  PythonCode() = default;
  PythonCode(Kind codeKind, std::string codeText) : kind(codeKind), text(std::move(codeText)) {}

  Kind kind = Kind::script;
  std::string text;  // the trimmed script, or the script file's path
};

struct PythonBlock {
  PythonBlock() = default;

  PythonCode code;
  std::string pythonPath = "python";  // the interpreter to start
  SourcePosition position;            // of the block's name
};

}  // namespace keelo
