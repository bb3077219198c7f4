/*
 * Maps type words to column types and enum values to their names, and adds parsed records to the
 * input and table definitions. Each adder hands a record to a map or a vector and turns
 * std::bad_alloc into Error::OutOfMemory, because an exception leaving a noexcept function would
 * end the process. An NrowsSpec comes from one of two factories that set its active variant, and
 * its readers check that variant before returning a value.
 */
#include "project/definitions.hpp"

#include <array>
#include <new>
#include <utility>

#include "platform/panic.hpp"

namespace keelo {

std::optional<DataType> columnTypeFromWord(std::string_view word) noexcept {
  struct Entry {
    std::string_view word;
    DataType type;
  };
  // The array size has to match the list: a larger one would leave entries with an empty word, and
  // an empty input would match them.
  static constexpr std::array<Entry, 9> kColumnTypeNames = {{
      {"f32", DataType::f32},
      {"f64", DataType::f64},
      {"int", DataType::i64},
      {"i32", DataType::i32},
      {"i64", DataType::i64},
      {"bool", DataType::boolean},
      {"date", DataType::date},
      {"float", DataType::f64},
      {"string", DataType::string},
  }};
  // "float" matches the eighth entry and gives f64; "Float" matches none and gives nullopt.
  for (const Entry& entry : kColumnTypeNames) {
    if (entry.word == word) return entry.type;
  }
  return std::nullopt;
}

std::string_view inputTypeName(InputType type) noexcept {
  switch (type) {
    case InputType::NotImplemented: return "NotImplemented";
    case InputType::csv: return "csv";
  }
  panic("InputType value out of range");
}

Result<void> InputDefinition::addColumn(std::string_view name, InputColumn column) noexcept {
  try {
    columns.put(name, std::move(column));
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

std::string_view nrowsKindName(NrowsKind kind) noexcept {
  switch (kind) {
    case NrowsKind::integer: return "int";
    case NrowsKind::name: return "name";
  }
  panic("NrowsKind value out of range");
}

NrowsSpec NrowsSpec::ofCount(std::uint64_t count) noexcept {
  NrowsSpec nrows;
  nrows.kind_ = NrowsKind::integer;
  nrows.count_ = count;
  return nrows;
}

// Keeps the view without copying the characters, so they must outlive the spec. count_ stays 0.
NrowsSpec NrowsSpec::ofName(std::string_view name) noexcept {
  NrowsSpec nrows;
  nrows.kind_ = NrowsKind::name;
  nrows.name_ = name;
  return nrows;
}

std::uint64_t NrowsSpec::count() const noexcept {
  KEELO_CHECK(kind_ == NrowsKind::integer, "nrows read as 'int' while its active variant is 'name'");
  return count_;
}

std::string_view NrowsSpec::name() const noexcept {
  KEELO_CHECK(kind_ == NrowsKind::name, "nrows read as 'name' while its active variant is 'int'");
  return name_;
}

Result<void> TableDefinition::addColumn(std::string_view name, DataType type,
                                        std::optional<std::string> informat, std::size_t exprTokenIndex,
                                        SourcePosition position) noexcept {
  try {
    // literal, code and usedWorkColumns keep their defaults, so a column that replaces one of the
    // same name starts without compiled results.
    TableColumn column;
    column.exprTokenIndex = exprTokenIndex;
    column.position = position;
    column.type = type;
    column.informat = std::move(informat);
    columns.put(name, std::move(column));
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

Result<void> TableDefinition::addWorkColumn(DataType type, std::uint64_t length) noexcept {
  try {
    // The spec holds the length first, the reverse of the parameter order. Its index is the list's
    // size before the call.
    workColumnSpecs.push_back(WorkColumnSpec{length, type});
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

Result<void> TableDefinition::addVtableReference(std::string_view alias, std::string_view source,
                                                 SourcePosition position) noexcept {
  try {
    // Both names are copied, so the views need to live only for this call. An alias given twice is
    // appended twice.
    vtableReferences.push_back(VtableReference{std::string(alias), std::string(source), position});
    return {};
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

}  // namespace keelo
